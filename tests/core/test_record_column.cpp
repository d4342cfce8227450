// A column read from many records by its position must give what the record
// gives by name, also where the records of one list come from queries with
// other columns or another order of them.
#include "db/Database.h"
#include "db/Record.h"

#include <QtTest>

namespace {

// Builds lists of records holding the same fields under differently ordered, separately allocated
// or shortened column lists, and checks that RecordColumn agrees with the record's own lookup by
// name on each of them. A second test passes such lists to Database::current_by_label and expects
// the same ids in the same order. Everything happens in memory, without a database.
const QStringList kFileColumns = {QStringLiteral("id"), QStringLiteral("typ"), QStringLiteral("label"),
                                  QStringLiteral("gueltig_ab"), QStringLiteral("hochgeladen_am")};
// The same columns in another order, as another query might name them.
const QStringList kReordered = {QStringLiteral("hochgeladen_am"), QStringLiteral("label"), QStringLiteral("id"),
                                QStringLiteral("typ"), QStringLiteral("gueltig_ab")};

Record file(const QStringList& columns, qint64 id, const QString& typ, const QVariant& label, const QVariant& valid,
            const QString& uploaded)
{
    const QHash<QString, QVariant> by_name = {{QStringLiteral("id"), id},
                                              {QStringLiteral("typ"), typ},
                                              {QStringLiteral("label"), label},
                                              {QStringLiteral("gueltig_ab"), valid},
                                              {QStringLiteral("hochgeladen_am"), uploaded}};
    QVector<QVariant> values;
    // The values follow the order of the given columns, so two records made with different lists
    // still give the same value for the same name.
    for (const QString& column : columns)
        values << by_name.value(column);
    return Record(columns, values);
}

// Each record with its own list of column names, as if copied from elsewhere.
QStringList unshared(const QStringList& columns)
{
    QStringList copy;
    // Copying a QString would only share its buffer; building it from pointer and length allocates
    // new characters, so equal names lie at different addresses.
    for (const QString& column : columns)
        copy << QString(column.constData(), column.size());
    return copy;
}

} // namespace

// Needed for the QVector<Record> test column: Qt registers a QVector by itself once its element
// type is declared. It has to stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Record)

class TestRecordColumn : public QObject {
    Q_OBJECT

private slots:
    void reads_what_the_record_reads_by_name_data()
    {
        QTest::addColumn<QVector<Record>>("records");
        QVector<Record> shared, mixed, detached, lacking;
        for (int i = 0; i < 6; ++i) {
            // The label is null for i = 0 and 3, otherwise L0 or L1. The next value is an empty
            // but non-null string for even i and a date for odd i, so null, empty and filled
            // fields all occur.
            const QVariant label = i % 3 == 0 ? QVariant() : QVariant(QStringLiteral("L%1").arg(i % 2));
            const QVariant valid = i % 2 ? QVariant(QStringLiteral("2025-0%1-01").arg(i + 1)) : QVariant(QString(""));
            const QString uploaded = QStringLiteral("2025-01-0%1 10:00:00").arg(i + 1);
            // Has to come before the lacking list is filled, which takes shared.last() as this
            // round's record.
            shared << file(kFileColumns, i + 1, QStringLiteral("allgemein"), label, valid, uploaded);
            mixed << file(i % 2 ? kReordered : kFileColumns, i + 1, QStringLiteral("allgemein"), label, valid,
                          uploaded);
            detached << file(unshared(kFileColumns), i + 1, QStringLiteral("allgemein"), label, valid, uploaded);
            // A record that lacks the label column between ones that have it.
            lacking << (i == 2 ? Record({QStringLiteral("id"), QStringLiteral("typ")},
                                        {qint64(i + 1), QStringLiteral("x")})
                               : shared.last());
        }
        QTest::newRow("one list for all") << shared;
        QTest::newRow("two orders, alternating") << mixed;
        QTest::newRow("a list of its own for each") << detached;
        QTest::newRow("one record without some columns") << lacking;
    }
    void reads_what_the_record_reads_by_name()
    {
        QFETCH(QVector<Record>, records);
        for (const QString& name : kFileColumns + QStringList{QStringLiteral("not_a_column")}) {
            // One column object serves the whole list, so a position found in one record must not
            // be used blindly for the next. In the alternating list label is at index 2 in record
            // 0 but at index 1 in record 1, where index 2 holds the id.
            const RecordColumn column(name);
            for (int i = 0; i < records.size(); ++i) {
                const Record& r = records.at(i);
                const QByteArray where = QStringLiteral("%1 of record %2").arg(name).arg(i).toUtf8();
                QVERIFY2(column.value(r) == r.value(name), where.constData());
                // Compared separately because a null and an empty QString count as equal under ==.
                QVERIFY2(column.value(r).isNull() == r.value(name).isNull(), where.constData());
                QVERIFY2(column.is_null(r) == r.is_null(name), where.constData());
                QVERIFY2(column.text(r) == r.text(name), where.constData());
                QCOMPARE(column.text_or_empty(r), r.text_or_empty(name));
            }
        }
    }

    // The current records do not depend on the order the columns came in.
    void current_records_are_the_same_whatever_the_columns_order()
    {
        QVector<Record> plain, mixed;
        const QStringList labels = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B"),
                                    QStringLiteral("A")};
        const QStringList valid = {QStringLiteral("2025-03-01"), QStringLiteral("2025-01-01"),
                                   QStringLiteral("2025-05-01"), QStringLiteral("2025-02-01"),
                                   QStringLiteral("2025-04-01")};
        for (int i = 0; i < labels.size(); ++i) {
            const QString uploaded = QStringLiteral("2025-01-0%1 08:00:00").arg(i + 1);
            plain << file(kFileColumns, i + 1, QStringLiteral("preisliste_einkauf"), labels.at(i), valid.at(i),
                          uploaded);
            // Odd i gets the other order, so both B records (ids 2 and 4) are reordered while the
            // A records keep the usual one.
            mixed << file(i % 2 ? kReordered : kFileColumns, i + 1, QStringLiteral("preisliste_einkauf"), labels.at(i),
                          valid.at(i), uploaded);
        }
        // Under A the latest gueltig_ab is 2025-05-01 (id 3), under B 2025-02-01 (id 4). Id 5 is
        // the A record uploaded last but is valid from 2025-04-01, so choosing by upload time
        // would give 5 instead of 3. The comparison also fixes the order of the ids.
        QVector<qint64> expected = {3, 4};
        for (const QVector<Record>* records : {&plain, &mixed}) {
            QVector<qint64> ids;
            for (const Record& r : Database::current_by_label(*records))
                ids << r.id();
            QCOMPARE(ids, expected);
        }
    }
};

QTEST_APPLESS_MAIN(TestRecordColumn)
#include "test_record_column.moc"

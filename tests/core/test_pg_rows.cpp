// Values as the server sends them become the values the register works with:
// integers of each width and sign exactly, everything else as text.
#include "common/AppError.h"
#include "db/PgConnection.h"

#include <QtTest>

#include <limits>
#include <memory>

// Has the server evaluate one SQL expression per data row and compares what PgConnection hands
// back with the expected QVariant in value, nullness and type. The connection is opened once in
// initTestCase and shared by the rows; if it cannot be opened, the skip there keeps them from
// running.
class TestPgRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        try {
            server_ = std::make_unique<PgConnection>(QStringLiteral("connect_timeout=5"));
        } catch (const AppError& e) {
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + e.message()));
        }
    }

    void values_arrive_as_sent_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected");
        // The parentheses matter: in PostgreSQL :: binds tighter than the minus sign, so without
        // them 9223372036854775808 would be cast first and be out of range for bigint.
        QTest::newRow("smallest bigint") << QStringLiteral("(-9223372036854775808)::bigint")
                                         << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::newRow("largest bigint") << QStringLiteral("9223372036854775807::bigint")
                                        << QVariant(std::numeric_limits<qlonglong>::max());
        QTest::newRow("minus one") << QStringLiteral("(-1)::bigint") << QVariant(qlonglong(-1));
        QTest::newRow("zero") << QStringLiteral("0::int") << QVariant(qlonglong(0));
        QTest::newRow("smallint") << QStringLiteral("(-32768)::smallint") << QVariant(qlonglong(-32768));
        // An oid is unsigned with 32 bits; read as a signed 32-bit number this one would come back
        // as -1.
        QTest::newRow("largest oid") << QStringLiteral("4294967295::oid") << QVariant(qlonglong(4294967295LL));
        QTest::newRow("null integer") << QStringLiteral("NULL::bigint") << QVariant();
        QTest::newRow("digits as text stay text") << QStringLiteral("'0042'::text") << QVariant(QStringLiteral("0042"));
        QTest::newRow("numeric is text") << QStringLiteral("1.50::numeric") << QVariant(QStringLiteral("1.50"));
        QTest::newRow("umlauts") << QStringLiteral("'Müller & Söhne'::text")
                                 << QVariant(QStringLiteral("Müller & Söhne"));
    }

    void values_arrive_as_sent()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        // Many rows of one result: each read the same way.
        const QByteArray sql = QStringLiteral("SELECT %1 AS v FROM generate_series(1, 3)").arg(expression).toUtf8();
        const QVector<Record> rows = server_->query(sql.constData());
        QCOMPARE(rows.size(), 3);
        for (const Record& row : rows) {
            const QVariant value = row.value(QStringLiteral("v"));
            QCOMPARE(value.isNull(), expected.isNull());
            QCOMPARE(value, expected);
            // QVariant's == may convert between types, so a number could pass for its text; hence
            // the type is compared too. A null is expected as an invalid QVariant, which has no
            // type to compare.
            if (!expected.isNull())
                QCOMPARE(value.type(), expected.type());
        }
    }

private:
    std::unique_ptr<PgConnection> server_;
};

QTEST_GUILESS_MAIN(TestPgRows)
#include "test_pg_rows.moc"

// The current record of every type and label computed from a supplier's
// records must be exactly what the per-label queries of the data store answer.
#include "TestSupport.h"

#include "db/Database.h"
#include "services/DocumentIndex.h"
#include "services/SupplierService.h"

#include <QRandomGenerator>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// The order matters as well as the values: per_label_queries walks this list from front to back,
// and its rows are compared as a sequence, so current_by_label has to deliver its types in the
// same order. fill_randomly draws an index below 3, so a fourth type would need that bound raised.
const QStringList kTypes = {QStringLiteral("allgemein"), QStringLiteral("preisliste_einkauf"),
                            QStringLiteral("preisliste_verkauf")};

// What the window got before: labels_for_typ, then current_pricelist_by_label per label.
QStringList per_label_queries(Database& db, qint64 supplier)
{
    QStringList rows;
    // Rows have the form typ|label|id and come out by type first, then in the order
    // get_labels_for_typ gives. The result of the lookup is dereferenced unchecked, which presumes
    // that a listed label has a current record.
    for (const QString& typ : kTypes)
        for (const QString& label : db.get_labels_for_typ(supplier, typ))
            rows << QStringLiteral("%1|%2|%3").arg(typ, label).arg(db.get_current_pricelist_by_label(supplier, typ, label)->id());
    return rows;
}

// Reaches the same typ|label|id rows from a single get_files call, with the grouping done on the
// records in memory. The format has to match per_label_queries character for character, since the
// tests compare plain strings.
QStringList computed(Database& db, qint64 supplier)
{
    QStringList rows;
    for (const FileRecord& r : Database::current_by_label(db.get_files(supplier)))
        rows << QStringLiteral("%1|%2|%3").arg(r.text_or_empty(QStringLiteral("typ")), r.text_or_empty(QStringLiteral("label"))).arg(r.id());
    return rows;
}

// Labels equal but for ASCII case have no fixed order between them: compare
// the sequence of folded labels and the set of rows instead.
QStringList folded(const QStringList& rows)
{
    // Drops the id and lowers A to Z alone, so "allgemein|STANDARD|17" becomes
    // "allgemein|standard", while "Ärmel" and "ärmel" stay two labels. Splitting at the bar works
    // because no type or label used here contains one.
    QStringList out;
    for (const QString& row : rows) {
        QString label = row.section(QLatin1Char('|'), 1, 1);
        for (QChar& c : label)
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = c.toLower();
        out << row.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|') + label;
    }
    return out;
}

// Records of two suppliers, interleaved, with few distinct values, so that
// ties on every key occur.
void fill_randomly(quint32 seed, qint64 supplier, qint64 other)
{
    // Three spellings differ in ASCII case alone and two in the case of an umlaut, which folded
    // treats differently. QString() is stored as an empty text, while "<null>" is a marker turned
    // into SQL NULL when it is bound.
    const QStringList labels = {QStringLiteral("Standard"), QStringLiteral("standard"), QStringLiteral("STANDARD"),
                                QStringLiteral("Ärmel"), QStringLiteral("ärmel"), QStringLiteral(" Aktion"),
                                QStringLiteral("Zubehör"), QStringLiteral("b"), QString(), QStringLiteral("<null>")};
    // Repeated values are drawn more often. A NULL date lets COALESCE fall back to the upload
    // time, but an empty text does not, so both are needed. "2025-01-02 10:00:00" also occurs
    // among the uploads, so a date can tie with a fallback.
    const QStringList dates = {QStringLiteral("2025-01-01"), QStringLiteral("2025-06-01"), QStringLiteral("2025-06-01"),
                               QString(), QStringLiteral("<null>"), QStringLiteral("<null>"),
                               QStringLiteral("2025-01-02 10:00:00"), QStringLiteral("2024-12-31")};
    const QStringList uploads = {QStringLiteral("2025-01-02 10:00:00"), QStringLiteral("2025-01-02 10:00:00"),
                                 QStringLiteral("2025-06-01 07:00:00"), QStringLiteral("2025-01-01 23:59:59")};
    // The seed fixes the whole sequence of draws, so a failing row can be repeated with the same
    // records.
    QRandomGenerator rng(seed);
    // A second connection to the register's file, opened without the create flag: the Database
    // must already have set up the file and its tables.
    SQLite::Database raw("data/app.db", SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(raw); // one write to the disk, not three hundred
    SQLite::Statement insert(raw, "INSERT INTO files (supplier_id, typ, filename, path, hochgeladen_am, gueltig_ab,"
                                  " label) VALUES (?, ?, 'f', 'p', ?, ?, ?)");
    for (int i = 0; i < 300; ++i) {
        // A statement that has run must be reset before it takes new values. The reset keeps the
        // old bindings, which is why all five parameters are bound again in each round, NULLs
        // included.
        insert.reset();
        // About one record in five goes to the other supplier, so the ids of both are mixed
        // throughout the table.
        insert.bind(1, static_cast<int64_t>(rng.bounded(5) == 0 ? other : supplier));
        insert.bind(2, kTypes.at(int(rng.bounded(3))).toStdString());
        insert.bind(3, uploads.at(int(rng.bounded(uploads.size()))).toStdString());
        const QString date = dates.at(int(rng.bounded(dates.size())));
        // Binding an index without a value stores NULL.
        date == QLatin1String("<null>") ? insert.bind(4) : insert.bind(4, date.toStdString());
        const QString label = labels.at(int(rng.bounded(labels.size())));
        label == QLatin1String("<null>") ? insert.bind(5) : insert.bind(5, label.toStdString());
        insert.exec();
    }
    // Without the commit the transaction's destructor would roll all the rows back.
    transaction.commit();
}

// A register of its own with two suppliers and the records fill_randomly writes.
struct RandomRegister {
    // The order of the members is the order of construction: the working directory first, then the
    // database in it, then the two suppliers whose ids the constructor body passes on. Destruction
    // runs backwards, so the database closes before its directory goes.
    TempWorkdir dir;
    Database db;
    const qint64 supplier = db.add_supplier(QStringLiteral("Lieferant"));
    const qint64 other = db.add_supplier(QStringLiteral("Anderer"));

    explicit RandomRegister(quint32 seed) { fill_randomly(seed, supplier, other); }
};

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the table
// of the test it is named after. The three seeded tests share one such table and build a new
// register for each seed.
class TestCurrentByLabel : public QObject {
    Q_OBJECT

private slots:
    void matches_the_per_label_queries_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    void matches_the_per_label_queries()
    {
        QFETCH(quint32, seed);
        RandomRegister reg(seed);

        for (qint64 id : {reg.supplier, reg.other}) {
            const QStringList expected = per_label_queries(reg.db, id);
            const QStringList actual = computed(reg.db, id);
            // Two comparisons are needed: this one checks the order of types and folded labels,
            // the sorted one below checks the exact spelling and the id. Comparing the unsorted
            // rows would fail on labels whose mutual order is open.
            QCOMPARE(folded(actual), folded(expected));
            QStringList a = actual, e = expected;
            a.sort();
            e.sort();
            QCOMPARE(a, e);
        }
    }

    // The lookups by supplier go through an index; rows that tie in their
    // ORDER BY must still come as from the full scan of the table.
    void lookups_by_supplier_give_what_the_table_scan_gave_data() { matches_the_per_label_queries_data(); }
    void lookups_by_supplier_give_what_the_table_scan_gave()
    {
        QFETCH(quint32, seed);
        RandomRegister reg(seed);
        SQLite::Database raw("data/app.db", SQLite::OPEN_READONLY);
        // Runs a query whose first parameter is the supplier and whose texts follow from parameter
        // 2 on. NOT INDEXED in the statements keeps SQLite from using an index on the table, which
        // makes the result a reference independent of the lookup under test.
        const auto scanned = [&raw](const char* sql, qint64 id, const QStringList& texts) {
            SQLite::Statement st(raw, sql);
            st.bind(1, static_cast<int64_t>(id));
            for (int i = 0; i < texts.size(); ++i)
                st.bind(i + 2, texts.at(i).toStdString());
            QVector<qint64> ids;
            while (st.executeStep())
                ids << st.getColumn(0).getInt64();
            return ids;
        };
        const auto ids = [](const QVector<FileRecord>& records) {
            QVector<qint64> out;
            for (const FileRecord& r : records)
                out << r.id();
            return out;
        };
        for (qint64 id : {reg.supplier, reg.other}) {
            // The lists are compared unsorted. With three distinct upload times for up to 300
            // records, most neighbours tie, so a different order among equal keys shows up here.
            QCOMPARE(ids(reg.db.get_files(id)),
                     scanned("SELECT id FROM files NOT INDEXED WHERE supplier_id = ? ORDER BY hochgeladen_am DESC",
                             id, {}));
            for (const QString& typ : kTypes) {
                QCOMPARE(ids(reg.db.get_files(id, typ)),
                         scanned("SELECT id FROM files NOT INDEXED WHERE supplier_id = ? AND typ = ?"
                                 " ORDER BY COALESCE(gueltig_ab, hochgeladen_am) DESC",
                                 id, {typ}));
                QCOMPARE(ids(reg.db.get_pricelist_history_by_label(id, typ, QStringLiteral("Standard"))),
                         scanned("SELECT id FROM files NOT INDEXED WHERE supplier_id = ? AND typ = ? AND label = ?"
                                 " ORDER BY COALESCE(gueltig_ab, hochgeladen_am) DESC",
                                 id, {typ, QStringLiteral("Standard")}));
            }
        }
    }

    // The search marks its hits current by the same rule, also after the
    // register changed between two searches.
    void document_search_marks_the_same_records_current_data() { matches_the_per_label_queries_data(); }
    void document_search_marks_the_same_records_current()
    {
        QFETCH(quint32, seed);
        RandomRegister reg(seed);
        QVERIFY(DocumentIndex::prepare_local_file(QStringLiteral("data/suchindex.db")));
        const auto index = DocumentIndex::open_local(QStringLiteral("data/suchindex.db"), QStringLiteral("data/app.db"));
        // Every record gets the same text, so a search for it has to return the whole register and
        // the current mark is the one thing that varies. A second call puts the records already
        // indexed once more.
        const auto index_all = [&] {
            for (const FileRecord& r : reg.db.list_all_files())
                index->put(r.id(), ExtractedText{QStringLiteral("gemeinsamer Text"), 1, false, QString()});
        };
        const auto compare = [&] {
            QSet<qint64> expected;
            for (qint64 id : {reg.supplier, reg.other})
                for (const FileRecord& r : Database::current_by_label(reg.db.get_files(id)))
                    expected.insert(r.id());
            QSet<qint64> marked;
            // The limit has to exceed the number of records, which is at most 600 here, or hits
            // would be cut off. The size is checked before the marks because a missing hit would
            // otherwise look like a record that is not current.
            const QVector<DocumentHit> hits = index->search(QStringLiteral("gemeinsam"), 1000);
            QCOMPARE(hits.size(), reg.db.list_all_files().size());
            for (const DocumentHit& hit : hits)
                if (hit.current)
                    marked.insert(hit.file.id());
            QCOMPARE(marked, expected);
        };
        index_all();
        compare();
        // Three hundred records more, and a current one of the other supplier gone.
        fill_randomly(seed + 100, reg.supplier, reg.other);
        // Deleting a current record may make another one current. index_all then visits the
        // remaining records alone, so the deleted id is not put again, and compare demands that it
        // is no longer among the hits.
        const QVector<FileRecord> others_current = Database::current_by_label(reg.db.get_files(reg.other));
        if (!others_current.isEmpty())
            reg.db.delete_file_record(others_current.first().id());
        index_all();
        compare();
    }

    void empty_and_unlabelled_records_have_no_row()
    {
        TempWorkdir dir;
        Database db;
        const qint64 s = db.add_supplier(QStringLiteral("L"));
        // One record is added without a label argument and one with an empty label. Neither may
        // form a group, yet the lookup by type alone still finds a current record, since it does
        // not depend on labels.
        db.add_file_record(s, QStringLiteral("allgemein"), QStringLiteral("a"), QStringLiteral("p"));
        db.add_file_record(s, QStringLiteral("allgemein"), QStringLiteral("b"), QStringLiteral("p"), std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, QString());
        QVERIFY(Database::current_by_label(db.get_files(s)).isEmpty());
        QVERIFY(db.get_current_pricelist(s, QStringLiteral("allgemein")).has_value());
    }
};

QTEST_GUILESS_MAIN(TestCurrentByLabel)
#include "test_current_by_label.moc"

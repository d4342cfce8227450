// The same file records on the SQLite file and on the server must give the
// same current records, histories and labels, in the same order.
#include "db/Database.h"
#include "db/PgDatabase.h"

#include "PgTestSupport.h"
#include "TestSupport.h"

#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

namespace {

// The server object is created on the first call and shared by all tests until the program ends.
// State left in it would therefore reach the next test, which is why init() resets it.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

// The order of this list sets the order of the lines in answers().
const QStringList kTypes = {QStringLiteral("allgemein"), QStringLiteral("preisliste_einkauf"),
                            QStringLiteral("preisliste_verkauf")};
// Keeps "no value" apart from an empty string, both in the record texts and in the answers. No
// real label may have this text, as it would be read as no value.
const QString kNull = QStringLiteral("<null>");

// One record as "typ|label|gueltig_ab|hochgeladen_am", "<null>" for no value.
OptText field(const QString& record, int index)
{
    // An empty part between two '|' gives an empty string, which is stored as such; the marker
    // alone becomes nullopt. For "typ||<null>|x", index 1 is "" and index 2 has no value.
    const QString value = record.section(QLatin1Char('|'), index, index);
    if (value == kNull)
        return std::nullopt;
    return value;
}

// Joins the file names in the order received, so a different sort order changes the text. The
// test's names, such as "f12", contain no spaces and stay distinct.
QString names(const QVector<FileRecord>& records)
{
    QStringList out;
    for (const FileRecord& r : records)
        out << r.text_or_empty(QStringLiteral("filename"));
    return out.join(QLatin1Char(' '));
}

// No record gives "<null>", so a missing answer differs from a record with an empty file name.
QString name(const std::optional<FileRecord>& record)
{
    return record ? record->text_or_empty(QStringLiteral("filename")) : kNull;
}

// Every answer of one back end, one line per question.
template <typename Db>
QStringList answers(Db& db, qint64 supplier, const QStringList& extra_labels)
{
    // Both back ends must be asked in the same order, as the caller compares the lists by
    // position.
    QStringList out;
    out << QStringLiteral("history all: ") + names(db.get_pricelist_history(supplier, std::nullopt));
    // An empty typ is a question of its own, distinct from the nullopt above.
    out << QStringLiteral("history empty typ: ") + names(db.get_pricelist_history(supplier, QString()));
    out << QStringLiteral("current by label: ") + names(Database::current_by_label(db.get_files(supplier)));
    for (const QString& typ : kTypes) {
        const QStringList labels = db.get_labels_for_typ(supplier, typ);
        out << typ + QStringLiteral(" labels: ") + labels.join(QLatin1Char('/'));
        out << typ + QStringLiteral(" current: ") + name(db.get_current_pricelist(supplier, typ));
        out << typ + QStringLiteral(" history: ") + names(db.get_pricelist_history(supplier, typ));
        // The labels come from the back end itself; the extra ones add questions about labels it
        // may not have listed. A label found in both is asked twice, on both sides alike.
        QVector<OptText> asked;
        for (const QString& label : labels + extra_labels)
            asked << (label == kNull ? OptText() : OptText(label));
        for (const OptText& label : asked) {
            // The quotes keep the empty label, shown as "", apart from no label, shown as <null>.
            const QString shown = label ? QLatin1Char('"') + *label + QLatin1Char('"') : kNull;
            out << typ + QStringLiteral(" current ") + shown + QStringLiteral(": ") +
                       name(db.get_current_pricelist_by_label(supplier, typ, label));
            out << typ + QStringLiteral(" history ") + shown + QStringLiteral(": ") +
                       names(db.get_pricelist_history_by_label(supplier, typ, label));
        }
    }
    return out;
}

} // namespace

// Writes the same records into a SQLite file and a PostgreSQL server, puts the same questions to
// both and compares the answers as text. SQLite's answers serve as the reference, so the test
// proves that the two agree, not that a given record is the right one.
class TestCrossBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkdir> workdir_;

private slots:
    // Runs before each data row, so every row starts with a fresh working directory and a reset
    // server. Without a server the row is skipped, not failed.
    void init()
    {
        workdir_ = workdir_with_cache();
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
    }
    void cleanup() { workdir_.reset(); }

    void both_back_ends_answer_alike_data()
    {
        QTest::addColumn<QStringList>("records");
        const QString e = QStringLiteral("preisliste_einkauf"), v = QStringLiteral("preisliste_verkauf"),
                      a = QStringLiteral("allgemein");
        // The order of the parts must match the indexes that field() reads: 0 typ, 1 label, 2
        // gueltig_ab, 3 hochgeladen_am.
        const auto rec = [](const QString& typ, const QString& label, const QString& valid, const QString& up) {
            return QStringList{typ, label, valid, up}.join(QLatin1Char('|'));
        };
        // The records become f1 to f5. f2 and f4 share the latest gueltig_ab and differ in upload
        // time; f5 was uploaded last but has no gueltig_ab.
        QTest::newRow("worked example")
            << QStringList{rec(e, "Standard", "2025-01-01", "2025-01-02 10:00:00"),
                           rec(e, "Standard", "2025-06-01", "2025-01-03 10:00:00"),
                           rec(e, "Standard", "2025-03-01", "2025-05-01 10:00:00"),
                           rec(e, "Standard", "2025-06-01", "2025-01-04 10:00:00"),
                           rec(e, "Standard", kNull, "2025-06-01 07:00:00")};
        QStringList valid_ties;
        // Two dates and five upload months repeat together every ten records, so f1 and f11 tie on
        // both keys while f1 and f3 tie on the date alone.
        for (int i = 0; i < 16; ++i)
            valid_ties << rec(e, "Standard", i % 2 ? "2025-06-01" : "2025-03-01",
                              QStringLiteral("2025-0%1-01 10:00:00").arg(1 + i % 5));
        QTest::newRow("ties on gueltig_ab") << valid_ties;
        QStringList upload_ties;
        // Every third record, starting with f1, is a sales list; the rest are purchase lists. None
        // has a gueltig_ab, so just the two upload times can order them.
        for (int i = 0; i < 16; ++i)
            upload_ties << rec(i % 3 ? e : v, "Standard", kNull,
                               i % 2 ? "2025-01-02 10:00:00" : "2025-01-01 10:00:00");
        QTest::newRow("ties on upload time") << upload_ties;
        QStringList all_ties;
        // Label and date form four groups of four. f2, f6, f10 and f14, for example, are all
        // "Standard" from 2025-06-01 with one upload time, so they differ just in file name and
        // insertion order.
        for (int i = 0; i < 16; ++i)
            all_ties << rec(e, i % 2 ? "Standard" : "Aktion", i % 4 < 2 ? "2025-06-01" : "2025-02-01",
                            "2025-01-02 10:00:00");
        QTest::newRow("ties on every key") << all_ties;
        QTest::newRow("labels empty, no value and text")
            << QStringList{rec(e, "", "2025-06-01", "2025-01-02 10:00:00"),
                           rec(e, kNull, "2025-06-01", "2025-01-02 10:00:00"),
                           rec(e, "Standard", "2025-06-01", "2025-01-02 10:00:00"),
                           rec(e, "", "2025-01-01", "2025-01-03 10:00:00"),
                           rec(e, kNull, "2025-07-01", "2025-01-01 10:00:00"),
                           rec(e, "Standard", "2025-01-01", "2025-01-03 10:00:00")};
        QTest::newRow("several types")
            << QStringList{rec(a, "Vertrag", kNull, "2025-01-02 10:00:00"),
                           rec(e, "Standard", "2025-01-02", "2025-01-02 10:00:00"),
                           rec(v, "Standard", "2025-01-02", "2025-01-02 10:00:00"),
                           rec(a, "Vertrag", "2025-01-02", "2025-01-02 10:00:00"),
                           rec(e, "Standard", "", "2025-01-05 10:00:00"),
                           rec(v, "Aktion", "2025-01-02", "2025-01-02 10:00:00"),
                           rec(a, kNull, "2025-01-02", "2025-01-02 10:00:00")};
        // Dates and times are all equal, so the labels alone decide. Byte order puts "Zubehör"
        // before "apfel" and "Ärmel" last, while a language-aware collation would sort them
        // differently.
        QTest::newRow("label order")
            << QStringList{rec(e, "Zubehör", "2025-01-01", "2025-01-02 10:00:00"),
                           rec(e, "Ärmel", "2025-01-01", "2025-01-02 10:00:00"),
                           rec(e, "apfel", "2025-01-01", "2025-01-02 10:00:00"),
                           rec(e, "standard", "2025-01-01", "2025-01-02 10:00:00"),
                           rec(e, " Aktion", "2025-01-01", "2025-01-02 10:00:00"),
                           rec(e, "Standard", "2025-01-01", "2025-01-02 10:00:00"),
                           rec(e, "Birne", "2025-01-01", "2025-01-02 10:00:00")};
    }

    void both_back_ends_answer_alike()
    {
        QFETCH(QStringList, records);
        Database local(QStringLiteral("data/app.db"));
        PgDatabase server(pg().conninfo());
        // The two ids need not be equal, so each back end is asked with its own.
        const qint64 local_supplier = local.add_supplier(QStringLiteral("Lieferant"));
        const qint64 server_supplier = server.add_supplier(QStringLiteral("Lieferant"));
        // The upload time is the database's clock: written here, as a test can choose it.
        SQLite::Database raw("data/app.db", SQLite::OPEN_READWRITE);
        // This second connection opens the file without the flag to create it, so file and table
        // must exist by now; local is constructed first.
        SQLite::Statement insert(raw, "INSERT INTO files (supplier_id, typ, filename, path, gueltig_ab,"
                                      " hochgeladen_am, label) VALUES (?, ?, ?, 'p', ?, ?, ?)");
        // Both sides get each record under the same name and in the same order, so ties settled by
        // insertion order can come out alike.
        for (int i = 0; i < records.size(); ++i) {
            const QString filename = QStringLiteral("f%1").arg(i + 1);
            const QString& r = records.at(i);
            // A statement must be reset before new values are bound. Reset keeps the old bindings,
            // so a missing value is bound as NULL below instead of being left out.
            insert.reset();
            insert.bind(1, static_cast<int64_t>(local_supplier));
            insert.bind(3, filename.toStdString());
            for (int column : {0, 2, 3, 1}) {
                // Maps the record's part to the SQL parameter: 0 to 2, 2 to 4, 3 to 5 and 1 to 6.
                // Parameters 1 and 3 are the supplier and file name bound above.
                const int position = column == 0 ? 2 : column == 2 ? 4 : column == 3 ? 5 : 6;
                const OptText value = field(r, column);
                value ? insert.bind(position, value->toStdString()) : insert.bind(position);
            }
            insert.exec();
            pg().sql().exec("INSERT INTO files (supplier_id, typ, filename, path, gueltig_ab, hochgeladen_am, label)"
                            " VALUES ($1, $2, $3, 'p', $4, $5, $6)",
                            {pg_int(server_supplier), pg_text(field(r, 0)), pg_text(filename),
                             pg_text(field(r, 2)), pg_text(field(r, 3)), pg_text(field(r, 1))});
        }
        // Asks for the empty label, no label, and two spellings that differ in case, even where
        // the records lack them.
        const QStringList extra = {QString(), kNull, QStringLiteral("Standard"), QStringLiteral("standard")};
        const QStringList expected = answers(local, local_supplier, extra);
        const QStringList actual = answers(server, server_supplier, extra);
        // Comes before the loop because a different number of labels changes the number of lines,
        // and at(i) must stay in range.
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(actual.at(i), expected.at(i));
    }
};

QTEST_GUILESS_MAIN(TestCrossBackend)
#include "test_cross_backend.moc"

/*
 * Writes synthetic German price lists into a document index and times searches in them. An index
 * has to be filled before its searches are timed; the counts of one filled earlier can be read
 * back instead. The timing run first sets the index against a plain scan of the same texts, then
 * repeats the searches after each of two kinds of write to the application's database. Results
 * gather in one DocumentSearchSamples, whose time lists are appended to and never cleared here.
 */
#include "DocumentSearchBench.h"

#include "common/DataLocation.h"
#include "common/TextFold.h"
#include "services/DocumentIndex.h"

#include <QDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>

namespace {

const char* const kWords[] = {
    "Preisliste", "Einkaufspreis", "Lieferung", "frei", "Haus", "Rabatt", "Staffel", "Mindestmenge", "Verpackung",
    "Schraube", "Mutter", "Scheibe", "Dübel", "Kabel", "Rohr", "Flansch", "Dichtung", "Ventil", "Pumpe", "Motor",
    "Größe", "Länge", "Stärke", "Gewicht", "Farbe", "weiß", "grün", "Straße", "Zahlungsziel", "Tage", "netto",
    "Skonto", "Angebot", "gültig", "bis", "auf", "Anfrage", "Versand", "Spedition", "Palette", "Karton", "Stück"};
// The number of names must match the `% 8` in document_text_for.
const char* const kNames[] = {"Müller", "Schäfer", "Weiß", "Krüger", "Hoffmann", "Schulz", "Becker", "Wagner"};

double ms_of(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The text depends on the state of rng as well as on the document, so the order of calls matters.
// The contact line makes no draw and shifts nothing after it. Document 107 has the remainder 7 and
// gets the name at 107 / 100 % 8 = 1, "Schäfer".
QString document_text_for(int document, std::mt19937& rng)
{
    std::uniform_int_distribution<int> word(0, int(std::size(kWords)) - 1);
    std::uniform_int_distribution<int> number(1000, 9999);
    std::uniform_int_distribution<int> variant(0, 99);
    QString text = QStringLiteral("Preisliste %1\n").arg(2015 + document % 11);
    // One document in a hundred names a contact.
    if (document % 100 == 7)
        text += QStringLiteral("Ansprechpartner: %1\n").arg(QString::fromUtf8(kNames[document / 100 % 8]));
    for (int line = 0; line < 8; ++line) {
        // Four digits, a hyphen and two digits padded with zero: the form of the article number
        // that time_document_search looks for.
        text += QStringLiteral("%1-%2").arg(number(rng)).arg(variant(rng), 2, 10, QLatin1Char('0'));
        for (int w = 0; w < 5; ++w)
            text += QLatin1Char(' ') + QString::fromUtf8(kWords[word(rng)]);
        text += QStringLiteral(";%1,%2 EUR\n").arg(variant(rng) + 1).arg(variant(rng), 2, 10, QLatin1Char('0'));
    }
    return text;
}

void fill_document_texts(const QString& work_dir, DocumentSearchSamples& samples)
{
    const DataLocation location(QDir(work_dir).filePath(QStringLiteral("data")));
    // The old index is removed before a new one is prepared, so that the fill doesn't start from
    // texts of an earlier run.
    QFile::remove(location.search_index_file());
    DocumentIndex::prepare_local_file(location.search_index_file());
    const std::unique_ptr<DocumentIndex> index =
        DocumentIndex::open_local(location.search_index_file(), location.database_file());
    fill_document_texts(*index, samples);
}

void fill_document_texts(DocumentIndex& index, DocumentSearchSamples& samples)
{
    const QVector<PendingDocument> pending = index.unindexed();
    samples.documents = pending.size();
    // The fixed seed repeats the texts as long as unindexed() returns the same ids in the same
    // order.
    std::mt19937 rng(4711);
    // Listing the pending documents is not part of the time, but making up their texts is.
    samples.fill_ms = ms_of([&] {
        for (const PendingDocument& document : pending) {
            ExtractedText text;
            text.text = document_text_for(int(document.file_id), rng);
            samples.text_chars += text.text.size();
            index.put(document.file_id, text);
        }
    });
}

void count_document_texts(const QString& work_dir, DocumentSearchSamples& samples)
{
    const DataLocation location(QDir(work_dir).filePath(QStringLiteral("data")));
    SQLite::Database db(location.search_index_file().toStdString(), SQLite::OPEN_READONLY);
    // Over an empty table SUM is NULL, which getInt64 reads as 0.
    SQLite::Statement st(db, "SELECT COUNT(*), SUM(length(content)) FROM texts");
    if (st.executeStep()) {
        samples.documents = st.getColumn(0).getInt();
        samples.text_chars = st.getColumn(1).getInt64();
    }
}

void time_document_search(const QString& work_dir, int reps, DocumentSearchSamples& samples)
{
    const DataLocation location(QDir(work_dir).filePath(QStringLiteral("data")));
    const std::unique_ptr<DocumentIndex> index =
        DocumentIndex::open_local(location.search_index_file(), location.database_file());
    // A rare article number, a name in one document of a hundred, a word of
    // every document (only the first 200 hits are listed), and a rare word.
    samples.queries = QStringList{QStringLiteral("4711-02"), QStringLiteral("muller"), QStringLiteral("preisliste"),
                                  QStringLiteral("ansprechpartner schafer")};
    // The scan reads the same index file over a connection of its own.
    SQLite::Database scan_db(location.search_index_file().toStdString(), SQLite::OPEN_READONLY);
    for (int rep = 0; rep < reps; ++rep) {
        for (const QString& query : qAsConst(samples.queries)) {
            samples.indexed.push_back(ms_of([&] { index->search(query); }));
            std::fprintf(stderr, "%s: %.1f ms\n", qUtf8Printable(query), samples.indexed.back());
            // The reference: the same words looked for in every folded text, one pass.
            const QStringList terms = DocumentIndex::query_terms(query);
            // The terms are split outside the timed part; building and preparing the SQL counts.
            // `WHERE 1` lets each term add its own AND, so two terms give two instr conditions,
            // and a text must contain both.
            samples.scan.push_back(ms_of([&] {
                QString sql = QStringLiteral("SELECT rowid FROM texts WHERE 1");
                for (int i = 0; i < terms.size(); ++i)
                    sql += QStringLiteral(" AND instr(folded, ?) > 0");
                sql += QStringLiteral(" LIMIT 200");
                SQLite::Statement st(scan_db, sql.toStdString());
                for (int i = 0; i < terms.size(); ++i)
                    st.bind(i + 1, terms.at(i).toStdString());
                // SQLite finds rows as it is stepped, so the empty loop is what makes the scan run
                // up to its limit.
                while (st.executeStep()) {
                }
            }));
        }
    }
    // Each search once more right after another program saved a supplier:
    // what the index kept of the register counts no longer.
    SQLite::Database app_db(location.database_file().toStdString(), SQLite::OPEN_READWRITE);
    // There is a write before each search, not one per round; otherwise only the first query of a
    // round would meet a changed database.
    for (int rep = 0; rep < reps; ++rep) {
        for (const QString& query : qAsConst(samples.queries)) {
            // COALESCE is needed because NULL || '.' stays NULL and would change nothing. The dots
            // stay in the notes: ten rounds of four queries leave forty.
            app_db.exec("UPDATE suppliers SET notizen = COALESCE(notizen, '') || '.' WHERE id = (SELECT MIN(id) FROM suppliers)");
            samples.after_change.push_back(ms_of([&] { index->search(query); }));
            std::fprintf(stderr, "%s after a change: %.1f ms\n", qUtf8Printable(query), samples.after_change.back());
        }
    }
    for (int rep = 0; rep < reps; ++rep) {
        for (const QString& query : qAsConst(samples.queries)) {
            // A new file record: which documents are current is read anew.
            app_db.exec("INSERT INTO files (supplier_id, typ, filename, path, label) SELECT MIN(id), 'allgemein',"
                        " 'neu.pdf', 'neu.pdf', 'Neu' FROM suppliers");
            // The insert lies outside the timed part. The new records add up from search to search
            // until the DELETE below.
            samples.after_upload.push_back(ms_of([&] { index->search(query); }));
            std::fprintf(stderr, "%s after an upload: %.1f ms\n", qUtf8Printable(query), samples.after_upload.back());
        }
    }
    // Takes away the records added above. Names made by the generator start with a date, so they
    // don't match.
    app_db.exec("DELETE FROM files WHERE filename = 'neu.pdf' AND label = 'Neu'");
}

/*
 * Searches the text of documents and fills the index with documents not yet in it. A search splits
 * the query into folded terms, gets candidates from the store, marks which are current, ranks them
 * here and only then loads text for the snippets of the hits returned. The ranking is done in this
 * shared code, so local and server indexes order their hits alike. Filling goes document by
 * document: get a readable copy, extract its text, store the result and delete the copy.
 */
#include "services/DocumentIndex.h"

#include "common/PermissionDenied.h"
#include "common/TextFold.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

QStringList DocumentIndex::query_terms(const QString& query)
{
    const QStringList words = fold_for_search(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList terms;
    for (const QString& word : words)
        if (!terms.contains(word))
            terms << word;
    // One word of sufficient length is enough for a search by separate terms; shorter words then
    // stay in the list as further terms.
    const bool has_long = std::any_of(terms.cbegin(), terms.cend(),
                                      [](const QString& t) { return t.size() >= kMinQueryLength; });
    if (!has_long) {
        // Short words together, as they were typed.
        const QString joined = words.join(QLatin1Char(' '));
        // The joined text is built from all words, repeats included: "a b a" stays one term "a b
        // a". If even that is too short, the list is empty and search() returns no hits.
        return joined.size() >= kMinQueryLength ? QStringList{joined} : QStringList();
    }
    // The longest word first: it narrows the search most and marks the snippet.
    std::stable_sort(terms.begin(), terms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return terms;
}

namespace {

QByteArray bytes_of(const Record& record, const QString& column)
{
    return record.text_or_empty(column).toUtf8();
}

} // namespace

QVector<DocumentHit> DocumentIndex::search(const QString& query, int limit)
{
    const QStringList terms = query_terms(query);
    if (terms.isEmpty())
        return {};
    // The candidate cap is separate from `limit`: ranking needs more hits than are returned, or a
    // current document could be cut off before it is sorted to the top.
    QVector<DocumentHit> hits = candidates(terms, kMaxCandidates);
    if (hits.isEmpty())
        return hits;

    // Current per supplier, type and label, as the register decides it.
    const QSet<qint64> current = current_files(hits);
    for (DocumentHit& hit : hits)
        hit.current = current.contains(hit.file.id());

    // Current first, then supplier, type, label (bytes, as both stores compare
    // text), newest validity (else upload), latest record.
    struct Key {
        // The members stand in the order in which they are compared. Text is held as UTF-8 bytes,
        // so the order does not depend on a locale.
        bool current;
        QByteArray supplier, typ, label, effective;
        qint64 id;
    };
    // Each key is paired with the index of its hit, so sorting moves the keys and leaves `hits`
    // untouched until the best are copied out.
    QVector<QPair<Key, int>> keys;
    keys.reserve(hits.size());
    for (int i = 0; i < hits.size(); ++i) {
        const FileRecord& f = hits.at(i).file;
        QByteArray effective = bytes_of(f, QStringLiteral("gueltig_ab"));
        // Only a null start of validity falls back to the upload time; an empty one does not. Of
        // "2024-05-01" and "2024-03-10" the former ranks first, since this part sorts descending.
        if (f.is_null(QStringLiteral("gueltig_ab")))
            effective = bytes_of(f, QStringLiteral("hochgeladen_am"));
        keys.append({Key{hits.at(i).current, hits.at(i).supplier_name.toUtf8(), bytes_of(f, QStringLiteral("typ")),
                         bytes_of(f, QStringLiteral("label")), effective, f.id()},
                     i});
    }
    std::sort(keys.begin(), keys.end(), [](const QPair<Key, int>& x, const QPair<Key, int>& y) {
        const Key& a = x.first;
        const Key& b = y.first;
        if (a.current != b.current)
            return a.current;
        if (a.supplier != b.supplier)
            return a.supplier < b.supplier;
        if (a.typ != b.typ)
            return a.typ < b.typ;
        if (a.label != b.label)
            return a.label < b.label;
        if (a.effective != b.effective)
            return a.effective > b.effective;
        // The id settles remaining ties, which makes the result repeatable although std::sort is
        // not stable.
        return a.id > b.id;
    });
    QVector<DocumentHit> ranked;
    ranked.reserve(qMin(limit, keys.size()));
    for (int i = 0; i < keys.size() && i < limit; ++i)
        ranked << hits.at(keys.at(i).second);

    // The snippet from the text up to a little after the first hit.
    const QString& marked = terms.first();
    QVector<qint64> ids;
    for (const DocumentHit& hit : qAsConst(ranked))
        ids << hit.file.id();
    // Text is fetched only for the hits that survived the limit. For a marked term of 6 characters
    // the length passed is 406.
    const QHash<qint64, QString> heads = text_heads(ids, marked, marked.size() + 400);
    for (DocumentHit& hit : ranked) {
        // A document without a loaded head gets its snippet from an empty string.
        const Snippet snippet = make_snippet(heads.value(hit.file.id()), marked);
        hit.snippet = snippet.text;
        hit.mark_start = snippet.mark_start;
        hit.mark_length = snippet.mark_length;
    }
    return ranked;
}

void DocumentIndexSource::prepare(IndexStop* stop) const
{
    // Only a local index has a file to prepare; for a server this does nothing.
    if (!is_server())
        DocumentIndex::prepare_local_file(index_file, stop);
}

std::unique_ptr<DocumentIndex> DocumentIndexSource::open(IndexStop* stop) const
{
    return is_server() ? DocumentIndex::open_server(server, password)
                       : DocumentIndex::open_local(index_file, database_file, stop);
}

// Returns the number of documents handled, counting those recorded as skipped. Cancellation is
// checked between documents, so one already begun is finished and stored.
int index_pending(DocumentIndex& index, const std::function<void(int, int)>& progress,
                  const std::function<bool()>& cancelled, const ExtractionLimits& limits)
{
    const QVector<PendingDocument> pending = index.unindexed();
    const int total = pending.size();
    if (total == 0)
        return 0;
    QTemporaryDir copies;
    int done = 0;
    for (const PendingDocument& document : pending) {
        if (cancelled && cancelled())
            break;
        if (progress)
            progress(done, total);
        ExtractedText text;
        // Declared outside the try block because the cleanup below needs it; it stays empty when
        // getting the copy fails.
        QString path;
        try {
            path = index.readable_copy(document, copies.path());
            text = extract_text(path, limits);
        } catch (const PermissionDenied&) {
            // Refused access ends the whole run before put(), so this document is not recorded as
            // skipped. Any other AppError affects just the one document.
            throw;
        } catch (const AppError& e) {
            // Listed among the skipped documents rather than tried at every start.
            text.skipped = e.message();
        }
        // Skipped ones are listed under "Nicht lesbare Dokumente…", not on the console.
        index.put(document.file_id, text);
        // Only a file inside the temporary folder is deleted; a path elsewhere is not a copy made
        // for this run. Deleting at once keeps copies from piling up during a long run.
        if (!path.isEmpty() && path.startsWith(copies.path()))
            QFile::remove(path);
        ++done;
    }
    // Reports the final state, which the call at the top of the loop cannot: 10 of 10 when
    // complete, or 3 of 10 after a cancellation.
    if (progress)
        progress(done, total);
    return done;
}

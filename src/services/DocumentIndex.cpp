#include "services/DocumentIndex.h"

#include "common/PermissionDenied.h"
#include "common/TextFold.h"
#include "workspace/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtDebug>

#include <algorithm>

QStringList DocumentIndex::query_terms(const QString& query)
{
    const QStringList words = fold_for_search(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList terms;
    for (const QString& word : words)
        if (!terms.contains(word))
            terms << word;
    const bool has_long = std::any_of(terms.cbegin(), terms.cend(),
                                      [](const QString& t) { return t.size() >= kMinQueryLength; });
    if (!has_long) {
        // Short words together, as they were typed.
        const QString joined = words.join(QLatin1Char(' '));
        return joined.size() >= kMinQueryLength ? QStringList{joined} : QStringList();
    }
    // The longest word first: it narrows the search most and marks the snippet.
    std::stable_sort(terms.begin(), terms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return terms;
}

DocumentIndexSource DocumentIndexSource::of(const DataLocation& location)
{
    DocumentIndexSource source;
    // The same choice SupplierService::open makes.
    const nlohmann::ordered_json settings = SettingsFile::load(location.settings_file());
    const auto server = settings.find("server");
    if (server != settings.end() && server->is_string())
        source.server = QString::fromStdString(server->get<std::string>());
    source.index_file = location.search_index_file();
    source.database_file = location.database_file();
    return source;
}

bool DocumentIndexSource::prepare() const
{
    return is_server() ? false : DocumentIndex::prepare_local_file(index_file);
}

std::unique_ptr<DocumentIndex> DocumentIndexSource::open() const
{
    return is_server() ? DocumentIndex::open_server(server) : DocumentIndex::open_local(index_file, database_file);
}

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
        QString path;
        try {
            path = index.readable_copy(document, copies.path());
            text = extract_text(path, limits);
        } catch (const PermissionDenied&) {
            throw;
        } catch (const AppError& e) {
            // Listed among the skipped documents rather than tried at every start.
            text.skipped = e.message();
        }
        if (!text.skipped.isEmpty())
            qWarning().noquote() << QStringLiteral("Suchindex: %1 (Datei %2) übersprungen: %3")
                                        .arg(document.filename)
                                        .arg(document.file_id)
                                        .arg(text.skipped);
        index.put(document.file_id, text);
        if (!path.isEmpty() && path.startsWith(copies.path()))
            QFile::remove(path);
        ++done;
    }
    if (progress)
        progress(done, total);
    return done;
}

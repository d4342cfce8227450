/*
 * Compares the stored documents with the register's records and sorts the differences into three
 * lists: gone, altered, and named by no record. run() chooses the local or the server path by
 * where the register lies; both fill one ArchiveCheckResult through add(), and its summary goes to
 * the log last. Each path has two stages: first the records, batch by batch, then a search for
 * documents that belong to none. A document without a checksum is no difference: its checksum is
 * recorded for later runs. A stop leaves either path by exception.
 */
#include "services/ArchiveCheck.h"

#include "common/FileChecksum.h"
#include "db/PgDatabase.h"
#include "services/ChangeLog.h"
#include "services/SupplierService.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtConcurrent>

#include <functional>

namespace {

// Few documents per question: a stop waits for one batch at most.
constexpr int kBatch = 20;
// Locally: documents per batch, and the size from which one is hashed alone.
constexpr int kLocalBatch = 64;
// 4 MiB. A document of this size or more does not join a batch that has already begun.
constexpr qint64 kLargeDocument = 4 * 1024 * 1024;

ArchiveFinding finding_for(ArchiveFinding::Kind kind, const FileRecord& record, const QHash<qint64, QString>& names)
{
    ArchiveFinding f;
    f.kind = kind;
    f.file_id = record.id();
    f.supplier_id = record.integer(QStringLiteral("supplier_id"));
    // A record without a supplier looks up id 0; an id absent from `names` gives an empty name,
    // and the finding is still made.
    f.supplier_name = names.value(f.supplier_id.value_or(0));
    f.typ = record.text_or_empty(QStringLiteral("typ"));
    f.label = record.text_or_empty(QStringLiteral("label"));
    f.filename = record.text_or_empty(QStringLiteral("filename"));
    f.path = record.text_or_empty(QStringLiteral("path"));
    return f;
}

void add(ArchiveCheckResult& result, ArchiveFinding finding)
{
    // The kind alone picks the list, so callers set it first. findings() and summary() rely on
    // each list holding one kind.
    switch (finding.kind) {
    case ArchiveFinding::Kind::Missing:
        result.missing << std::move(finding);
        break;
    case ArchiveFinding::Kind::Changed:
        result.changed << std::move(finding);
        break;
    case ArchiveFinding::Kind::Unknown:
        result.unknown << std::move(finding);
        break;
    }
}

void stop_if(const std::function<bool()>& cancelled)
{
    // An empty function means the caller offers no stop; calling it untested would throw
    // std::bad_function_call.
    if (cancelled && cancelled())
        throw OperationCancelled();
}

} // namespace

QString ArchiveFinding::kind_text(Kind kind)
{
    switch (kind) {
    case Kind::Missing:
        return QStringLiteral("fehlt");
    case Kind::Changed:
        return QStringLiteral("verändert");
    case Kind::Unknown:
        return QStringLiteral("unbekannt");
    }
    // Reached only by a value outside the enumeration, since the cases cover all its members.
    return QString();
}

QVector<ArchiveFinding> ArchiveCheckResult::findings() const
{
    return missing + changed + unknown;
}

QString ArchiveCheckResult::summary() const
{
    // Unknown documents count in %4 but not in %1, as no record stands for them. 5 records with
    // one document gone read "5 Dokumente, 1 fehlen, 0 verändert, 0 unbekannt". `recorded` appears
    // in neither text.
    if (ok())
        return QStringLiteral("Archiv geprüft: %1 Dokumente, keine Abweichung.").arg(checked);
    return QStringLiteral("Archiv geprüft: %1 Dokumente, %2 fehlen, %3 verändert, %4 unbekannt.")
        .arg(checked)
        .arg(missing.size())
        .arg(changed.size())
        .arg(unknown.size());
}

ArchiveCheck::ArchiveCheck(SupplierService& service) : ArchiveCheck(service, change_log_of(service)) {}

// An empty `log` is allowed: run() then writes no event. The service is held by reference and must
// outlive this object.
ArchiveCheck::ArchiveCheck(SupplierService& service, EventSink log) : service_(service), log_(std::move(log)) {}

ArchiveCheckResult ArchiveCheck::run(const Progress& progress, const std::function<bool()>& cancelled)
{
    ArchiveCheckResult result;
    if (service_.is_on_server())
        run_server(result, progress, cancelled);
    else
        run_local(result, progress, cancelled);
    // Written with or without differences; an error in either path passes this line by.
    if (log_)
        log_(QStringLiteral("archive_check"), std::nullopt, result.summary());
    return result;
}

void ArchiveCheck::run_local(ArchiveCheckResult& result, const Progress& progress,
                             const std::function<bool()>& cancelled)
{
    Database& db = *service_.db;
    QHash<qint64, QString> names;
    for (const SupplierRecord& s : db.list_suppliers())
        names.insert(s.id(), s.text_or_empty(QStringLiteral("name")));
    const QVector<FileRecord> files = db.list_all_files();
    // The checksums as they stood before the run, by record id.
    const QHash<qint64, QString> sums = db.file_checksums();
    // Sizes come from the records, not the disk, so the total is known before a document is
    // opened. A record without a size counts as 0.
    qint64 total = 0;
    for (const FileRecord& r : files)
        total += r.integer(QStringLiteral("size_bytes")).value_or(0);
    progress.step(0, total);

    QSet<QString> named;
    qint64 done = 0;
    // Small documents are hashed a batch at a time on every core; a large one
    // alone here, with its progress, so that a stop need not wait for it.
    const auto hash_of = [](const QString& path) {
        // A null string stands for a document that cannot be hashed. An empty path is no file and
        // ends the same way. This runs on several threads at once, so it captures nothing.
        return QFileInfo(path).isFile() ? sha256_hex_of_file(path) : QString();
    };
    // Each round handles the records from `first` up to but not including `end`: 150 small
    // documents make rounds of 64, 64 and 22.
    for (int first = 0; first < files.size();) {
        // A stop here keeps what earlier batches recorded, so the next run already compares
        // against those checksums.
        stop_if(cancelled);
        int end = first;
        QStringList paths;
        // The first document is taken whatever its size, so `end` moves past `first` in every
        // round and the outer loop comes to an end.
        while (end < files.size() && paths.size() < kLocalBatch &&
               (paths.isEmpty() || files[end].integer(QStringLiteral("size_bytes")).value_or(0) < kLargeDocument)) {
            paths << files[end].text_or_empty(QStringLiteral("path"));
            ++end;
        }
        QStringList actual;
        if (paths.size() == 1) {
            const QString& path = paths.first();
            const qint64 size = files[first].integer(QStringLiteral("size_bytes")).value_or(0);
            actual << (QFileInfo(path).isFile() ? sha256_hex_of_file(path, progress.part(done, size)) : QString());
        } else {
            // Waits for the whole batch and keeps the order of its input, so actual[i - first]
            // belongs to paths[i - first].
            actual = QtConcurrent::blockingMapped<QStringList>(paths, std::function<QString(const QString&)>(hash_of));
        }
        QVector<QPair<qint64, QString>> new_sums;
        for (int i = first; i < end; ++i) {
            const FileRecord& record = files[i];
            const QString& path = paths[i - first];
            const QString& sum = actual[i - first];
            ++result.checked;
            // Noted before the comparison, so that a changed document is not reported a second
            // time as unknown by the folder walk.
            if (!path.isEmpty())
                named.insert(QFileInfo(path).absoluteFilePath());
            if (sum.isNull()) {
                // Gone or unreadable: either way the archive no longer holds it.
                add(result, finding_for(ArchiveFinding::Kind::Missing, record, names));
            } else {
                // An equal checksum leaves no trace. A differing one is reported but not stored,
                // so the old value stays and the next run reports the document again.
                const QString stored = sums.value(record.id());
                if (stored.isEmpty())
                    new_sums.append({record.id(), sum});
                else if (stored != sum)
                    add(result, finding_for(ArchiveFinding::Kind::Changed, record, names));
            }
            done += record.integer(QStringLiteral("size_bytes")).value_or(0);
        }
        // A stop asked for during the batch keeps its checksums unrecorded.
        stop_if(cancelled);
        progress.step(done, total);
        // One transaction per batch: a commit per document would cost more than its hash.
        db.record_checksums(new_sums);
        result.recorded += new_sums.size();
        first = end;
    }

    const QString base = service_.storage->base_dir();
    // Without the archive folder there is nothing to walk; the findings on the records stand.
    if (!QFileInfo(base).isDir())
        return;
    // Hidden and system files have to be asked for, otherwise the walk would pass them over and
    // they would go unreported.
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        stop_if(cancelled);
        const QString file = it.next();
        if (named.contains(QFileInfo(file).absoluteFilePath()))
            continue;
        ArchiveFinding f;
        f.kind = ArchiveFinding::Kind::Unknown;
        f.filename = it.fileName();
        f.path = QDir::fromNativeSeparators(file);
        add(result, std::move(f));
    }
}

void ArchiveCheck::run_server(ArchiveCheckResult& result, const Progress& progress,
                              const std::function<bool()>& cancelled)
{
    PgDatabase& server = *service_.store().server_database();
    PgConnection& c = server.connection();
    QHash<qint64, QString> names;
    for (const SupplierRecord& s : server.list_suppliers())
        names.insert(s.id(), s.text_or_empty(QStringLiteral("name")));
    // Read once up front: this gives the total and spares a query for each row.
    QHash<qint64, FileRecord> records;
    qint64 total = 0;
    for (const FileRecord& r : server.list_all_files()) {
        records.insert(r.id(), r);
        total += r.integer(QStringLiteral("size_bytes")).value_or(0);
    }
    progress.step(0, total);

    // Where the server is to go on from; 0 starts at the beginning.
    qint64 after = 0;
    qint64 done = 0;
    for (;;) {
        stop_if(cancelled);
        const QVector<Record> rows = c.query("SELECT file_id, present::text AS present, actual, recorded"
                                             " FROM lr_archive_hashes($1::bigint, $2::integer)",
                                             {pg_int(after), pg_int(kBatch)});
        if (rows.isEmpty())
            break;
        for (const Record& row : rows) {
            stop_if(cancelled);
            // A record added during the run raises `done` but not `total`: with 100 bytes listed
            // and 20 added, `done` ends at 120 and min() reports 100.
            progress.step(std::min(done, total), total);
            const qint64 id = row.integer(QStringLiteral("file_id")).value_or(0);
            // Moved on before the row can be skipped below; a batch made up of skipped rows would
            // otherwise be asked for again without end.
            after = id;
            // A record stored after the list was read.
            std::optional<FileRecord> record = records.value(id);
            // value() gives a default record for an absent id, so only contains() tells whether
            // the list held it.
            if (!records.contains(id))
                record = server.get_file_by_id(id);
            // The record is gone by now: neither counted nor reported.
            if (!record)
                continue;
            ++result.checked;
            done += record->integer(QStringLiteral("size_bytes")).value_or(0);
            // The cast to text in the query makes PostgreSQL spell the boolean "true"; without it
            // the value would arrive as "t".
            if (row.text_or_empty(QStringLiteral("present")) != QLatin1String("true")) {
                add(result, finding_for(ArchiveFinding::Kind::Missing, *record, names));
                continue;
            }
            const std::optional<QString> recorded = row.text(QStringLiteral("recorded"));
            if (!recorded) {
                // The server computes it; the workstation only asks.
                c.scalar("SELECT lr_checksum_record($1::bigint)", {pg_int(id)});
                ++result.recorded;
            } else if (*recorded != row.text_or_empty(QStringLiteral("actual"))) {
                add(result, finding_for(ArchiveFinding::Kind::Changed, *record, names));
            }
        }
        progress.step(std::min(done, total), total);
    }

    // Last check for a stop: the search for unknown documents is a single query.
    stop_if(cancelled);
    for (const Record& row : c.query("SELECT d::text AS document FROM lr_archive_unknown() AS d")) {
        ArchiveFinding f;
        f.kind = ArchiveFinding::Kind::Unknown;
        f.path = QStringLiteral("server:") + row.text_or_empty(QStringLiteral("document"));
        f.filename = f.path;
        add(result, std::move(f));
    }
}

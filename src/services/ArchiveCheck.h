#pragma once

#include "common/Progress.h"
#include "services/Retention.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class SupplierService;

// One difference between the records and the stored documents.
struct ArchiveFinding {
    enum class Kind { Missing, Changed, Unknown };
    Kind kind = Kind::Missing;
    // None for an unknown document, which no record names.
    std::optional<qint64> file_id;
    std::optional<qint64> supplier_id;
    QString supplier_name, typ, label, filename;
    // The file in the archive folder, or "server:<oid>" of a large object.
    QString path;

    // "fehlt", "verändert", "unbekannt".
    static QString kind_text(Kind kind);
};

struct ArchiveCheckResult {
    QVector<ArchiveFinding> missing, changed, unknown;
    // Records looked at, and of those the documents that got their first checksum.
    qint64 checked = 0;
    qint64 recorded = 0;

    bool ok() const { return missing.isEmpty() && changed.isEmpty() && unknown.isEmpty(); }
    // Every finding, missing first, then changed, then unknown.
    QVector<ArchiveFinding> findings() const;
    // "Archiv geprüft: <n> Dokumente, keine Abweichung." or the counts of each finding.
    QString summary() const;
};

// Reads every stored document and compares it with the checksum taken when it
// was stored: locally the files of the archive folder, on a server the large
// objects, hashed by the server in batches so that no document travels.
class ArchiveCheck {
public:
    // The result goes into the register's change log as the event "archive_check".
    explicit ArchiveCheck(SupplierService& service);
    // The same event to `log` instead.
    ArchiveCheck(SupplierService& service, EventSink log);

    // `progress` counts the bytes of the records looked at; a stop there or
    // through `cancelled` throws OperationCancelled and logs nothing.
    // Documents without a checksum get one now.
    ArchiveCheckResult run(const Progress& progress = {}, const std::function<bool()>& cancelled = {});

private:
    void run_local(ArchiveCheckResult& result, const Progress& progress, const std::function<bool()>& cancelled);
    void run_server(ArchiveCheckResult& result, const Progress& progress, const std::function<bool()>& cancelled);

    SupplierService& service_;
    EventSink log_;
};

/*
 * Reads the change log, checks its hash chain and adds events to it, on the server when the store
 * has one and in the local database otherwise. Entry queries and the chain check share one helper
 * that makes this choice; listing people and appending events make it themselves. Views get rows
 * converted to plain entries, while the chain check works on the raw records because the hash is
 * computed from them. Results are read afresh on each call, and nothing is cached here.
 */
#include "services/ChangeLog.h"

#include "db/ChangeLogTable.h"
#include "db/PgDatabase.h"
#include "services/SupplierService.h"

namespace {

// Null survives in the optional members, so a missing old value stays distinct from an empty one;
// the columns read with text_or_empty() lose that difference.
ChangeLogEntry entry_of(const Record& r)
{
    ChangeLogEntry e;
    e.id = r.id();
    e.changed_at = r.text_or_empty(QStringLiteral("changed_at"));
    e.changed_by = r.text_or_empty(QStringLiteral("changed_by"));
    e.kind = r.text_or_empty(QStringLiteral("kind"));
    e.table_name = r.text_or_empty(QStringLiteral("table_name"));
    e.record_id = r.integer(QStringLiteral("record_id"));
    e.supplier_id = r.integer(QStringLiteral("supplier_id"));
    e.field = r.text(QStringLiteral("field"));
    e.old_value = r.text(QStringLiteral("old_value"));
    e.new_value = r.text(QStringLiteral("new_value"));
    e.note = r.text(QStringLiteral("note"));
    e.prev_hash = r.text_or_empty(QStringLiteral("prev_hash"));
    e.hash = r.text_or_empty(QStringLiteral("hash"));
    return e;
}

// A null server_database() means local mode, so the same query object has to work for both stores.
QVector<Record> rows_of(SupplierService& service, const ChangeLogQuery& query)
{
    if (PgDatabase* server = service.store().server_database())
        return server->change_log_rows(query);
    return service.db->change_log_rows(query);
}

std::vector<ChangeLogEntry> entries_of(const QVector<Record>& rows)
{
    std::vector<ChangeLogEntry> entries;
    entries.reserve(size_t(rows.size()));
    for (const Record& r : rows)
        entries.push_back(entry_of(r));
    return entries;
}

QString broken(qint64 id)
{
    return QStringLiteral("Das Änderungsprotokoll ist verändert: Eintrag Nr. %1 passt nicht zur Kette.").arg(id);
}

} // namespace

ChangeLog::ChangeLog(SupplierService& service) : service_(service) {}

std::vector<ChangeLogEntry> ChangeLog::entries(const ChangeLogFilter& filter) const
{
    ChangeLogQuery query;
    query.from_date = filter.from_date;
    query.to_date = filter.to_date;
    query.person = filter.person;
    query.supplier_id = filter.supplier_id;
    query.kind = filter.kind;
    return entries_of(rows_of(service_, query));
}

// Only this view asks for newest first. ChangeLogText::supplier_names() needs the opposite order
// and has to be fed from entries().
std::vector<ChangeLogEntry> ChangeLog::supplier_entries(qint64 supplier_id) const
{
    ChangeLogQuery query;
    query.supplier_id = supplier_id;
    query.newest_first = true;
    return entries_of(rows_of(service_, query));
}

QStringList ChangeLog::people() const
{
    if (PgDatabase* server = service_.store().server_database())
        return server->change_log_people();
    return service_.db->change_log_people();
}

ChangeLogCheck ChangeLog::verify(const Progress& progress) const
{
    // The query carries no filter on purpose: each row is compared with the row before it, so a
    // filtered list would look broken at its first gap.
    const QVector<Record> rows = rows_of(service_, ChangeLogQuery());
    ChangeLogCheck check;
    check.entries = rows.size();
    // The first entry has no predecessor and must carry this fixed start value instead. With no
    // rows at all, prev keeps it and last_id stays 0, and that pair is what the server's head is
    // compared with.
    QString prev = change_log_first_prev_hash();
    qint64 last_id = 0;
    for (int i = 0; i < rows.size(); ++i) {
        // Two conditions must hold: the link to the previous row and the row's own recomputed
        // hash. If entry 2 of 1, 2, 3 is gone, entry 3 still names the hash of 2 while prev holds
        // that of 1, so 3 is reported. If the content of 2 was changed but not its hash, 2 itself
        // is reported.
        const Record& r = rows.at(i);
        // A removed entry shows at the next one, whose previous hash is gone.
        if (r.text_or_empty(QStringLiteral("prev_hash")) != prev ||
            change_log_hash(r) != r.text_or_empty(QStringLiteral("hash"))) {
            // The walk ends at the first mismatch, so later entries are not judged and
            // first_broken_id is the lowest id affected. The entry count still covers all rows
            // read.
            check.ok = false;
            check.first_broken_id = r.id();
            break;
        }
        prev = r.text_or_empty(QStringLiteral("hash"));
        last_id = r.id();
        progress.step(i + 1, rows.size());
    }
    // The server's head remembers the last entry: removing entries from the
    // end shows there.
    if (check.ok)
        if (PgDatabase* server = service_.store().server_database()) {
            // Without a head the result of the walk stands.
            const auto head = server->change_log_head();
            if (head && (head->first != last_id || head->second != prev)) {
                check.ok = false;
                // With a head at 12 and a last row of 10, entry 12 is named, the end that is
                // missing; the larger id also covers a head that lags behind the rows.
                check.first_broken_id = std::max(head->first, last_id);
            }
        }
    // Dereferencing first_broken_id is valid because both places that clear ok also set it.
    check.message = check.ok
                        ? QStringLiteral("Das Änderungsprotokoll ist vollständig (%1 Einträge).").arg(check.entries)
                        : broken(*check.first_broken_id);
    return check;
}

void ChangeLog::append_event(const QString& kind, std::optional<qint64> supplier_id, const QString& note)
{
    // A null QString is stored as no note, whereas an empty but non-null one is passed on as empty
    // text.
    const OptText text = note.isNull() ? OptText() : OptText(note);
    if (PgDatabase* server = service_.store().server_database())
        server->append_log_event(kind, supplier_id, text);
    else
        service_.db->append_log_event(kind, supplier_id, text);
}

QString ChangeLog::kind_label(const QString& kind)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("insert"), QStringLiteral("Angelegt")},
        {QStringLiteral("update"), QStringLiteral("Geändert")},
        {QStringLiteral("delete"), QStringLiteral("Gelöscht")},
        {QStringLiteral("restore"), QStringLiteral("Wiederherstellung")},
        {QStringLiteral("transfer"), QStringLiteral("Übertragung")},
        {QStringLiteral("archive_check"), QStringLiteral("Archivprüfung")},
        {QStringLiteral("retention_delete"), QStringLiteral("Aufbewahrung abgelaufen")},
        {QStringLiteral("right"), QStringLiteral("Rechte")},
    };
    // An unknown kind is shown under its stored name.
    return labels.value(kind, kind);
}

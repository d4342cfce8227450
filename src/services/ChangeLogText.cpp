/*
 * Turns change-log entries into German table rows for display and CSV export. Single cells are
 * built from label lookups and time conversion, row() puts them together, and shown_rows() and
 * full_rows() produce whole tables that write_csv() saves. Supplier names are resolved beforehand
 * into one map by supplier_names(), which both table builders take as input. Each header list and
 * its row builder are tied only by position, so columns must be changed in both.
 */
#include "services/ChangeLogText.h"

#include "common/AppError.h"
#include "common/Csv.h"
#include "common/PermissionDenied.h"

#include <QDateTime>
#include <QSaveFile>
#include <QTimeZone>

namespace ChangeLogText {

namespace {

// Table and field together form the key, since one field name can read differently by table:
// "notizen" is "Notizen" for a supplier but "Notiz" for a contact.
struct Label {
    const char* table;
    const char* field;
    const char* label;
};

// The names the dialogs and the detail panel give these columns. A change of
// rights names the person's login as its field, which stays as it is.
const Label field_labels[] = {
    {"suppliers", "name", "Name"},
    {"suppliers", "nummer", "Kundennummer"},
    {"suppliers", "adresse", "Adresse"},
    {"suppliers", "stadt", "Stadt"},
    {"suppliers", "land", "Land"},
    {"suppliers", "steuernr", "Steuernr."},
    {"suppliers", "website", "Webseite"},
    {"suppliers", "notizen", "Notizen"},
    {"suppliers", "zahlungskonditionen", "Zahlungskonditionen"},
    {"suppliers", "lieferung", "Lieferung"},
    {"contacts", "name", "Name"},
    {"contacts", "telefon", "Telefon"},
    {"contacts", "email", "E-Mail"},
    {"contacts", "rolle", "Rolle"},
    {"contacts", "notizen", "Notiz"},
    {"contacts", "supplier_id", "Lieferant"},
    {"files", "typ", "Typ"},
    {"files", "label", "Bezeichnung"},
    {"files", "filename", "Dateiname"},
    {"files", "path", "Ablageort"},
    {"files", "gueltig_ab", "Gültig ab"},
    {"files", "gueltig_bis", "Gültig bis"},
    {"files", "mimetype", "Dateiart"},
    {"files", "size_bytes", "Größe"},
    {"files", "user", "Hochgeladen von"},
    {"files", "supplier_id", "Lieferant"},
    {"users", "username", "Benutzername"},
    {"users", "password_hash", "Passwort"},
    {"users", "role", "Rolle"},
};

// Pads to two digits, so 7 becomes "07".
QString two(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// In the output a missing value and an empty one look the same.
QString text(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

QString number(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QString();
}

} // namespace

// The kind is tested before the table, so a change of rights reads "Rechte" whatever its table
// name is. A table not listed is shown by its stored name, and the empty name of an event
// therefore stays empty.
QString area_label(const ChangeLogEntry& entry)
{
    if (entry.kind == QLatin1String("right"))
        return QStringLiteral("Rechte");
    static const std::pair<const char*, const char*> areas[] = {
        {"suppliers", "Lieferant"}, {"contacts", "Kontakt"}, {"files", "Dokument"},
        {"users", "Konto"},         {"roles", "Rechte"},
    };
    for (const auto& [table, label] : areas)
        if (entry.table_name == QLatin1String(table))
            return QString::fromUtf8(label);
    return entry.table_name;
}

QString field_label(const QString& table_name, const QString& field)
{
    // A linear search over a short list; both names must match exactly. The labels are decoded as
    // UTF-8 because some contain umlauts.
    for (const Label& label : field_labels)
        if (table_name == QLatin1String(label.table) && field == QLatin1String(label.field))
            return QString::fromUtf8(label.label);
    return field;
}

QString local_time(const QString& changed_at)
{
    QDateTime utc = QDateTime::fromString(changed_at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Text in another format, including an empty string, is handed back instead of being shown as
    // an invalid date.
    if (!utc.isValid())
        return changed_at;
    // The parsed value counts as local time at first. This relabels it as UTC without moving the
    // clock, and without it toLocalTime() would change nothing. At two hours ahead of UTC,
    // "2024-07-01 22:30:00" becomes "02.07.2024 00:30", so the date can change too.
    utc.setTimeSpec(Qt::UTC);
    const QDateTime local = utc.toLocalTime();
    // Digits written out: Qt 5 would take the system locale's.
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(two(d.day()), two(d.month()), QString::number(d.year()), two(t.hour()), two(t.minute()));
}

QStringList headers(bool with_supplier)
{
    QStringList columns{QStringLiteral("Zeitpunkt"), QStringLiteral("Person"), QStringLiteral("Art"),
                        QStringLiteral("Bereich"),   QStringLiteral("Feld"),   QStringLiteral("Alt"),
                        QStringLiteral("Neu")};
    // Index 1 puts the supplier right after the time; row() inserts its cell at the same index,
    // and the two must stay in step.
    if (with_supplier)
        columns.insert(1, QStringLiteral("Lieferant"));
    return columns;
}

QStringList row(const ChangeLogEntry& entry, bool with_supplier, const QString& supplier_name)
{
    // An entry without a table name is an event of the register. Its note takes the place of the
    // new value, but only when there is no new value; for other entries the note is not shown
    // here, only in full_rows().
    const bool event = entry.table_name.isEmpty();
    QStringList cells{local_time(entry.changed_at),
                      entry.changed_by,
                      ChangeLog::kind_label(entry.kind),
                      area_label(entry),
                      entry.field ? field_label(entry.table_name, *entry.field) : QString(),
                      text(entry.old_value),
                      event && !entry.new_value ? text(entry.note) : text(entry.new_value)};
    if (with_supplier)
        cells.insert(1, supplier_name);
    return cells;
}

// The log is read first and the register last, so a current name overrides anything logged, while
// deleted suppliers keep their logged name. The entries must be in ascending id order, as
// ChangeLog::entries() gives them.
QHash<qint64, QString> supplier_names(const QVector<SupplierRecord>& suppliers,
                                      const std::vector<ChangeLogEntry>& entries)
{
    QHash<qint64, QString> names;
    // Oldest first: the last name the log kept wins.
    for (const ChangeLogEntry& entry : entries) {
        // Only entries about suppliers themselves count, and there record_id is the supplier's id.
        // Entries of contacts or files would bring in names of other things.
        if (entry.table_name != QLatin1String("suppliers") || !entry.record_id)
            continue;
        // An insert carries the name as its new value and a delete as its old value; a change
        // counts only when its field is "name". Created as "A", renamed to "B" and then deleted
        // with old value "B", a supplier ends up as "B".
        if (entry.kind == QLatin1String("insert") && entry.new_value)
            names.insert(*entry.record_id, *entry.new_value);
        else if (entry.kind == QLatin1String("delete") && entry.old_value)
            names.insert(*entry.record_id, *entry.old_value);
        else if (entry.field == QLatin1String("name") && entry.new_value)
            names.insert(*entry.record_id, *entry.new_value);
    }
    // insert() replaces an existing key, which is what gives the register the last word.
    for (const SupplierRecord& supplier : suppliers)
        names.insert(supplier.id(), supplier.text_or_empty(QStringLiteral("name")));
    return names;
}

QString supplier_name(const QHash<qint64, QString>& names, const std::optional<qint64>& supplier_id)
{
    // An entry without a supplier gives an empty cell, while an id absent from the map stays
    // recognisable: 17 reads "Nr. 17".
    if (!supplier_id)
        return QString();
    return names.value(*supplier_id, QStringLiteral("Nr. %1").arg(*supplier_id));
}

QVector<QStringList> shown_rows(const std::vector<ChangeLogEntry>& entries, const QHash<qint64, QString>& names)
{
    // Headers and rows are both built with the supplier column; a differing flag would shift every
    // cell after the first.
    QVector<QStringList> rows{headers(true)};
    for (const ChangeLogEntry& entry : entries)
        rows << row(entry, true, supplier_name(names, entry.supplier_id));
    return rows;
}

QVector<QStringList> full_rows(const std::vector<ChangeLogEntry>& entries, const QHash<qint64, QString>& names)
{
    // The stored column names lead, so that the chain can be followed entry by entry.
    QVector<QStringList> rows{{QStringLiteral("id"), QStringLiteral("changed_at"), QStringLiteral("changed_by"),
                               QStringLiteral("kind"), QStringLiteral("Art"), QStringLiteral("table_name"),
                               QStringLiteral("record_id"), QStringLiteral("supplier_id"), QStringLiteral("Lieferant"),
                               QStringLiteral("field"), QStringLiteral("old_value"), QStringLiteral("new_value"),
                               QStringLiteral("note"), QStringLiteral("prev_hash"), QStringLiteral("hash")}};
    // The fifteen cells follow the header order above. Times stay in stored UTC and kinds in their
    // stored form, because the hashes belong to those values; the German kind and the supplier
    // name are additions for reading.
    for (const ChangeLogEntry& e : entries)
        rows << QStringList{QString::number(e.id),
                            e.changed_at,
                            e.changed_by,
                            e.kind,
                            ChangeLog::kind_label(e.kind),
                            e.table_name,
                            number(e.record_id),
                            number(e.supplier_id),
                            supplier_name(names, e.supplier_id),
                            text(e.field),
                            text(e.old_value),
                            text(e.new_value),
                            text(e.note),
                            e.prev_hash,
                            e.hash};
    return rows;
}

void write_csv(const QString& path, const QVector<QStringList>& rows)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(). Leaving the
    // function by an exception without a commit discards the temporary file, so an existing file
    // keeps its content.
    QSaveFile file(path);
    const QByteArray content = Csv::document(rows);
    // The order matters: commit() is reached only after the file was opened and every byte
    // accepted, so a short write never replaces the target.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        const QString message = path + QStringLiteral(": ") + file.errorString();
        // Refused access gets its own exception type so that callers can tell it from other
        // failures such as a full disk.
        if (file.error() == QFileDevice::PermissionsError)
            throw PermissionDenied(message);
        throw AppError(message);
    }
}

} // namespace ChangeLogText

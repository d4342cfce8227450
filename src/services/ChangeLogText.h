#pragma once

#include "db/Record.h"
#include "services/ChangeLog.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// How change-log entries read in the window and in exported files.
namespace ChangeLogText {

// "Lieferant", "Kontakt", "Dokument", "Konto" or "Rechte"; empty for an event of the register.
QString area_label(const ChangeLogEntry& entry);
// The German name of a column, as the dialogs call it; an unknown column keeps its name.
QString field_label(const QString& table_name, const QString& field);
// A stored UTC time "YYYY-MM-DD HH:MM:SS" as local "dd.MM.yyyy HH:mm"; other text unchanged.
QString local_time(const QString& changed_at);

// "Zeitpunkt", "Person", "Art", "Bereich", "Feld", "Alt", "Neu"; the whole
// register's view has "Lieferant" after "Zeitpunkt".
QStringList headers(bool with_supplier);
// One row under those headers. An event's note stands under "Neu".
QStringList row(const ChangeLogEntry& entry, bool with_supplier, const QString& supplier_name = QString());

// Supplier names by id: the register's, else the name the log kept when the
// supplier was created or deleted.
QHash<qint64, QString> supplier_names(const QVector<SupplierRecord>& suppliers,
                                      const std::vector<ChangeLogEntry>& entries);
QString supplier_name(const QHash<qint64, QString>& names, const std::optional<qint64>& supplier_id);

// The rows as shown, headers first, for a CSV file.
QVector<QStringList> shown_rows(const std::vector<ChangeLogEntry>& entries, const QHash<qint64, QString>& names);
// Every column as stored, the hashes included, headers first.
QVector<QStringList> full_rows(const std::vector<ChangeLogEntry>& entries, const QHash<qint64, QString>& names);

// Writes the CSV (common/Csv.h) in place of `path`, whole or not at all;
// AppError, or PermissionDenied where the system refuses access.
void write_csv(const QString& path, const QVector<QStringList>& rows);

} // namespace ChangeLogText

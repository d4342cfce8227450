#pragma once

#include "db/Record.h"
#include "db/RegisterQueries.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The change log's table, alike in app.db and on a server: one entry per
// inserted or deleted row, per changed column and per event, each chained to
// the one before by a SHA-256 over its own values and the previous hash.

// Every column in chain order; what copies of the log (backup, restore,
// transfer) read and write.
const RegisterTable& change_log_table();

// The previous hash of the very first entry.
QString change_log_first_prev_hash();

// The hash of an entry: `prev_hash` followed by the eleven values from id to
// note, each as "<UTF-8 length>:<text>" and no value as "-". The server's
// lr_log_hash and the local one compute the same.
QString change_log_hash(const QByteArray& prev_hash, const std::optional<QByteArray> (&values)[11]);
// The same of a stored entry, read back as a record.
QString change_log_hash(const Record& entry);

// The columns of each logged table whose changes get an entry, in table order.
// Columns the database fills itself (id, created_at, hochgeladen_am) are left out.
QStringList change_log_columns(const QString& table);

// The logging on an SQLite connection: the hash function, the actor function
// and temporary triggers, which live only as long as that connection. Other
// programs opening the file see a plain table and no function they lack.
namespace local_change_log {
// The view the triggers and events insert through; it numbers, hashes and stores.
const char* input_view();
// Statements creating the view and every trigger (each IF NOT EXISTS).
QStringList trigger_statements();
} // namespace local_change_log

// A selection of entries; empty members select everything.
struct ChangeLogQuery {
    QString from_date; // 'YYYY-MM-DD', inclusive
    QString to_date;   // 'YYYY-MM-DD', inclusive
    QString person;
    std::optional<qint64> supplier_id;
    QString kind;
    bool newest_first = false;
};

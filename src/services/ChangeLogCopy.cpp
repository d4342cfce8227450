/*
 * Carries the change log across restores and transfers by comparing two logs as lists of id and
 * hash. Where one list is the beginning of the other, the longer log is kept; where they diverge,
 * the server keeps its own log and a local restore keeps the archive's, with a remark in the
 * closing entry. The server path brackets the caller's row writes: begin_server_bulk() first,
 * finish_server_bulk() last. The local path does everything in restore_data_folder(), which must
 * read the present log before the folder is replaced.
 */
#include "services/ChangeLogCopy.h"

#include "common/AppError.h"
#include "db/ChangeLogTable.h"
#include "db/Database.h"
#include "workspace/DataBackup.h"

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

namespace {

// Positions within a row as read_change_log() delivers it, so they depend on the column order of
// change_log_table(). A column added or moved there has to be followed here and in the thirteen
// parameters of lr_log_bulk_row.
constexpr size_t kIdColumn = 0;
constexpr size_t kHashColumn = 12;

using Key = std::pair<QByteArray, QByteArray>;

// A null becomes an empty byte array. The id is compared as decimal text, the form in which
// finish_server_bulk() also builds the server's keys.
Key key_of(const PgParams& row)
{
    return {row[kIdColumn].value_or(QByteArray()), row[kHashColumn].value_or(QByteArray())};
}

std::vector<Key> keys_of(const std::vector<PgParams>& rows)
{
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (const PgParams& row : rows)
        keys.push_back(key_of(row));
    return keys;
}

// Whether `head` is the beginning of `whole`: the same entries, id and hash alike.
bool starts(const std::vector<Key>& head, const std::vector<Key>& whole)
{
    // The size test comes first because std::equal would otherwise read past the end of a shorter
    // `whole`. An empty head counts as the beginning of any log.
    return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

// The connection is read-only, waits up to 5000 ms for a lock and is closed again on return.
std::vector<PgParams> read_file_log(const QString& database_file)
{
    SQLite::Database db(QFile::encodeName(database_file).toStdString(), SQLite::OPEN_READONLY, 5000);
    return read_change_log(db);
}

// The entries as records of the log's columns, for writing them back.
QVector<Record> records_of(const std::vector<PgParams>& rows)
{
    QStringList columns;
    for (const QString& c : QString::fromLatin1(change_log_table().columns).split(QLatin1Char(',')))
        columns << c.trimmed();
    QVector<Record> records;
    records.reserve(int(rows.size()));
    for (const PgParams& row : rows) {
        QVector<QVariant> values;
        // Each row must hold at least as many values as there are columns. The id and the columns
        // ending in "_id" become integers again, the rest UTF-8 text, and nulls stay null.
        for (int i = 0; i < columns.size(); ++i) {
            const PgParam& v = row[size_t(i)];
            if (!v)
                values << QVariant();
            else if (columns[i] == QLatin1String("id") || columns[i].endsWith(QLatin1String("_id")))
                values << QVariant(v->toLongLong());
            else
                values << QVariant(QString::fromUtf8(*v));
        }
        records << Record(columns, values);
    }
    return records;
}

} // namespace

std::vector<PgParams> read_change_log(SQLite::Database& db)
{
    std::vector<PgParams> rows;
    if (!db.tableExists("change_log"))
        return rows;
    SQLite::Statement st(db, change_log_table().select_all().toStdString());
    while (st.executeStep()) {
        PgParams row;
        for (int i = 0; i < st.getColumnCount(); ++i) {
            // SQLite hands out an integer as its text when asked for bytes, so id 42 arrives as
            // "42" and can be compared with the server's key.
            const SQLite::Column column = st.getColumn(i);
            if (column.isNull())
                row.push_back(std::nullopt);
            else
                row.push_back(QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes()));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool begin_server_bulk(PgConnection& c)
{
    // PostgreSQL writes true as "t". The function is looked up before it is called because a call
    // to a missing one would fail and abort the surrounding transaction.
    if (c.scalar("SELECT to_regprocedure('lr_log_bulk_begin()') IS NOT NULL") != QStringLiteral("t"))
        return false;
    c.exec("SELECT lr_log_bulk_begin()");
    return true;
}

void finish_server_bulk(PgConnection& c, const std::vector<PgParams>& incoming, const char* kind, QString note)
{
    // The server's log is read inside the same transaction, so the comparison and the rows added
    // below belong together.
    std::vector<Key> present;
    for (const Record& r : c.query("SELECT id, hash FROM change_log ORDER BY id"))
        present.push_back(
            {r.text_or_empty(QStringLiteral("id")).toUtf8(), r.text_or_empty(QStringLiteral("hash")).toUtf8()});
    const std::vector<Key> brought = keys_of(incoming);
    if (starts(brought, present)) {
        // Nothing new: the server's log already holds all of it.
    } else if (starts(present, brought)) {
        // With 100 entries present and 103 brought along, indexes 100 to 102 are added; the first
        // 100 are known to match.
        for (size_t i = present.size(); i < incoming.size(); ++i)
            c.exec("SELECT lr_log_bulk_row($1::bigint, $2, $3, $4, $5, $6::bigint, $7::bigint, $8, $9, $10, $11, $12,"
                   " $13)",
                   incoming[i]);
    } else {
        // Entries are never removed on the server: its own log stays.
        note += QStringLiteral(" (Das mitgebrachte Änderungsprotokoll mit %1 Einträgen passt nicht zu dem des "
                               "Servers und wurde nicht übernommen.)")
                    .arg(incoming.size());
    }
    // Runs in all three cases, so the restore or transfer gets its closing entry even when no log
    // rows were taken over.
    c.exec("SELECT lr_log_bulk_end($1, $2)", {QByteArray(kind), note.toUtf8()});
}

void restore_data_folder(const QString& zip_path, const DataLocation& location, const QString& actor,
                         const Progress& progress)
{
    // The present log, read before the folder is replaced.
    std::vector<PgParams> present;
    if (QFileInfo(location.database_file()).isFile())
        present = read_file_log(location.database_file());
    DataBackup::restore_register(zip_path, location.data_dir(), progress);

    // Opened as the program opens it: a file of an older program gets the log's table.
    Database restored(location.database_file(), default_admin_password());
    // The name is captured by value, and it has to be set before the restore entry is appended
    // below.
    restored.set_log_actor([actor] { return actor; });
    const std::vector<PgParams> brought = read_file_log(location.database_file());
    QString note = QFileInfo(zip_path).fileName();
    // An archive with the first 80 of 100 present entries gets all 100 written back. At equal
    // length the logs are identical and nothing is written. An archive without entries also lands
    // here.
    if (starts(keys_of(brought), keys_of(present))) {
        if (brought.size() < present.size())
            restored.replace_change_log(records_of(present));
    } else if (!starts(keys_of(present), keys_of(brought))) {
        // Reached only when the logs diverge. If the present log is the beginning of the
        // archive's, or is empty, the archive's stands without a remark.
        note += QStringLiteral(" (Das bisherige Änderungsprotokoll mit %1 Einträgen passt nicht zu dieser Sicherung; "
                               "es gilt das der Sicherung.)")
                    .arg(present.size());
    }
    // Appended last so that it follows the log finally chosen; replacing the log afterwards would
    // discard it.
    restored.append_log_event(QStringLiteral("restore"), std::nullopt, note);
}

#pragma once

#include "common/DataLocation.h"
#include "common/Progress.h"
#include "db/PgConnection.h"

#include <QString>
#include <vector>

namespace SQLite {
class Database;
}

// The change log travelling with the register: out of an app.db, onto a
// server by a restore or a transfer, and kept across a local restore. The log
// is never dropped for a copy of itself: where the incoming log is the start
// of the present one, the present one stays.

// The entries of an SQLite register file in chain order, each as its
// columns' bytes in the order of change_log_table(); none without the table.
std::vector<PgParams> read_change_log(SQLite::Database& db);

// On a server, inside the transaction of a restore or transfer, before it
// touches any row: the rows it writes are not logged one by one. False on a
// server whose schema has no change log yet (nothing is logged there).
bool begin_server_bulk(PgConnection& c);
// Then, after its rows: the entries `incoming` brought along that continue
// the server's log are added with their own hashes, and the transaction's
// own entry (`kind`: "restore" or "transfer") ends it with `note`, to which
// a remark is added where the incoming log did not fit.
void finish_server_bulk(PgConnection& c, const std::vector<PgParams>& incoming, const char* kind, QString note);

// The local restore of a data folder from a ZIP archive (DataBackup's), with
// the log kept: the present log stays where the archive's is a start of it,
// the archive's is taken where the present one was empty or does not fit
// (the restore entry says so). Then one "restore" entry by `actor`, noting
// the archive's file name.
void restore_data_folder(const QString& zip_path, const DataLocation& location, const QString& actor,
                         const Progress& progress = {});

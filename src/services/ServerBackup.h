#pragma once

#include "common/Progress.h"

#include <QString>

class PgDatabase;

// Backup and restore of a register kept on a PostgreSQL server, in the
// archive layout of the data folder: "app.db" (an SQLite database as the
// local program makes it) and the documents below "suppliers/". An archive of
// either kind restores on either side.
class ServerBackup {
public:
    // Reads the register in one snapshot; every document streams from its
    // large object into the archive. `progress` counts document bytes; a stop
    // leaves the target as it was.
    static void backup(PgDatabase& db, const QString& zip_path, const Progress& progress = {});
    // Checks the archive as the local restore does, then replaces the four
    // tables and the documents in one transaction: a failure, a stop or a lost
    // connection leaves the old register as it was. Other programs are notified.
    static void restore(PgDatabase& db, const QString& zip_path, const Progress& progress = {});
};

#pragma once

#include "common/Progress.h"

#include <QString>

class PgConnection;
class PgDatabase;

// Backup and restore of a register kept on a PostgreSQL server, in the
// archive layout of the data folder: "app.db" (an SQLite database as the
// local program makes it) and the documents below "suppliers/". An archive of
// either kind restores on either side.
class ServerBackup {
public:
    // Documents up to this size are read many to a round trip, in batches of
    // at most these bytes and documents; larger ones are read in pieces, so
    // that no large document is ever whole in memory.
    static constexpr qint64 kSmallDocument = 256 * 1024;
    static constexpr qint64 kBatchBytes = 4 << 20;
    static constexpr int kBatchDocuments = 512;

    // Reads the register in one snapshot; every document streams from its
    // large object into the archive. `progress` counts document bytes; a stop
    // leaves the target as it was.
    static void backup(PgDatabase& db, const QString& zip_path, const Progress& progress = {});
    // Checks the archive as the local restore does, then replaces the four
    // tables and the documents in one transaction: a failure, a stop or a lost
    // connection leaves the old register as it was. Other programs are notified.
    // Refused with the reason, leaving the server as it was: an archive
    // without an admin account that can sign in, a text holding a NUL, a file
    // record naming a document outside the archive ("server:<oid>/…") or the
    // same entry as another record, an entry whose bytes differ in number from
    // its header. A record whose document the archive lacks stays without one
    // (its path "fehlt:<filename>" names no document), as in the backup.
    static void restore(PgDatabase& db, const QString& zip_path, const Progress& progress = {});
    // The restore's first step inside its transaction: removes the present
    // file records but leaves their documents, each to go once afterwards.
    static void remove_old_documents(PgConnection& c);
    // After the commit: removes every document of the register that no
    // record names, in short transactions.
    static void sweep_unused_documents(PgConnection& c);
};

/*
 * Copies a local SQLite register with its documents into a PostgreSQL database inside one
 * transaction. read_local first loads all rows into memory from one snapshot; transfer_to_server
 * then connects, locks the tables, refuses a database that already holds records and inserts
 * accounts, suppliers, contacts and files in that order. For each file record copy_document writes
 * the bytes into a large object, whose oid takes the place of the local path. The id counters and
 * the change log follow, and the commit comes last, so an error on the way gives up the whole
 * copy.
 */
#include "services/ServerTransfer.h"

#include "common/AppError.h"
#include "db/PgDatabase.h"
#include "db/PgLargeObject.h"
#include "services/ChangeLogCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "db/LibPq.h"
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <vector>

namespace {

const RegisterTable& kUsers = register_table("users");
const RegisterTable& kSuppliers = register_table("suppliers");
const RegisterTable& kContacts = register_table("contacts");
// The path (column 4 from 0) is replaced by the large object's.
const RegisterTable& kFiles = register_table("files");

// Positions in a row as select_all delivers it. The same row goes to the table's insert statement,
// so both must list the columns in the same order; a column added before these shifts them, as
// well as the 0 (id) and 3 (file name) used further down.
constexpr int kPathColumn = 4;
constexpr int kSizeColumn = 8;

using Row = PgParams;

std::vector<Row> read_rows(SQLite::Database& db, const RegisterTable& table)
{
    std::vector<Row> rows;
    SQLite::Statement st(db, table.select_all().toStdString());
    while (st.executeStep()) {
        Row row;
        for (int c = 0; c < st.getColumnCount(); ++c) {
            const SQLite::Column column = st.getColumn(c);
            // Each value is taken as bytes whatever its SQLite type; SQLite turns a number into
            // its text for this, so 42 arrives as "42". NULL has to stay nullopt, or it would
            // reach the server as an empty text.
            if (column.isNull())
                row.push_back(std::nullopt);
            else
                row.push_back(QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes()));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The highest id the folder's database ever gave out, deleted rows included.
qint64 last_local_id(SQLite::Database& db, const char* table)
{
    SQLite::Statement st(db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
    st.bind(1, table);
    // SQLite keeps a row in sqlite_sequence only for an AUTOINCREMENT table that has had an
    // insert, so no row means that no id was given out: 0.
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

// What the transfer needs from the folder's database, held in memory so that the SQLite connection
// is closed before the server is contacted. Documents are not in here; their bytes are read one
// file at a time later.
struct LocalRegister {
    std::vector<Row> users, suppliers, contacts, files;
    std::vector<Row> change_log;
    // In the order users, suppliers, contacts, files. The table arrays in read_local and
    // transfer_to_server follow the same order, and a change in one needs the others changed too.
    qint64 last_ids[4] = {0, 0, 0, 0};
};

LocalRegister read_local(const DataLocation& location)
{
    const QString path = location.database_file();
    // Checked before SQLite opens the path, so that a missing database is reported with its path.
    if (!QFileInfo(path).isFile())
        throw AppError(QStringLiteral("Datenbank nicht gefunden: %1").arg(QDir::toNativeSeparators(path)));
    try {
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        // One snapshot, even while the window writes meanwhile.
        SQLite::Transaction snapshot(db);
        // The snapshot transaction only reads and is never committed; its destructor rolls it
        // back, which loses nothing.
        LocalRegister local;
        local.users = read_rows(db, kUsers);
        local.suppliers = read_rows(db, kSuppliers);
        local.contacts = read_rows(db, kContacts);
        local.files = read_rows(db, kFiles);
        local.change_log = read_change_log(db);
        const RegisterTable* tables[] = {&kUsers, &kSuppliers, &kContacts, &kFiles};
        for (int i = 0; i < 4; ++i)
            local.last_ids[i] = last_local_id(db, tables[i]->name);
        return local;
    } catch (const SQLite::Exception& e) {
        // Turned into AppError, the type the rest of the transfer throws, so that callers need not
        // know SQLite's exceptions.
        throw AppError(QString::fromUtf8(e.what()));
    }
}

qint64 count(PgConnection& c, const char* sql)
{
    // A query without a value counts as 0.
    return c.scalar(sql).value_or(QStringLiteral("0")).toLongLong();
}

// Writes the document into a new large object; gives its oid.
Oid copy_document(PgConnection& c, const QString& path, qint64& done, qint64 total, const Progress& progress)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Dokument kann nicht gelesen werden: %1 (%2)")
                           .arg(QDir::toNativeSeparators(path), source.errorString()));
    PGconn* conn = c.handle();
    // Large object descriptors are valid only within a transaction, so the caller must have one
    // open on this connection.
    const Oid oid = PgLargeObject::create(c);
    const int fd = libpq().lo_open(conn, oid, INV_WRITE);
    if (fd < 0)
        throw AppError(c.last_error());
    // Left uninitialized because only the n bytes just read are ever written out.
    QByteArray chunk(PgDatabase::kChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(chunk.data(), chunk.size());
        // A read error gives -1 and the end of the file gives 0. Only 0 may end the loop,
        // otherwise a document cut off by an error would pass as complete.
        if (n < 0)
            throw AppError(QDir::toNativeSeparators(path) + QStringLiteral(": ") + source.errorString());
        if (n == 0)
            break;
        // Comparing with n catches a short write as well as the -1 of a failure.
        if (libpq().lo_write(conn, fd, chunk.constData(), static_cast<size_t>(n)) != n)
            throw AppError(c.last_error());
        // done runs on across all documents and is reported after each chunk, so the display also
        // moves within a large file.
        done += n;
        progress.step(done, total);
    }
    // The exceptions above leave the descriptor open; PostgreSQL closes it when the transaction
    // ends.
    if (libpq().lo_close(conn, fd) != 0)
        throw AppError(c.last_error());
    return oid;
}

} // namespace

void transfer_to_server(const DataLocation& location, const QString& conninfo, const QString& password,
                        const Progress& progress)
{
    const LocalRegister local = read_local(location);
    // The total is the sum of the current file sizes, not of the recorded ones. A missing file
    // adds 0 here and is reported when its turn comes in the loop below.
    qint64 total = 0;
    for (const Row& file : local.files)
        total += QFileInfo(QString::fromUtf8(file[kPathColumn].value_or(QByteArray()))).size();
    progress.step(0, total);

    // Creates the tables where they are missing.
    PgDatabase server(conninfo, password);
    PgConnection& c = server.connection();
    PgTransaction t(c);
    // Nobody else writes until the copy is committed or undone.
    c.exec("LOCK TABLE suppliers, contacts, files, users IN EXCLUSIVE MODE");
    // Counted after the lock is held, so no other connection can add a record between this check
    // and the inserts. Accounts are left out of the check because they are replaced anyway.
    const qint64 suppliers = count(c, "SELECT COUNT(*) FROM suppliers");
    const qint64 files = count(c, "SELECT COUNT(*) FROM files");
    const qint64 contacts = count(c, "SELECT COUNT(*) FROM contacts");
    if (suppliers > 0 || files > 0 || contacts > 0)
        throw AppError(QStringLiteral("Die Datenbank auf dem Server ist nicht leer (%1 Lieferanten, %2 Dateien). "
                                      "Übertragen wird nur in eine leere Datenbank; auf dem Server wurde nichts "
                                      "geändert.")
                           .arg(suppliers)
                           .arg(files));

    // The copy is no change of anyone's: its rows are not logged one by one.
    const bool logged = begin_server_bulk(c);
    // Binds each row as it was read, ids included; the statement text is built once per table.
    const auto insert = [&c](const RegisterTable& table, const std::vector<Row>& rows) {
        const QByteArray sql = table.insert(SqlDialect::postgres()).toUtf8();
        for (const Row& row : rows)
            c.exec(sql.constData(), row);
    };
    // The folder's accounts bring their own ids, which could collide with those of accounts
    // already on the server.
    c.exec("DELETE FROM users");
    insert(kUsers, local.users);
    insert(kSuppliers, local.suppliers);
    insert(kContacts, local.contacts);
    qint64 done = 0;
    const QByteArray insert_file = kFiles.insert(SqlDialect::postgres()).toUtf8();
    // Each row is a copy, because local is const and the path, and perhaps the size, are replaced
    // before the insert.
    for (Row row : local.files) {
        const QString path = QString::fromUtf8(row[kPathColumn].value_or(QByteArray()));
        if (!QFileInfo(path).isFile())
            throw AppError(QStringLiteral("Dokument fehlt: %1").arg(QDir::toNativeSeparators(path)));
        const qint64 before = done;
        const Oid oid = copy_document(c, path, done, total, progress);
        // The file name becomes the end of the new path, with "dokument" where none is recorded:
        // oid 16412 and "a.pdf" give "server:16412/a.pdf".
        const QByteArray filename = row[3].value_or(QByteArray("dokument"));
        row[kPathColumn] = QByteArray("server:") + QByteArray::number(oid) + '/' + filename;
        // A recorded size stays as it is. A NULL is filled with the bytes just copied: done at
        // 5000 after 3000 before gives 2000.
        if (!row[kSizeColumn])
            row[kSizeColumn] = QByteArray::number(done - before);
        c.exec(insert_file.constData(), row);
    }

    // New records continue after the highest id either side has given out.
    // The server's rows are the local ones now: their highest id is known
    // here, and no group may read the accounts to ask.
    const RegisterTable* tables[] = {&kUsers, &kSuppliers, &kContacts, &kFiles};
    const std::vector<Row>* rows[] = {&local.users, &local.suppliers, &local.contacts, &local.files};
    for (int i = 0; i < 4; ++i) {
        // The larger of SQLite's counter and the highest id in the rows counts. With a counter of
        // 12 and rows up to 9, setval gets 13, and false makes 13 itself the next id. An empty
        // table without a counter gets 1; a plain 0 would lie below a sequence's default minimum.
        qint64 last = local.last_ids[i];
        for (const Row& row : *rows[i])
            last = std::max(last, row[0].value_or(QByteArray()).toLongLong());
        // The table names are the register's constants, never input.
        const QByteArray sql =
            QByteArray("SELECT setval(pg_get_serial_sequence('") + tables[i]->name + "', 'id'), $1::bigint + 1, false)";
        c.exec(sql.constData(), {pg_int(last)});
    }
    // The folder's log goes along and continues on the server.
    if (logged)
        finish_server_bulk(c, local.change_log, "transfer",
                           QStringLiteral("Übertragen aus dem Datenordner %1")
                               .arg(QDir::toNativeSeparators(QFileInfo(location.data_dir()).absoluteFilePath())));
    // Reported as full once more, because files may have changed in size since the total was
    // summed up.
    progress.step(total, total);
    progress.commit();
    t.commit();
}

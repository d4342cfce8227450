// Times the program on a PostgreSQL server and prints a Markdown section:
//   lr_bench_server [--quick] [--load-only] [--backup-only] [--tier M|L|XL] WORK_DIR
//   (--backup-only: just the backup and restore rows; --tier: just that tier)
// The server comes from libpq's environment (scripts/bench runs this inside
// pg_virtualenv); its databases lr_bench_* are dropped and made anew.
//   - tiers M and L copied onto the server: render and keystroke of the busiest supplier
//   - tier XL (ten times L) made on the server: the same rows against L's, not with --quick
//   - backup of each tier against pg_dump -Fc, restore of it against pg_restore
//   - upload of a 50 MiB file against psql's \lo_import of the same file
//   - 20 workstations for 60 s: renders, notes autosaves and small uploads,
//     with every successful save checked afterwards: none lost, none overwritten unseen
#include "BenchServerAdmin.h"
#include "BenchTable.h"
#include "DocumentSearchBench.h"
#include "Generator.h"

#include "config.h"

#include "common/TextFold.h"

#include "common/SaveConflict.h"
#include "db/PgDatabase.h"
#include "services/DocumentIndex.h"
#include "services/SupplierService.h"
#include "ui/AppStyle.h"
#include "ui/DocumentIndexer.h"
#include "ui/DocumentSearchPane.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace bench;

namespace {

// The macro must expand to a string literal, because QStringLiteral builds the string while
// compiling. The same value serves the login on the server and the account row that tier_on_server
// writes, so both follow one setting.
const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);

// Set before main runs, so the times that progress prints count from the start of the process.
Clock::time_point g_start = Clock::now();

// Goes to stderr, because stdout carries the Markdown that the caller collects; a progress line
// there would end up in the report.
void progress(const QString& text)
{
    std::fprintf(stderr, "[%6.1f s] %s\n", ms_since(g_start) / 1000, qUtf8Printable(text));
    std::fflush(stderr);
}

// Names only the database. libpq takes host, port, user and password from its environment
// variables. The name goes in unquoted, so it must hold no blanks or quotes; the callers pass
// lr_bench_ names.
QString conninfo_for(const QString& database)
{
    return QStringLiteral("dbname=") + database;
}

// A new empty database of that name; the maintenance database of the environment makes it.
void recreate_database(const QString& name)
{
    // With an empty conninfo libpq takes everything from the environment. The two statements go
    // out one by one, since PostgreSQL refuses DROP DATABASE and CREATE DATABASE inside a
    // transaction block. FORCE ends sessions still open on the old database, which would otherwise
    // block the drop. The name is an unquoted identifier that the server folds to lower case, so
    // it has to be in lower case already to match the conninfo.
    PgConnection admin(QString{});
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name).toUtf8().constData());
    admin.exec(QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData());
}

// COPY's text format: backslash, tab and line breaks escaped.
QByteArray copy_escape(const QByteArray& text)
{
    // Works byte by byte on UTF-8: the four escaped characters are ASCII, and their bytes never
    // occur inside a longer sequence. A tab between a and b becomes the four bytes a, backslash,
    // t, b.
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Without this a text that really consists of a backslash and an N would arrive as NULL,
        // and one with a backslash and a t as a tab.
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// \N for NULL.
QByteArray copy_field(const SQLite::Column& column)
{
    // The NULL mark must bypass copy_escape, which would double its backslash and turn it into
    // ordinary text. An empty string stays an empty field, which COPY's text format keeps apart
    // from NULL. Numbers come out right too, since SQLite hands over any column as text.
    return column.isNull() ? QByteArray("\\N") : copy_escape(QByteArray(column.getText()));
}

// Rows into a table with COPY ... FROM STDIN, sent a MiB at a time.
class CopyIn {
public:
    // Once the constructor returns, the connection is in COPY mode and takes nothing but row data
    // until finish() has run, so no other statement may use it meanwhile. The table and column
    // text goes into the statement as it stands. The raw handle stays the property of the
    // PgConnection, which must outlive this object.
    CopyIn(PgConnection& to, const QByteArray& table_and_columns) : to_(to), c_(to.handle())
    {
        const QByteArray sql = "COPY " + table_and_columns + " FROM STDIN";
        PGresult* r = PQexec(c_, sql.constData());
        const bool started = PQresultStatus(r) == PGRES_COPY_IN;
        // The status is read first, because the result must not be touched after PQclear. It is
        // freed before the throw so that the error path does not leak it; the message comes from
        // the connection.
        PQclear(r);
        if (!started)
            throw AppError(to_.last_error());
    }
    // A copy would hold the same buffered rows and send them a second time over the same
    // connection.
    CopyIn(const CopyIn&) = delete;
    CopyIn& operator=(const CopyIn&) = delete;

    // One field, escaped already; `last` ends the row.
    void field(const QByteArray& escaped, bool last)
    {
        buffer_ += escaped;
        // The separator follows the field: a tab while the row goes on, a line break after its
        // last field. A caller that forgets to pass true for the last field runs two rows
        // together, and the server rejects the line.
        buffer_ += last ? '\n' : '\t';
        // Checked only at the end of a row, so the buffer may pass 1 MiB (1 << 20 = 1048576 bytes)
        // by up to one row.
        if (last && buffer_.size() > (1 << 20))
            flush();
    }

    // Has to be called after the last row: it sends what is still buffered, ends the COPY and
    // learns whether the server took the rows. Errors such as a malformed value or a violated
    // constraint may show up only here, not in field().
    void finish()
    {
        flush();
        if (PQputCopyEnd(c_, nullptr) != 1)
            throw AppError(to_.last_error());
        // PQputCopyEnd only hands over the end mark; the outcome of the COPY is in the result that
        // follows it.
        PGresult* r = PQgetResult(c_);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        // libpq accepts no new command until PQgetResult has returned null, so the rest is drained
        // even when the COPY failed.
        while ((r = PQgetResult(c_)))
            PQclear(r);
        if (!ok)
            throw AppError(to_.last_error());
    }

private:
    void flush()
    {
        // Copy data is a plain byte stream to libpq, so the size of each piece is free. For an
        // empty table finish() comes here with an empty buffer, which sends no row.
        if (PQputCopyData(c_, buffer_.constData(), buffer_.size()) != 1)
            throw AppError(to_.last_error());
        buffer_.clear();
    }

    PgConnection& to_;
    PGconn* c_;
    QByteArray buffer_;
};

// Copies a table's rows, ids included, from the tier's SQLite file to the
// server. With `documents`, the n-th row names the n-th of these large objects
// the way an upload does (files only).
void copy_table(SQLite::Database& from, PgConnection& to, const char* table, const char* column_names,
                const std::vector<quint32>* documents = nullptr)
{
    // One list of names, split by blanks, drives both sides: "id name" becomes "id, name" in the
    // COPY and in the SELECT, so value and column cannot get out of step. A name that is a keyword
    // in PostgreSQL, such as user, carries its double quotes in the list; SQLite reads these as an
    // identifier as well.
    const QList<QByteArray> columns = QByteArray(column_names).split(' ');
    const QByteArray list = QByteArray(column_names).replace(' ', ", ");
    CopyIn copy(to, QByteArray(table) + " (" + list + ")");
    // The order by id fixes which row is the n-th, and with it which document it gets.
    const QByteArray select = QByteArray("SELECT ") + list + " FROM " + table + " ORDER BY id";
    SQLite::Statement rows(from, select.toStdString());
    // These are -1 for tables without such a column. That does no harm, as they are compared only
    // when documents are given, which is the case for files alone.
    const int path = columns.indexOf("path");
    const int filename = columns.indexOf("filename");
    const int size = columns.indexOf("size_bytes");
    size_t row = 0;
    while (rows.executeStep()) {
        for (int i = 0; i < columns.size(); ++i) {
            const bool last = i + 1 == columns.size();
            // For document 16500 and the filename a.pdf the path becomes server:16500/a.pdf. The
            // path from SQLite is dropped. at() throws when there are more rows than documents, so
            // the list needs at least one number per row.
            if (documents && i == path)
                copy.field("server:" + QByteArray::number(documents->at(row)) + '/' +
                               copy_escape(QByteArray(rows.getColumn(filename).getText())),
                           last);
            else if (documents && i == size)
                copy.field("2048", last);
            else
                copy.field(copy_field(rows.getColumn(i)), last);
        }
        // Counts every row, as it is also the index into the documents.
        ++row;
    }
    copy.finish();
    // COPY with given ids does not move the sequence behind the id column. Without this the next
    // insert by the program would start at an id already taken. With a highest id of 500 the next
    // one is 501. For an empty table max(id) is NULL, and setval then leaves the sequence alone.
    to.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), (SELECT max(id) FROM %1))")
                .arg(QLatin1String(table))
                .toUtf8()
                .constData());
}

// Documents of 2 KiB each, made as the register makes them (so that its
// people may read them), on two connections at once. Returns their numbers.
std::vector<quint32> make_documents(const QString& database, int count)
{
    // The two threads take turns at batches of 50000. For 120000 documents part 0 makes 50000 from
    // 0 and the last 20000 from 100000, part 1 makes 50000 from 50000. Up to 50000 documents part
    // 0 does all the work.
    constexpr int kBatch = 50000;
    // Each thread writes only to its own element of these arrays, so no lock is needed; they are
    // read after both joins.
    std::vector<quint32> made[2];
    std::string failed[2];
    std::vector<std::thread> threads;
    for (int part = 0; part < 2; ++part)
        threads.emplace_back([&, part] {
            try {
                PgConnection c(conninfo_for(database));
                // The subquery creates one document per generated row and lo_put fills it. md5
                // gives 32 hex digits, repeated 64 times that is 2048 bytes, the size copy_table
                // writes into the record. The text comes from the document's own number, so the
                // contents differ from each other.
                for (int first = part * kBatch; first < count; first += 2 * kBatch)
                    for (const Record& row :
                         c.query("SELECT n.d FROM (SELECT lr_document_create() AS d FROM generate_series(1, $1::int))"
                                 " AS n, LATERAL lo_put(n.d, 0, convert_to(repeat(md5(n.d::text), 64), 'UTF8')) AS w",
                                 {pg_int(std::min(kBatch, count - first))}))
                        made[part].push_back(row.text_or_empty(QStringLiteral("d")).toUInt());
            } catch (const std::exception& e) {
                // An exception that left the thread's function would end the whole process, so its
                // text is kept and thrown again after the joins.
                failed[part] = e.what();
            }
        });
    // Both are joined before any error is thrown: destroying a std::thread that is still joinable
    // terminates the program.
    for (std::thread& t : threads)
        t.join();
    for (const std::string& message : failed)
        if (!message.empty())
            throw AppError(QString::fromStdString(message));
    // The numbers of part 1 follow those of part 0, so the list is not in the order of creation.
    // The callers need only that each number occurs once.
    made[0].insert(made[0].end(), made[1].begin(), made[1].end());
    return made[0];
}

// The tier's register on a database of its own, made the way the program
// makes it. With `documents_ms`, every file record gets a document first and
// names it from the start; the time that took lands there.
QString tier_on_server(const TierData& t, double* documents_ms = nullptr)
{
    // In lower case because recreate_database uses it as an unquoted identifier; tier M gives
    // lr_bench_m, a name the upload part of main spells out again.
    const QString name = QStringLiteral("lr_bench_%1").arg(tier_name(t.tier).toLower());
    recreate_database(name);
    // Opening the empty database as a PgDatabase puts the register's tables there; everything
    // below writes into them.
    PgDatabase schema(conninfo_for(name));
    std::vector<quint32> documents;
    // The documents come before the file records so that each path is right when its row is first
    // written. Adding them later would mean updating each row of the largest tier. t.files has to
    // match the number of rows in the SQLite file.
    if (documents_ms)
        *documents_ms = time_ms([&] { documents = make_documents(name, t.files); });
    // The program adds no account on a server; the workstations log in as the local admin.
    schema.connection().exec("INSERT INTO users (username, password_hash, role)"
                             " VALUES ('admin', encode(sha256(convert_to($1, 'UTF8')), 'hex'), 'admin')",
                             {kAdminPassword.toUtf8()});
    SQLite::Database from(QFile::encodeName(t.work_dir + QStringLiteral("/data/app.db")).toStdString());
    // Suppliers first, since the rows of the other two tables refer to them by supplier_id.
    copy_table(from, schema.connection(), "suppliers",
               "id name nummer adresse stadt land steuernr website notizen zahlungskonditionen lieferung created_at");
    copy_table(from, schema.connection(), "contacts", "id supplier_id name telefon email rolle notizen created_at");
    copy_table(from, schema.connection(), "files",
               "id supplier_id typ filename path hochgeladen_am gueltig_ab mimetype size_bytes \"user\" label",
               documents_ms ? &documents : nullptr);
    // Freshly copied tables have no planner statistics until autovacuum gets to them. Doing it now
    // keeps query plans from changing in the middle of the measurements.
    schema.connection().exec("ANALYZE");
    return name;
}

// Every file record's text into the server's search index at once, as the
// workstations' indexers would leave it: COPY with the trigram index made
// afterwards, as pg_restore does.
void fill_texts_by_copy(const QString& database, DocumentSearchSamples& samples)
{
    // Started before the connection is made, so fill_ms covers connecting, the index build and the
    // final ANALYZE.
    const Clock::time_point start = Clock::now();
    PgConnection c(conninfo_for(database));
    std::vector<qint64> ids;
    // The ids are read in full beforehand, because the connection can run no query while the COPY
    // below is open.
    for (const Record& row : c.query("SELECT id FROM files ORDER BY id"))
        ids.push_back(row.id());
    // A fixed seed, so a repeated run over the same ids draws the same random numbers.
    std::mt19937 rng(4711);
    // Gives the build of the trigram index more memory. It holds for this session only, which ends
    // with the function.
    c.exec("SET maintenance_work_mem = '512MB'");
    PgTransaction t(c);
    // Filling an indexed table would update the GIN index row by row; building it once from the
    // finished table is much cheaper. Drop, rows and new index share one transaction, so after a
    // failure the old index is still there.
    c.exec("DROP INDEX IF EXISTS document_texts_folded_trgm");
    {
        CopyIn copy(c, "document_texts (file_id, content, folded)");
        for (const qint64 id : ids) {
            // The same text goes in twice: as it is in content, and folded in folded, the column
            // that the index covers. Both must come from the one string drawn here, since another
            // call would move the random generator on.
            const QString text = document_text_for(int(id), rng);
            samples.text_chars += text.size();
            copy.field(QByteArray::number(id), false);
            copy.field(copy_escape(text.toUtf8()), false);
            copy.field(copy_escape(fold_for_search(text).toUtf8()), true);
        }
        // Must come before CREATE INDEX, which the connection would refuse while the COPY is still
        // open.
        copy.finish();
    }
    c.exec("CREATE INDEX document_texts_folded_trgm ON document_texts USING gin (folded gin_trgm_ops)");
    // Notes which version of the folding made the folded column. Written in the same transaction
    // as the rows, so the mark and the texts become visible together.
    c.exec("INSERT INTO document_texts_meta (key, value) VALUES ('fold', $1)"
           " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
           {QByteArray(kFoldVersion)});
    t.commit();
    c.exec("ANALYZE document_texts");
    samples.documents = int(ids.size());
    samples.fill_ms = ms_since(start);
}

// A working folder whose settings file names the server database.
QString server_folder(const QString& work, const QString& database)
{
    // For lr_bench_m this is WORK_DIR/window-lr_bench_m. A MainWindow finds its settings through
    // the current directory, so the callers switch to this folder before they construct one.
    const QString folder = work + QStringLiteral("/window-") + database;
    QDir().mkpath(folder + QStringLiteral("/data"));
    QSaveFile settings(folder + QStringLiteral("/data/settings.json"));
    settings.open(QIODevice::WriteOnly);
    // The conninfo goes into the JSON without escaping, so it must hold no quote or backslash.
    settings.write("{\"server\": \"" + conninfo_for(database).toUtf8() + "\"}\n");
    settings.commit();
    return folder;
}

// Lets the window finish what an action set off. Timed steps include it, so their figures cover
// the queued work and the repaint and not just the call.
void settle()
{
    // processEvents alone does not deliver deleteLater requests made outside a running event loop.
    // Without this line replaced widgets would pile up over the repetitions and slow down the
    // later ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Selects through the list, as a click would, by the id kept in each item's user data. An id that
// the list does not show at the moment leaves the selection as it is, so a search text has to be
// cleared beforehand.
void select_supplier(MainWindow& w, qint64 id)
{
    for (int i = 0; i < w.supplier_list->count(); ++i)
        if (w.supplier_list->item(i)->data(Qt::UserRole).toLongLong() == id)
            w.supplier_list->setCurrentRow(i);
}

// Runs the event loop until the window's search indexer has nothing left to
// do: an indexer at work takes a core and the connection's server process.
double wait_for_indexer(MainWindow& w)
{
    // Returns the milliseconds until the indexer was idle. A window without an indexer returns
    // after a single round of events. Otherwise it must be neither held back nor busy, and ready
    // as well, since an indexer that has not started yet is not busy either.
    const Clock::time_point start = Clock::now();
    for (;;) {
        settle();
        const DocumentIndexer* indexer = w.document_search_pane->indexer();
        if (!indexer || (!w.document_search_pane->indexer_held() && !indexer->busy() && indexer->is_ready()))
            return ms_since(start);
        // 15 * 60 * 1000 ms are 15 minutes. The limit keeps an indexer that never gets ready from
        // hanging the whole run.
        if (ms_since(start) > 15 * 60 * 1000)
            throw AppError(QStringLiteral("the search indexer did not finish within 15 minutes"));
        // Leaves the core to the indexer between two looks, at the price that the returned time is
        // only good to some 5 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

QString load_average()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Random bytes cannot be compressed, so no side gains from a compressing store or transfer. The
// fixed seed gives the same file in every run.
void write_random(const QString& path, qint64 bytes)
{
    std::mt19937_64 rng(42);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("cannot write ") + path);
    // 1 << 17 numbers of 8 bytes make a block of 1 MiB.
    std::vector<quint64> block(1 << 17);
    for (qint64 left = bytes; left > 0;) {
        for (quint64& v : block)
            v = rng();
        // Cuts the last block to what is left; the 32 KiB file of the load run is a single write
        // of 32768 bytes out of the first block.
        const qint64 n = std::min<qint64>(left, qint64(block.size() * sizeof(quint64)));
        f.write(reinterpret_cast<const char*>(block.data()), n);
        left -= n;
    }
}

// --- the load run ----------------------------------------------------------------

struct Save {
    QString base; // the notes the workstation showed when it saved
    QString written;
};

// Used in two roles: each workstation fills one of its own without locking, and load_run holds the
// one into which they are merged.
struct LoadResult {
    std::map<QString, std::vector<double>> latency; // by operation
    int conflicts = 0;
    // Counts workstations and not operations: an unexpected exception ends the workstation's loop,
    // so each adds at most one.
    int failures = 0;
    QStringList failure_messages;
    std::map<qint64, std::vector<Save>> saves; // successful saves by supplier
    std::map<qint64, int> uploads;             // successful uploads by supplier
};

// One workstation: its own connection, its own supplier, sometimes the shared one.
void workstation(int number, const QString& conninfo, qint64 own, qint64 shared, const QString& upload_source,
                 Clock::time_point until, LoadResult& out, std::mutex& lock)
{
    // Everything is collected here and merged once at the end, so that waiting for the lock never
    // gets into a measured time.
    LoadResult mine;
    try {
        // Made inside the thread, so each workstation has a connection to itself; a libpq
        // connection must not be used by two threads at once.
        std::unique_ptr<SupplierService> s = SupplierService::on_server(conninfo);
        if (!login_bench_admin(*s, conninfo, kAdminPassword))
            throw AppError(QStringLiteral("login failed"));
        // A seed of its own per workstation: each repeats its sequence of choices from run to run,
        // yet no two do the same. How far each gets still depends on the clock.
        std::mt19937 rng(quint32(1000 + number));
        std::uniform_real_distribution<double> dice(0, 1);
        // What this workstation's window shows of each supplier's notes.
        QHash<qint64, QString> shown;
        // Loads the supplier as the window would and remembers the notes it got. That text becomes
        // the base of the next save, so each read of a supplier here has to go through this
        // function. The supplier must exist, as its record is used without a check.
        const auto render = [&](qint64 id) {
            const double ms = time_ms([&] {
                const SupplierDetail d = s->get_supplier_detail(id);
                shown.insert(id, d.supplier->text_or_empty(QStringLiteral("notizen")));
            });
            mine.latency[QStringLiteral("render")].push_back(ms);
        };
        // Both are loaded before the loop, so that a save always has a known base, even when it is
        // the first operation. These two renders count in the latency rows as well.
        render(own);
        render(shared);
        int n = 0;
        while (Clock::now() < until) {
            // The first draw picks the operation: below 0.5 a render, from there to 0.85 a save,
            // above it an upload. The second, independent draw picks the supplier; uploads ignore
            // it and always go to the workstation's own.
            const double roll = dice(rng);
            const qint64 id = dice(rng) < 0.85 ? own : shared;
            if (roll < 0.5) {
                render(id);
            } else if (roll < 0.85) {
                // Each text must be unique in the whole run, for check_chain tells saves apart by
                // their text alone. Number and counter see to that, as in "Arbeitsplatz 3, Stand
                // 7". The counter also moves on for a refused save, so its text is not used again.
                const QString text = QStringLiteral("Arbeitsplatz %1, Stand %2").arg(number).arg(++n);
                const Clock::time_point start = Clock::now();
                try {
                    s->update_supplier_details(id, text, QString(), QString());
                    mine.latency[QStringLiteral("autosave")].push_back(ms_since(start));
                    // The base is read before the next line replaces it with the new text. In the
                    // other order every save would appear to be based on itself.
                    mine.saves[id].push_back({shown.value(id), text});
                    shown.insert(id, text);
                } catch (const SaveConflict&) {
                    // Refused saves get a latency row of their own, so they do not shift the
                    // figures of the successful ones. They are not added to saves, as they must
                    // leave no trace on the server.
                    mine.latency[QStringLiteral("autosave (conflict)")].push_back(ms_since(start));
                    ++mine.conflicts;
                    // The user selects the supplier again and sees the other's text.
                    render(id);
                }
            } else {
                // The count goes up only after the call has returned, so an upload that throws is
                // not expected on the server later.
                const double ms = time_ms([&] {
                    s->upload_file(own, QStringLiteral("allgemein"), upload_source, {}, QStringLiteral("admin"),
                                   QStringLiteral("Last"));
                });
                mine.latency[QStringLiteral("upload 32 KiB")].push_back(ms);
                ++mine.uploads[own];
            }
        }
    } catch (const std::exception& e) {
        // Ends this workstation only. What it saved before is still merged below, so the check
        // against the server covers it.
        ++mine.failures;
        mine.failure_messages << QString::fromUtf8(e.what());
    }
    const std::lock_guard<std::mutex> guard(lock);
    for (auto& [op, samples] : mine.latency)
        out.latency[op].insert(out.latency[op].end(), samples.begin(), samples.end());
    // Saves to the shared supplier arrive grouped by workstation, in the order in which these
    // finish and not in that of the saves. check_chain therefore does not rely on their order.
    for (auto& [id, saves] : mine.saves)
        out.saves[id].insert(out.saves[id].end(), saves.begin(), saves.end());
    for (auto& [id, count] : mine.uploads)
        out.uploads[id] += count;
    out.conflicts += mine.conflicts;
    out.failures += mine.failures;
    out.failure_messages += mine.failure_messages;
}

// The successful saves of one supplier must form one chain from the first
// notes to the stored ones, each based on the one before: a save whose base
// another save already replaced would have overwritten that save unseen, and a
// save outside the chain is lost. Returns the problems found.
QStringList check_chain(const QString& initial, const QString& stored, const std::vector<Save>& saves)
{
    // With the first notes A and the saves B to C and A to B, in any order, the walk goes A, B, C:
    // two steps for two saves, and C must be what is stored. Without any save the stored notes
    // have to equal the first ones.
    QStringList problems;
    QHash<QString, QString> next; // base -> written
    for (const Save& save : saves) {
        // Two saves on one base mean that the second did not notice the first. The map keeps only
        // the later entry, so the other save is also missing from the walk and is reported again
        // as off the chain.
        if (next.contains(save.base))
            problems << QStringLiteral("two saves on \"%1\": \"%2\" and \"%3\"")
                            .arg(save.base, next.value(save.base), save.written);
        next.insert(save.base, save.written);
    }
    QString at = initial;
    size_t followed = 0;
    // The bound on the steps ends the walk if the texts should ever lead back to an earlier one.
    while (next.contains(at) && followed <= saves.size()) {
        at = next.value(at);
        ++followed;
    }
    if (followed != saves.size())
        problems << QStringLiteral("%1 of %2 saves off the chain").arg(saves.size() - followed).arg(saves.size());
    // Catches what the chain alone cannot show: a last save that was reported as successful but is
    // not what the server holds.
    if (at != stored)
        problems << QStringLiteral("stored \"%1\", last save \"%2\"").arg(stored, at);
    return problems;
}

// The server-side figures of one tier, kept beyond its round so that the rows of XL can be set
// against those of L. The row lambda in main picks a figure by a pointer to one of these members.
struct ServerFigures {
    Stats startup;
    Stats render;
    Stats typical;
    Stats keystroke;
    Stats search;
};

// Main appends both parts to its own table and notes.
struct LoadReport {
    Table table;
    QStringList notes;
};

// Prepares a new register with one supplier per workstation, runs the threads until a common
// deadline and then compares what they recorded with what the server holds. The database has to be
// new, since the checks take every large object and every file of the workstations' suppliers for
// one of this run's uploads.
LoadReport load_run(const QString& work, int workstations, int seconds)
{
    const QString database = QStringLiteral("lr_bench_load");
    recreate_database(database);
    const QString conninfo = conninfo_for(database);
    std::vector<qint64> own;
    qint64 shared = 0;
    QHash<qint64, QString> initial;
    {
        std::unique_ptr<SupplierService> admin = SupplierService::on_server(conninfo);
        login_bench_admin(*admin, conninfo, kAdminPassword);
        // Taken before the workstations' suppliers are added, so it is none of theirs. It relies
        // on a new register already holding at least one supplier.
        shared = admin->list_suppliers().first().id();
        for (int i = 0; i < workstations; ++i)
            own.push_back(admin->create_supplier(QStringLiteral("Arbeitsplatz %1 GmbH").arg(i, 2, 10, QLatin1Char('0')),
                                                 {}, {}, {}, {}, {}, QStringLiteral("Anfang %1").arg(i)));
        // Read back from the server after all suppliers exist, so the starting point of each
        // chain, the shared supplier's included, is what was really stored.
        for (const SupplierRecord& s : admin->list_suppliers())
            initial.insert(s.id(), s.text_or_empty(QStringLiteral("notizen")));
    }
    const QString source = work + QStringLiteral("/last.pdf");
    write_random(source, 32 << 10);

    LoadResult result;
    std::mutex lock;
    // One deadline for all, set before the threads start, so connecting and logging in use up part
    // of the time. An operation under way at the deadline is still completed.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    const Clock::time_point started = Clock::now();
    // std::thread copies its arguments; std::ref passes the shared result and its lock as
    // references, so they must live until the joins.
    for (int i = 0; i < workstations; ++i)
        threads.emplace_back(workstation, i, conninfo, own[size_t(i)], shared, source, until, std::ref(result),
                             std::ref(lock));
    for (std::thread& t : threads)
        t.join();
    // Taken after the last join, so it also covers the operations that ran past the deadline. The
    // throughput is divided by this and not by the planned seconds.
    const double elapsed_s = ms_since(started) / 1000;

    // What the server holds now, read by a connection of its own.
    PgConnection check(conninfo);
    QStringList problems;
    int saves = 0;
    // Goes over the suppliers on the server and not over the recorded saves, so one that nobody
    // saved to is checked as well: its notes must be unchanged.
    for (const Record& row : check.query("SELECT id, notizen FROM suppliers ORDER BY id")) {
        const auto found = result.saves.find(row.id());
        // Gives the reference below something to bind to for a supplier without saves, so the list
        // of the others is not copied.
        const std::vector<Save> none;
        const std::vector<Save>& list = found == result.saves.end() ? none : found->second;
        saves += int(list.size());
        for (const QString& p :
             check_chain(initial.value(row.id()), row.text_or_empty(QStringLiteral("notizen")), list))
            problems << QStringLiteral("supplier %1: %2").arg(row.id()).arg(p);
    }
    int uploads = 0;
    for (const auto& [id, count] : result.uploads) {
        uploads += count;
        // The workstations' suppliers start without files, so the number stored must equal the
        // number of successful uploads exactly.
        const int stored =
            check.scalar("SELECT count(*) FROM files WHERE supplier_id = $1", {pg_int(id)}).value_or(QString()).toInt();
        if (stored != count)
            problems << QStringLiteral("supplier %1: %2 uploads, %3 stored").arg(id).arg(count).arg(stored);
    }
    // Counts all large objects of the database. One too many would be left over from an upload
    // that failed halfway, one too few a record without its document.
    const int large_objects = check.scalar("SELECT count(*) FROM pg_largeobject_metadata").value_or(QString()).toInt();
    if (large_objects != uploads)
        problems << QStringLiteral("%1 uploads, %2 large objects").arg(uploads).arg(large_objects);

    LoadReport report;
    int operations = 0;
    // The rate is the number of samples over the measured time: 600 samples in 60 s give 10.0/s.
    // Conflicts have a key of their own and so count in the total too.
    for (const auto& [op, samples] : result.latency) {
        operations += int(samples.size());
        const Stats s = stats_of(samples);
        report.table.rows.push_back(
            {QStringLiteral("Load, %1").arg(op), QString::number(s.n), fmt_ms(s.median), fmt_ms(s.p95), QString(),
             QStringLiteral("%1/s").arg(double(s.n) / elapsed_s, 0, 'f', 1), QString(), QString()});
    }
    report.table.rows.push_back({QStringLiteral("Load, all operations of %1 workstations").arg(workstations),
                                 QString::number(operations), QString(), QString(), QString(),
                                 QStringLiteral("%1/s").arg(double(operations) / elapsed_s, 0, 'f', 1), QString(),
                                 QString()});
    // A workstation that broke off fails the verdict even when all chains are in order, because it
    // did not do its share of the load.
    const bool clean = problems.isEmpty() && result.failures == 0;
    report.table.rows.push_back(
        {QStringLiteral("Load, saves lost or overwritten unseen (%1 saves checked, %2 refused as conflicts)")
             .arg(saves)
             .arg(result.conflicts),
         QString::number(saves), QString(), QString(), QString(), QString::number(problems.size()),
         QStringLiteral("0, every conflict reported"), verdict(clean)});
    report.notes << QStringLiteral(
                        "- Load: %1 workstations, each a thread with its own connection and service, for %2 s"
                        " (%3 s measured): half the operations render a supplier (supplier, contacts, file"
                        " records), a third save the notes the way the autosave does (with the conflict"
                        " check), the rest upload a 32 KiB document. 85 % of renders and saves go to the"
                        " workstation's own supplier, 15 % to one shared by all. After a conflict the"
                        " workstation loads the supplier again. The Ratio column of the load rows is the"
                        " throughput.")
                        .arg(workstations)
                        .arg(seconds)
                        .arg(elapsed_s, 0, 'f', 1);
    // Quotes at most five messages, with the problems ahead of the failures; the two counts cover
    // all of them.
    report.notes << QStringLiteral("- Check: each workstation notes every successful save with the text it showed"
                                   " before; per supplier these saves must form one chain from the first notes to the"
                                   " stored ones (no two saves on the same text, none off the chain), and every upload"
                                   " must be stored with one large object. Found: %1 problems, %2 failed"
                                   " workstations%3.")
                        .arg(problems.size())
                        .arg(result.failures)
                        .arg(problems.isEmpty() && result.failure_messages.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (") +
                                       (problems + result.failure_messages).mid(0, 5).join(QStringLiteral("; ")) +
                                       QStringLiteral(")"));
    return report;
}

} // namespace

// Measures tier by tier, then the upload and the load run, and collects rows and notes that are
// printed at the very end, after an error too. Returns 0 on success, 1 when the run broke off and
// 2 for wrong arguments.
int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, which loads the platform plugin. A
    // value from the environment wins, so the windows can be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(make_app_style());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Prompt::start_recording();

    QStringList args = app.arguments().mid(1);
    // Only the busiest supplier's renders, on the window folder of an earlier
    // run whose database still exists: lr_bench_server --render-only FOLDER
    if (args.size() == 2 && args.first() == QLatin1String("--render-only")) {
        try {
            // The window takes its settings from the current directory, so this comes before its
            // construction. The same holds for each QDir::setCurrent below.
            QDir::setCurrent(QDir(args.at(1)).absolutePath());
            MainWindow w;
            w.show();
            settle();
            wait_for_indexer(w);
            // As the generator chooses them: the most file records, and the median of the others.
            PgConnection c(w.register_location.server_uri(), w.register_location.password());
            const QVector<Record> counts = c.query(
                "SELECT s.id, (SELECT count(*) FROM files f WHERE f.supplier_id = s.id) AS n FROM suppliers s"
                " ORDER BY n DESC, s.id");
            if (counts.size() < 2)
                throw AppError(QStringLiteral("a register with at least two suppliers is needed"));
            const qint64 busiest = counts.first().id();
            // The list is sorted by falling count and its first entry is the busiest. With five
            // suppliers of 90, 40, 30, 20 and 10 files the index is 1 + 4 / 2 = 3, the one with
            // 20. With two suppliers it is 1, the other one.
            const qint64 typical = counts.at(1 + (counts.size() - 1) / 2).id();
            std::vector<double> same, switched, fetch;
            for (int rep = 0; rep < 30; ++rep)
                same.push_back(time_ms([&] {
                    w.render_details(busiest);
                    settle();
                }));
            for (int rep = 0; rep < 10; ++rep) {
                // Untimed: showing another supplier first makes the timed render a real change and
                // not a repetition of what is on display.
                w.render_details(typical);
                settle();
                switched.push_back(time_ms([&] {
                    w.render_details(busiest);
                    settle();
                }));
                // The timed render left the busiest supplier as the last one read, so the other is
                // shown once more before the bare query is timed.
                w.render_details(typical);
                settle();
                fetch.push_back(time_ms([&] { w.service->get_supplier_detail(busiest); }));
            }
            Table table;
            table.timed(QStringLiteral("Server: render_details of the busiest supplier"), stats_of(same));
            table.timed(QStringLiteral("Server: render_details of the busiest supplier right after another one"),
                        stats_of(switched), 50.0);
            table.timed(QStringLiteral("Server: get_supplier_detail of the busiest supplier right after another one"),
                        stats_of(fetch));
            QTextStream out(stdout);
            out.setCodec("UTF-8");
            table.print(out);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    bool quick = false;
    bool load_only = false;
    bool backup_only = false;
    QString only_tier;
    // An unknown flag, or --tier without a value, empties the list. The loop then ends and the
    // count check below prints the usage.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString flag = args.takeFirst();
        if (flag == QLatin1String("--quick"))
            quick = true;
        else if (flag == QLatin1String("--load-only"))
            load_only = true;
        else if (flag == QLatin1String("--backup-only"))
            backup_only = true;
        else if (flag == QLatin1String("--tier") && !args.isEmpty())
            only_tier = args.takeFirst();
        else
            args.clear();
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: lr_bench_server [--quick] [--load-only] [--backup-only] [--tier M|L|XL] WORK_DIR | lr_bench_server"
                             " --render-only WINDOW_FOLDER\n");
        return 2;
    }
    const QString work = QDir(args.first()).absolutePath();
    QDir().mkpath(work);
    const int render_reps = quick ? 3 : 30;
    const int startup_reps = quick ? 2 : 10;
    const int switch_reps = quick ? 2 : 10;
    const int search_reps = quick ? 1 : 5;
    const int key_reps = quick ? 1 : 4;
    const int upload_reps = quick ? 1 : 5;
    const int backup_reps = quick ? 1 : 3;
    // 50 << 20 is 52428800 bytes, 50 MiB; a quick run takes a tenth of that.
    const qint64 upload_bytes = (quick ? 5LL : 50LL) << 20;

    Table table;
    QStringList notes;
    int status = 0;
    try {
        // Connects before anything is generated, so a server that cannot be reached ends the run
        // at once and not after minutes of preparation.
        PgConnection probe(QString{});
        const QString version = probe.scalar("SHOW server_version").value_or(QString());
        const QString fsync = probe.scalar("SHOW fsync").value_or(QString());
        const QString sync_commit = probe.scalar("SHOW synchronous_commit").value_or(QString());
        notes << QStringLiteral("- Server: PostgreSQL %1 on this machine (pg_virtualenv, fsync %2, synchronous_commit"
                                " %3), reached over TCP on localhost; the client and the server share the %4 cores.")
                     .arg(version, fsync, sync_commit)
                     .arg(QThread::idealThreadCount());

        if (!load_only) {
            // The server's own figures of each tier, for XL against L.
            std::map<Tier, ServerFigures> figures;
            // The order matters: XL is compared with the figures that L has left behind in this
            // run.
            for (Tier tier : {Tier::M, Tier::L, Tier::XL}) {
                if (!only_tier.isEmpty() && only_tier != tier_name(tier))
                    continue;
                // XL: the server alone, its rows against L's; it takes a quarter of an hour to make.
                const bool server_only = tier == Tier::XL;
                // Naming XL with --tier overrides this and runs it even with --quick or
                // --backup-only.
                if (server_only && only_tier.isEmpty() && (quick || backup_only))
                    continue;
                // In all arrays of two below, index 0 is the server and index 1 the local SQLite
                // register. XL has no local side, so its second entries stay empty and must not be
                // used.
                const int sides = server_only ? 1 : 2;
                TierData t;
                const QString load_at_start = load_average();
                const double made =
                    time_ms([&] { t = generate_tier(tier, QStringLiteral("%1/tier-%2").arg(work, tier_name(tier))); });
                QString database;
                double documents_ms = 0;
                // Only XL gets its documents while it is copied. M and L get theirs after the
                // window figures, just before the backup.
                const double copied =
                    time_ms([&] { database = tier_on_server(t, server_only ? &documents_ms : nullptr); });
                progress(QStringLiteral("tier %1 written in %2, copied to the server in %3 (documents %4)")
                             .arg(tier_name(tier), fmt_ms(made), fmt_ms(copied), fmt_ms(documents_ms)));
                // Both search indexes get the same texts before any window opens: an
                // indexer that works meanwhile would disturb every figure below.
                DocumentSearchSamples local_texts;
                DocumentSearchSamples server_texts;
                if (server_only) {
                    fill_texts_by_copy(database, server_texts);
                } else {
                    fill_document_texts(t.work_dir, local_texts);
                    // Lives only in this block, so its connection is closed before the first
                    // window opens.
                    const std::unique_ptr<DocumentIndex> index =
                        DocumentIndex::open_server(conninfo_for(database), QString());
                    fill_document_texts(*index, server_texts);
                }
                progress(QStringLiteral("tier %1: document texts in %2 locally, %3 on the server")
                             .arg(tier_name(tier), fmt_ms(local_texts.fill_ms), fmt_ms(server_texts.fill_ms)));
                const QString name = tier_name(tier);
                if (server_only) {
                    // documents_ms is left out of the sum, because the documents were made within
                    // the time of copied.
                    const double total = made + copied + server_texts.fill_ms;
                    table.timed(QStringLiteral("Server: tier %1 made (%2 suppliers, %3 contacts, %4 file records with"
                                               " documents of 2 KiB, their texts)")
                                    .arg(name)
                                    .arg(t.suppliers)
                                    .arg(t.contacts)
                                    .arg(t.files),
                                Stats{total, total, 1}, 15 * 60 * 1000.0);
                    notes << QStringLiteral("- Tier %1 made in %2 (load average %3 before): SQLite file %4, copy onto"
                                            " the server %5 of which the documents %6, texts with the trigram index"
                                            " %7.")
                                 .arg(name, fmt_ms(total), load_at_start, fmt_ms(made), fmt_ms(copied),
                                      fmt_ms(documents_ms), fmt_ms(server_texts.fill_ms));
                }
                // The same tier in its SQLite file beside it, measured alternately: the reference.
                const QString folders[2] = {server_folder(work, database), t.work_dir};
                const QString load_before = load_average();

                // --- start-up: the constructor ends with the first supplier rendered --------
                std::vector<double> startup[2];
                // Round -1 warms the caches and is not recorded: ten repetitions construct eleven
                // windows per side. With --backup-only just that untimed round runs.
                for (int rep = -1; rep < (backup_only ? 0 : startup_reps); ++rep) {
                    for (int i = 0; i < sides; ++i) {
                        QDir::setCurrent(folders[i]);
                        // Declared outside the timed lambda, so that closing the window is not
                        // part of the start-up time.
                        std::unique_ptr<MainWindow> w;
                        const double ms = time_ms([&] { w = std::make_unique<MainWindow>(); });
                        if (rep >= 0)
                            startup[i].push_back(ms);
                        // The indexer has to be idle before the window closes, so that no work of
                        // this round runs on into the measurement of the next.
                        wait_for_indexer(*w);
                        w.reset();
                        settle();
                    }
                }

                // Both windows stay open until the tier is done. The server window's service is
                // also used for the query, preview and backup figures further down.
                std::unique_ptr<MainWindow> windows[2];
                double indexer_ms[2] = {0, 0};
                for (int i = 0; i < sides; ++i) {
                    QDir::setCurrent(folders[i]);
                    windows[i] = std::make_unique<MainWindow>();
                    windows[i]->show();
                    settle();
                    select_supplier(*windows[i], t.busiest_id);
                    settle();
                    indexer_ms[i] = wait_for_indexer(*windows[i]);
                }
                std::vector<double> keys[2];
                std::vector<double> renders[2];
                std::vector<double> switched[2];
                std::vector<double> typicals[2];
                std::vector<double> queries;
                std::vector<double> switched_queries;
                for (int rep = 0; rep < (backup_only ? 0 : key_reps); ++rep) {
                    for (int i = 0; i < sides; ++i) {
                        MainWindow& w = *windows[i];
                        QDir::setCurrent(folders[i]);
                        // Every repetition starts from the same state, with the full list shown
                        // and the busiest supplier selected. This also brings that supplier back
                        // into the list, where select_supplier needs it.
                        w.supplier_search->clear();
                        settle();
                        select_supplier(w, t.busiest_id);
                        settle();
                        // Types the query one character at a time: for "abc" the field gets "a",
                        // "ab" and "abc". Each prefix is a sample of its own, so short prefixes
                        // with many hits and long ones with few share one statistic.
                        for (int k = 1; k <= t.query.size(); ++k)
                            keys[i].push_back(time_ms([&] {
                                w.supplier_search->setText(t.query.left(k));
                                settle();
                            }));
                    }
                }
                for (int rep = 0; rep < (backup_only ? 0 : render_reps); ++rep) {
                    for (int i = 0; i < sides; ++i) {
                        QDir::setCurrent(folders[i]);
                        renders[i].push_back(time_ms([&] {
                            windows[i]->render_details(t.busiest_id);
                            settle();
                        }));
                    }
                    // The render's queries with their rows turned into records: the rest is the widgets.
                    queries.push_back(time_ms([&] { windows[0]->service->get_supplier_detail(t.busiest_id); }));
                }
                // A supplier with as many documents as most, shown again and again.
                for (int rep = 0; rep < (backup_only ? 0 : render_reps); ++rep) {
                    for (int i = 0; i < sides; ++i) {
                        QDir::setCurrent(folders[i]);
                        typicals[i].push_back(time_ms([&] {
                            windows[i]->render_details(t.typical_id);
                            settle();
                        }));
                    }
                }
                // The busiest shown right after another supplier: its records are read anew.
                for (int rep = 0; rep < (backup_only ? 0 : switch_reps); ++rep) {
                    for (int i = 0; i < sides; ++i) {
                        QDir::setCurrent(folders[i]);
                        windows[i]->render_details(t.typical_id);
                        settle();
                        switched[i].push_back(time_ms([&] {
                            windows[i]->render_details(t.busiest_id);
                            settle();
                        }));
                    }
                    // The timed step before ended with the busiest supplier, and the query after
                    // it would repeat that read. Fetching the typical one first makes it a change
                    // again.
                    windows[0]->service->get_supplier_detail(t.typical_id);
                    switched_queries.push_back(
                        time_ms([&] { windows[0]->service->get_supplier_detail(t.busiest_id); }));
                }

                // --- search inside the documents' text, through the index each window searches with
                std::vector<double> searches[2];
                {
                    const DataLocation location(QDir(t.work_dir).filePath(QStringLiteral("data")));
                    std::unique_ptr<DocumentIndex> indexes[2];
                    indexes[0] = DocumentIndex::open_server(conninfo_for(database), QString());
                    if (sides > 1)
                        indexes[1] = DocumentIndex::open_local(location.search_index_file(), location.database_file());
                    const QStringList words = {QStringLiteral("4711-02"), QStringLiteral("muller"),
                                               QStringLiteral("preisliste"), QStringLiteral("ansprechpartner schafer")};
                    // As with the start-up, round -1 goes untimed. Five repetitions of four words
                    // give 20 samples per side, and the sides alternate word by word so that a
                    // passing load hits both.
                    for (int rep = -1; rep < (backup_only ? 0 : search_reps); ++rep)
                        for (const QString& word : words)
                            for (int i = 0; i < sides; ++i) {
                                const double ms = time_ms([&] { indexes[i]->search(word); });
                                if (rep >= 0)
                                    searches[i].push_back(ms);
                            }
                }
                const QString load_after = load_average();
                if (!backup_only)
                    figures[tier] = {stats_of(startup[0]), stats_of(renders[0]), stats_of(typicals[0]),
                                     stats_of(keys[0]), stats_of(searches[0])};
                if (server_only) {
                    // Against L's server figures of this run where there are any.
                    const auto l = figures.find(Tier::L);
                    // The pointer to member selects the same figure of L that is passed in for XL.
                    // The iterator l stays valid although figures[tier] is used meanwhile, as
                    // inserting into a std::map does not disturb iterators. Without L in this run
                    // the row shows the time alone; otherwise the goal is twice L's figure.
                    const auto row = [&](const QString& what, const Stats& xl, Stats ServerFigures::*of) {
                        const QString label = QStringLiteral("Server: %1, %2").arg(what, name);
                        if (l == figures.end())
                            table.timed(label, xl);
                        else
                            table.against(label, xl, QStringLiteral("server L"), l->second.*of, 2.0);
                    };
                    row(QStringLiteral("start-up, MainWindow constructor until the first supplier is rendered"),
                        figures[tier].startup, &ServerFigures::startup);
                    row(QStringLiteral("render_details of the busiest supplier"), figures[tier].render,
                        &ServerFigures::render);
                    row(QStringLiteral("render_details of a typical supplier (%1 documents)").arg(t.typical_files),
                        figures[tier].typical, &ServerFigures::typical);
                    row(QStringLiteral("one keystroke in the supplier search"), figures[tier].keystroke,
                        &ServerFigures::keystroke);
                    row(QStringLiteral("search inside the documents' text (%1 documents)").arg(server_texts.documents),
                        figures[tier].search, &ServerFigures::search);
                    notes << QStringLiteral("- Tier %1: load average (1, 5, 15 min) %2 before its rows and %3 after"
                                            " them; the server window alone, timed as at M and L; the busiest"
                                            " supplier has %4 file records in %5 labels, as at L. The window's"
                                            " indexer found nothing to read (%6 until idle).")
                                 .arg(name, load_before, load_after)
                                 .arg(t.busiest_files)
                                 .arg(t.busiest_labels)
                                 .arg(fmt_ms(indexer_ms[0]));
                    progress(QStringLiteral("tier %1 measured").arg(name));
                    // XL ends here, without preview, backup, restore or a comparison with a local
                    // register; the code below may therefore count on both windows.
                    continue;
                }
                if (!backup_only) {
                    // The goal is relative: with a local median of 200 ms the server may take 300
                    // ms.
                    table.against(QStringLiteral("Server: start-up, MainWindow constructor until the first supplier is"
                                                 " rendered, %1")
                                      .arg(name),
                                  stats_of(startup[0]), QStringLiteral("local %1").arg(name), stats_of(startup[1]),
                                  1.5);
                    table.against(QStringLiteral("Server: render_details of the busiest supplier, %1").arg(name),
                                  stats_of(renders[0]), QStringLiteral("local %1").arg(name), stats_of(renders[1]),
                                  1.5);
                    table.against(QStringLiteral("Server: one keystroke in the supplier search, %1").arg(name),
                                  stats_of(keys[0]), QStringLiteral("local %1").arg(name), stats_of(keys[1]), 1.5);
                    table.against(QStringLiteral("Server: render_details of a typical supplier (%1 documents), %2")
                                      .arg(t.typical_files)
                                      .arg(name),
                                  stats_of(typicals[0]), QStringLiteral("local %1").arg(name), stats_of(typicals[1]),
                                  1.5);
                    table.against(
                        QStringLiteral("Server: render_details of the busiest supplier right after another one, %1")
                            .arg(name),
                        stats_of(switched[0]), QStringLiteral("local %1").arg(name), stats_of(switched[1]), 1.5);
                    // Only M and L get this far, so whatever is not M is L.
                    const double goal = tier == Tier::M ? 16.0 : 50.0;
                    table.timed(
                        QStringLiteral("Server: render_details of the busiest supplier against the goal, %1").arg(name),
                        stats_of(renders[0]), goal);
                    table.timed(QStringLiteral("Server: one keystroke in the supplier search against the goal, %1")
                                    .arg(name),
                                stats_of(keys[0]), goal);
                    table.timed(QStringLiteral("Server: render_details of the busiest supplier right after another"
                                               " one, against the goal, %1")
                                    .arg(name),
                                stats_of(switched[0]), goal);
                    table.timed(
                        QStringLiteral("Server: get_supplier_detail of the busiest supplier (part of the render), %1")
                            .arg(name),
                        stats_of(queries));
                    table.timed(QStringLiteral("Server: get_supplier_detail of the busiest supplier right after"
                                               " another one, %1")
                                    .arg(name),
                                stats_of(switched_queries));
                    table.against(QStringLiteral("Server: search inside the documents' text, %1 (%2 documents)")
                                      .arg(name)
                                      .arg(server_texts.documents),
                                  stats_of(searches[0]), QStringLiteral("local %1").arg(name), stats_of(searches[1]),
                                  1.5);
                    notes << QStringLiteral("- Tier %1: load average (1, 5, 15 min) %2 before its start-up, render,"
                                            " keystroke and search rows and %3 after them. Document texts written in"
                                            " %4 locally and %5 on the server before any window opened; the"
                                            " windows' indexers then found nothing to read (%6 and %7 until idle).")
                                 .arg(name, load_before, load_after, fmt_ms(local_texts.fill_ms),
                                      fmt_ms(server_texts.fill_ms), fmt_ms(indexer_ms[0]), fmt_ms(indexer_ms[1]));
                }
                progress(QStringLiteral("tier %1 measured").arg(tier_name(tier)));

                // --- backup against pg_dump of the same database ----------------------
                // Every file record gets a document of 2 KiB as a large object,
                // named the way an upload names it.
                {
                    // Runs after the window figures, because it rewrites each file record and so
                    // changes the tables they were measured on. md5 of the id, 32 characters
                    // repeated 64 times, gives the 2048 bytes that size_bytes states. The ids join
                    // each record to the one document made for it.
                    PgConnection sql(conninfo_for(database));
                    // Made as the register makes documents, so that its people may read them.
                    sql.exec("UPDATE files f SET size_bytes = 2048, path = 'server:' || n.d::text || '/' || f.filename"
                             " FROM (SELECT id, lr_document_create() AS d FROM files) AS n,"
                             " LATERAL lo_put(n.d, 0, convert_to(repeat(md5(n.id::text), 64), 'UTF8')) AS w"
                             " WHERE f.id = n.id");
                }
                // --- preview fetch: a document's copy in the cache folder, as the preview opens it
                if (!backup_only) {
                    PgConnection sql(conninfo_for(database));
                    // Depends on the UPDATE above, which gave the records their server paths.
                    // There are at most render_reps samples, fewer if the supplier has fewer
                    // files.
                    std::vector<double> fetch_ms;
                    // Each record once: a copy made before would only be checked.
                    for (const Record& row : sql.query("SELECT path FROM files WHERE supplier_id = $1 ORDER BY id"
                                                       " LIMIT $2",
                                                       {pg_int(t.busiest_id), pg_int(render_reps)}))
                        fetch_ms.push_back(time_ms([&] {
                            windows[0]->service->local_document(row.text_or_empty(QStringLiteral("path")));
                        }));
                    table.timed(QStringLiteral("Server: preview fetch of a document of 2 KiB (copy into the cache"
                                               " folder), %1")
                                    .arg(name),
                                stats_of(fetch_ms), 100.0);
                }
                const QString zip = work + QStringLiteral("/server-backup.zip");
                const QString dump = work + QStringLiteral("/server-backup.dump");
                std::vector<double> backup_ms;
                std::vector<double> dump_ms;
                // The two sides alternate, and each starts without its target file. The files of
                // the last round stay in place, as the restore below reads them.
                for (int rep = 0; rep < backup_reps; ++rep) {
                    QFile::remove(zip);
                    backup_ms.push_back(time_ms([&] { windows[0]->service->backup_server(zip); }));
                    QFile::remove(dump);
                    QProcess pg_dump;
                    dump_ms.push_back(time_ms([&] {
                        // Only the database is named; pg_dump uses libpq as well and finds the
                        // server through the same environment.
                        pg_dump.start(QStringLiteral("pg_dump"), {QStringLiteral("-Fc"), QStringLiteral("-d"), database,
                                                                  QStringLiteral("-f"), dump});
                        // -1 waits without limit; the default of 30 seconds could cut a large dump
                        // short.
                        pg_dump.waitForFinished(-1);
                    }));
                    if (pg_dump.exitCode() != 0)
                        throw AppError(QStringLiteral("pg_dump: ") + QString::fromUtf8(pg_dump.readAllStandardError()));
                }
                table.against(QStringLiteral("Server: backup of the register with %1 documents of 2 KiB, %2")
                                  .arg(t.files)
                                  .arg(name),
                              stats_of(backup_ms), QStringLiteral("pg_dump -Fc"), stats_of(dump_ms), 1.5);
                progress(QStringLiteral("tier %1 backup measured").arg(tier_name(tier)));

                // --- restore of that backup against pg_restore of that dump -------------
                // A restore the server refuses is a finding of its own, not the end of the run.
                try {
                    std::unique_ptr<SupplierService> admin = SupplierService::on_server(conninfo_for(database));
                    login_bench_admin(*admin, conninfo_for(database), kAdminPassword);
                    const QString copy = database + QStringLiteral("_restore");
                    std::vector<double> restore_ms;
                    std::vector<double> pg_restore_ms;
                    for (int rep = 0; rep < backup_reps; ++rep) {
                        // Restores onto the tier's own database, which already holds the same
                        // documents. The time thus includes replacing them, while pg_restore fills
                        // an empty database.
                        restore_ms.push_back(time_ms([&] { admin->restore_server(zip); }));
                        // pg_restore into an empty database; making it is not timed.
                        recreate_database(copy);
                        QProcess pg_restore;
                        pg_restore_ms.push_back(time_ms([&] {
                            pg_restore.start(QStringLiteral("pg_restore"), {QStringLiteral("-d"), copy, dump});
                            pg_restore.waitForFinished(-1);
                        }));
                        if (pg_restore.exitCode() != 0)
                            throw AppError(QStringLiteral("pg_restore: ") +
                                           QString::fromUtf8(pg_restore.readAllStandardError()));
                    }
                    PgConnection(QString{}).exec(
                        QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(copy).toUtf8().constData());
                    table.against(QStringLiteral("Server: restore of that backup (%1 documents of 2 KiB), %2")
                                      .arg(t.files)
                                      .arg(name),
                                  stats_of(restore_ms), QStringLiteral("pg_restore"), stats_of(pg_restore_ms), 1.5);
                } catch (const AppError& e) {
                    // Only an AppError is noted here and lets the next tier go on; another
                    // exception goes to the outer handler and ends the run.
                    notes << QStringLiteral("- Server restore, %1: failed: %2").arg(name, e.message());
                }
                QFile::remove(zip);
                QFile::remove(dump);
                progress(QStringLiteral("tier %1 restore measured").arg(tier_name(tier)));
            }
            if (!backup_only)
                notes << QStringLiteral("- Server tiers: the data of lr_bench's tiers M and L copied onto the"
                                        " server with COPY; the window's settings file names the database. Render"
                                        " and keystroke are timed as in the table above (each with the event loop"
                                        " until idle), %1 renders and %2 × 6 keystrokes per tier, alternately with"
                                        " a window on the same tier's SQLite file (\"local\"). The goal ≤ 1.5 × local"
                                        " is set here; the absolute goal is the local register's (M 16 ms, L 50 ms)."
                                        " \"Right after another one\": the typical supplier rendered untimed before"
                                        " each, so the busiest supplier's records are read anew; %3 runs. Start-up:"
                                        " %4 windows constructed per side, one untimed first; each waits for its"
                                        " indexer before it is closed. Search: the four words of the local search"
                                        " row, %5 times each after one untimed round, through DocumentIndex::search"
                                        " of each side. Preview fetch: local_document of %1 distinct records of the"
                                        " busiest supplier, each a fresh copy.")
                             .arg(render_reps)
                             .arg(key_reps)
                             .arg(switch_reps)
                             .arg(startup_reps)
                             .arg(search_reps);

            notes << QStringLiteral("- Server backup: after the render rows every file record of the tier gets a"
                                    " document of 2 KiB (a large object); the program's backup of the server register"
                                    " (ZIP with app.db and suppliers/…, read back and checked) and pg_dump -Fc of the"
                                    " same database (large objects included) alternately, %1 times each.")
                         .arg(backup_reps);
            notes << QStringLiteral("- Server restore: the last backup of the tier restored onto its database, and"
                                    " pg_restore of the last dump into a new, empty database (made untimed before"
                                    " each run), alternately, %1 times each.")
                         .arg(backup_reps);
            // The upload goes to tier M's register.
            if (!backup_only && figures.count(Tier::M)) {
                // --- upload against psql's \lo_import ----------------------------------
                const QString big = work + QStringLiteral("/upload.bin");
                write_random(big, upload_bytes);
                // The name that tier_on_server gave to tier M. The figures checked above show that
                // this run has made it.
                const QString database = QStringLiteral("lr_bench_m");
                std::unique_ptr<SupplierService> service = SupplierService::on_server(conninfo_for(database));
                login_bench_admin(*service, conninfo_for(database), kAdminPassword);
                PgConnection sql(conninfo_for(database));
                const qint64 supplier = service->list_suppliers().first().id();
                std::vector<double> upload_ms;
                std::vector<double> psql_ms;
                const auto upload = [&] {
                    FileRecord record;
                    const double ms = time_ms(
                        [&] { record = service->upload_file(supplier, QStringLiteral("preisliste_einkauf"), big); });
                    // Deleted outside the timed part, so each upload meets a register of the same
                    // size.
                    service->delete_file(record.id());
                    return ms;
                };
                const auto lo_import = [&] {
                    QProcess psql;
                    const double ms = time_ms([&] {
                        // -X skips the user's psqlrc, whose settings could change the time or the
                        // outcome; -q drops the messages.
                        psql.start(QStringLiteral("psql"),
                                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), database,
                                    QStringLiteral("-c"), QStringLiteral("\\lo_import ") + big});
                        psql.waitForFinished(-1);
                    });
                    if (psql.exitCode() != 0)
                        throw AppError(QStringLiteral("psql: ") + QString::fromUtf8(psql.readAllStandardError()));
                    // Removes every large object in the database, as the number of the imported
                    // one is not read back. The tier's own documents go too, so whatever needs
                    // them has to run earlier.
                    sql.exec("SELECT lo_unlink(oid) FROM pg_largeobject_metadata");
                    return ms;
                };
                // The untimed pair warms up both ways. Its import also clears the tier's
                // documents, so all timed runs start without them.
                upload();
                lo_import();
                for (int rep = 0; rep < upload_reps; ++rep) {
                    upload_ms.push_back(upload());
                    psql_ms.push_back(lo_import());
                }
                table.against(QStringLiteral("Server: upload of one %1 MiB file").arg(upload_bytes >> 20),
                              stats_of(upload_ms), QStringLiteral("psql \\lo_import"), stats_of(psql_ms), 1.5);
                notes << QStringLiteral(
                    "- Server upload: random bytes; one untimed run each first, then alternately; each"
                    " upload and each import is removed again before the next. psql is timed as a"
                    " whole process, connection included.");
                progress(QStringLiteral("upload done"));
            }
        }

        if (!backup_only) {
            // Comes last, when the windows and connections of the tiers are closed and no longer
            // compete with the 20 workstations.
            const LoadReport load = load_run(work, 20, quick ? 10 : 60);
            table.rows.insert(table.rows.end(), load.table.rows.begin(), load.table.rows.end());
            notes += load.notes;
            progress(QStringLiteral("load run done"));
        }
    } catch (const std::exception& e) {
        // What was measured until then is printed all the same.
        std::fprintf(stderr, "lr_bench_server: %s\n", e.what());
        // The reason goes into the report as well, so that a short table is not mistaken for a
        // complete one.
        notes << QStringLiteral("- The run ended early: %1").arg(QString::fromUtf8(e.what()));
        status = 1;
    }

    QTextStream out(stdout);
    table.print(out);
    // The blank line ends the Markdown table; without it the first note would be read as a further
    // row.
    out << "\n";
    for (const QString& note : notes)
        out << note << "\n";
    return status;
}

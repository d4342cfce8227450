// The cost of the change log on a save and an upload, and the archive check
// of tier L against sha256sum of the same files:
//   lr_bench_archive [--quick] WORK_DIR
// Prints the rows of a Markdown table and a note. Writes below WORK_DIR
// (tier L with a small document for every record, a few GB); the caller
// removes it.
//
// The reference without the log is the same call on the same connection with
// the log's temporary triggers dropped: the benchmark catches the handle of
// each SQLite connection the program opens (sqlite3_auto_extension) and drops
// or re-creates the triggers between blocks of samples.
#include "BenchTable.h"
#include "Generator.h"

#include "common/DataLocation.h"
#include "db/ChangeLogTable.h"
#include "db/Database.h"
#include "services/ArchiveCheck.h"
#include "services/SupplierService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>

using namespace bench;

namespace {

// Raw handles in the order of opening, not owned here. A closed connection stays in the list as a
// dangling pointer, so main() clears it before opening the register it wants to find.
std::vector<sqlite3*> g_connections;

// SQLite calls this for each connection opened after the registration. Any result other than
// SQLITE_OK would make that open fail.
int remember_connection(sqlite3* db, const char**, const void*)
{
    g_connections.push_back(db);
    return SQLITE_OK;
}

// Runs SQL without results and turns a failure into an exception. SQLite allocates the message, so
// it is copied into a std::string and freed before the throw.
void exec_on(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

// The triggers the program put on its connection; dropped for the reference.
QStringList log_triggers(sqlite3* db)
{
    // The temp schema belongs to one connection, so this must be asked on the register's own
    // handle. All names are copied and the statement is finalized before set_log() drops anything.
    QStringList names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM temp.sqlite_master WHERE type = 'trigger'", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
}

// Switching on runs the program's own statements, so the measured log is the real one.
// with_and_without() also switches on while the triggers are still in place, so those statements
// have to tolerate existing triggers.
void set_log(sqlite3* db, bool on)
{
    if (on) {
        for (const QString& sql : local_change_log::trigger_statements())
            exec_on(db, sql);
    } else {
        for (const QString& name : log_triggers(db))
            exec_on(db, QStringLiteral("DROP TRIGGER temp.\"%1\"").arg(name));
    }
}

// count(*) yields exactly one row even for an empty table, so a single step is enough.
qint64 log_entries(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM change_log", -1, &st, nullptr);
    sqlite3_step(st);
    const qint64 n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Alternating blocks with and without the log, so that drift of the machine
// falls on both alike.
void with_and_without(sqlite3* db, int blocks, int per_block, const std::function<void(int)>& work,
                      std::vector<double>& with_log, std::vector<double>& without_log)
{
    // Runs on over all blocks and both modes, so no two calls of one measurement get the same
    // number and each save writes a text that differs from the stored one. Ten blocks of 20 give 2
    // * 10 * 20 = 400 calls, numbered 0 to 399.
    int i = 0;
    for (int b = 0; b < blocks; ++b) {
        for (bool on : {true, false}) {
            set_log(db, on);
            for (int k = 0; k < per_block; ++k, ++i)
                (on ? with_log : without_log).push_back(time_ms([&] { work(i); }));
        }
    }
    // The last block ran without the log. The next measurement and the archive check expect the
    // connection as the program set it up.
    set_log(db, true);
}

// Creates missing folders first, as the generated records have no files on disk. The caller passes
// its generator in, so successive documents get different contents while a whole run stays
// repeatable.
void write_document(const QString& path, qint64 size, std::mt19937_64& random)
{
    QDir().mkpath(QFileInfo(path).path());
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i + 8 <= bytes.size(); i += 8) {
        const quint64 v = random();
        memcpy(bytes.data() + i, &v, 8);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The null-separated list keeps file names with spaces intact. The exit status of the pipeline is
// that of xargs, which is not 0 if sha256sum failed on a file. The time includes starting the
// shell, find and xargs.
double sha256sum_ms(const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setStandardOutputFile(QProcess::nullDevice());
    const Clock::time_point start = Clock::now();
    p.start(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("find data/suppliers -type f -print0 | xargs -0 sha256sum")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw std::runtime_error("sha256sum failed");
    return ms_since(start);
}

} // namespace

// Writes the tier and its documents, opens the register, measures saves and uploads with and
// without the log, then the archive check. Returns 2 for wrong arguments and 1 for a failure.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool quick = false;
    if (!args.isEmpty() && args.first() == QLatin1String("--quick")) {
        quick = true;
        args.removeFirst();
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: lr_bench_archive [--quick] WORK_DIR\n");
        return 2;
    }
    // Has to come before the first connection is opened, otherwise the register's handle would be
    // missed.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(remember_connection));
    const QString work = QDir(args.first()).absolutePath();
    const Tier tier = quick ? Tier::M : Tier::L;
    const QString tier_dir = QDir(work).filePath(QStringLiteral("archive-") + tier_name(tier));
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    try {
        const TierData t = generate_tier(tier, tier_dir);
        // The paths in the file records are opened as they stand, so relative ones resolve against
        // this folder.
        QDir::setCurrent(tier_dir);
        // A small document of its own for every record, and its size in the record.
        std::mt19937_64 random(20261216);
        qint64 total_bytes = 0;
        {
            // This connection lives only inside the block and is closed before the service opens
            // the same database.
            SQLite::Database db(QFile::encodeName(tier_dir + QStringLiteral("/data/app.db")).toStdString(),
                                SQLite::OPEN_READWRITE);
            SQLite::Transaction tx(db);
            SQLite::Statement files(db, "SELECT id, path FROM files");
            SQLite::Statement set_size(db, "UPDATE files SET size_bytes = ? WHERE id = ?");
            while (files.executeStep()) {
                // Between 4096 and 4096 + 61439 = 65535 bytes, so about 34 KiB on average.
                const qint64 size = 4096 + qint64(random() % (60 * 1024));
                write_document(QString::fromUtf8(files.getColumn(1).getText()), size, random);
                set_size.bind(1, static_cast<int64_t>(size));
                set_size.bind(2, static_cast<int64_t>(files.getColumn(0).getInt64()));
                set_size.exec();
                // A statement that has run must be reset before new values can be bound to it.
                set_size.reset();
                total_bytes += size;
            }
            // Without the commit the destructor of the transaction would roll all sizes back.
            tx.commit();
        }

        // Forgets the connections of the generator and of the block above, so the one entry
        // afterwards can only be the service's.
        g_connections.clear();
        SupplierService service(DataLocation(tier_dir + QStringLiteral("/data")));
        if (g_connections.size() != 1)
            throw std::runtime_error("expected one SQLite connection of the register");
        sqlite3* db = g_connections.front();
        if (!service.login(QStringLiteral("admin"), default_admin_password()))
            throw std::runtime_error("admin login failed");
        // The reference is made by dropping these triggers; if there were none, both sides would
        // not differ in the way the program does.
        if (log_triggers(db).isEmpty())
            throw std::runtime_error("the register's connection has no log triggers");

        Table table;
        const int blocks = quick ? 2 : 10;
        // A save of the three texts of the busiest supplier: three entries.
        std::vector<double> save_with, save_without;
        const qint64 before = log_entries(db);
        with_and_without(
            db, blocks, 20,
            [&](int i) {
                const QString n = QString::number(i);
                service.update_supplier_details(t.busiest_id, QStringLiteral("Notiz ") + n,
                                                QStringLiteral("30 Tage netto, Lauf ") + n,
                                                QStringLiteral("frei Haus ab ") + n);
            },
            save_with, save_without);
        // The total over the logged saves, not a figure per save: ten blocks of 20 saves with
        // three entries each give 600.
        const qint64 save_entries = log_entries(db) - before;
        table.against(QStringLiteral("Save of the three texts of the busiest supplier at %1 with the change log"
                                     " (%2 entries written)")
                          .arg(tier_name(tier))
                          .arg(save_entries),
                      stats_of(save_with), QStringLiteral("the same save without the log"), stats_of(save_without),
                      1.2);

        // The usual save: one text changed, one entry.
        std::vector<double> one_with, one_without;
        // From the second call on only the first text differs from what is stored, as the other
        // two are constant.
        with_and_without(
            db, blocks, 20,
            [&](int i) {
                service.update_supplier_details(t.busiest_id, QStringLiteral("Notiz ") + QString::number(i),
                                                QStringLiteral("30 Tage netto"), QStringLiteral("frei Haus"));
            },
            one_with, one_without);
        table.against(QStringLiteral("Save of one changed text of the busiest supplier at %1 with the change log"
                                     " (one entry)")
                          .arg(tier_name(tier)),
                      stats_of(one_with), QStringLiteral("the same save without the log"), stats_of(one_without), 1.2);

        // An upload of a 200 KiB document.
        const QString source = QDir(work).filePath(QStringLiteral("upload.pdf"));
        write_document(source, 200 * 1024, random);
        std::vector<double> upload_with, upload_without;
        // Uploads are not deleted again, so the register that is checked next holds them as well:
        // 2 * 10 * 10 = 200 in a full run.
        with_and_without(
            db, blocks, 10,
            [&](int i) {
                service.upload_file(t.typical_id, QStringLiteral("allgemein"), source, QStringLiteral("2026-01-01"),
                                    QStringLiteral("admin"), QStringLiteral("Bench %1").arg(i));
            },
            upload_with, upload_without);
        table.against(QStringLiteral("Upload of a 200 KiB document at %1 with the change log").arg(tier_name(tier)),
                      stats_of(upload_with), QStringLiteral("the same upload without the log"),
                      stats_of(upload_without), 1.2);

        // The archive check: the first records every checksum, the later ones compare.
        ArchiveCheck check(service, [](const QString&, std::optional<qint64>, const QString&) {});
        ArchiveCheckResult first;
        const double first_ms = time_ms([&] { first = check.run(); });
        // With nothing recorded the later runs would have no checksums to compare against, and
        // their times would mean something else.
        if (!first.ok() || first.recorded == 0)
            throw std::runtime_error("the first archive check found differences: " + first.summary().toStdString());
        std::vector<double> check_ms, reference_ms;
        sha256sum_ms(tier_dir); // both read from the page cache
        for (int r = 0; r < (quick ? 1 : 3); ++r) {
            reference_ms.push_back(sha256sum_ms(tier_dir));
            ArchiveCheckResult result;
            check_ms.push_back(time_ms([&] { result = check.run(); }));
            if (!result.ok())
                throw std::runtime_error("the archive check found differences: " + result.summary().toStdString());
        }
        table.against(QStringLiteral("\"Archiv prüfen\" at %1 (%2 documents, %3 MiB)")
                          .arg(tier_name(tier))
                          .arg(first.checked)
                          .arg(total_bytes >> 20),
                      stats_of(check_ms), QStringLiteral("sha256sum of the same files"), stats_of(reference_ms), 1.2);
        table.timed(QStringLiteral("The first \"Archiv prüfen\" at %1, recording %2 checksums")
                        .arg(tier_name(tier))
                        .arg(first.recorded),
                    stats_of({first_ms}));
        // Printed only when all rows exist, so a failed run leaves no half table on stdout.
        table.print(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lr_bench_archive: %s\n", e.what());
        return 1;
    }
    return 0;
}

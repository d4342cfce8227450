// Times the restore of a server register of many small documents: the
// removal of the old documents on its own, and the whole restore.
//   lr_bench_restore LABEL COUNT REPETITIONS WORK_DIR
// The server comes from libpq's environment (pg_virtualenv); the database
// lr_bench_restore_<LABEL>_<COUNT> is made anew. Prints one Markdown row:
//   | LABEL | COUNT | removal: median (min–max) | restore: median (min–max) |
// A step that fails shows the server's message instead of a time (with
// PGOPTIONS='-c statement_timeout=…' a step that takes too long, too).
#include "BenchServerAdmin.h"
#include "BenchTable.h"

#include "config.h"

#include "common/AppError.h"
#include "db/PgConnection.h"
#include "db/PgDatabase.h"
#include "services/ServerBackup.h"
#include "services/SupplierService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace bench;

namespace {

const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);

QString timings(std::vector<double> ms, const QString& stopped)
{
    if (!stopped.isEmpty())
        return QStringLiteral("failed: %1").arg(stopped);
    std::sort(ms.begin(), ms.end());
    const auto s = [](double v) { return QString::number(v / 1000, 'f', 3); };
    return QStringLiteral("%1 s (%2–%3)").arg(s(ms[ms.size() / 2]), s(ms.front()), s(ms.back()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: lr_bench_restore LABEL COUNT REPETITIONS WORK_DIR\n");
        return 2;
    }
    const QString label = args.at(0);
    const int count = args.at(1).toInt();
    const int reps = args.at(2).toInt();
    const QString work = QDir(args.at(3)).absolutePath();
    QDir().mkpath(work);
    const QString database = QStringLiteral("lr_bench_restore_%1_%2").arg(label).arg(count);
    const QString zip = QDir(work).filePath(database + QStringLiteral(".zip"));
    try {
        {
            PgConnection admin(QString{});
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database).toUtf8().constData());
            admin.exec(QStringLiteral("CREATE DATABASE %1").arg(database).toUtf8().constData());
        }
        const QString conninfo = QStringLiteral("dbname=") + database;
        const auto service = SupplierService::on_server(conninfo);
        login_bench_admin(*service, conninfo, kAdminPassword);
        // Documents of 2 KiB named as an upload names them, all in one statement.
        {
            PgConnection sql(conninfo);
            // The local program's account, which a backup carries and a restore on a server requires.
            sql.exec("INSERT INTO users (username, password_hash, role)"
                     " VALUES ('admin', encode(sha256(convert_to($1, 'UTF8')), 'hex'), 'admin')",
                     {kAdminPassword.toUtf8()});
            // Made as the register makes documents, one per row (the function in
            // the target list of the CTE runs once for each).
            sql.exec("WITH docs AS (SELECT g, lr_document_create() AS d FROM generate_series(1, $1::int) AS g)"
                     " INSERT INTO files (supplier_id, typ, filename, path, size_bytes) SELECT 1, 'allgemein',"
                     " 'd' || g || '.bin', 'server:' || d::text || '/d' || g || '.bin', 2048 FROM docs,"
                     " LATERAL lo_put(d, 0, convert_to(repeat(md5(g::text), 64), 'UTF8')) AS w",
                     {QByteArray::number(count)});
        }
        QFile::remove(zip);
        service->backup_server(zip);

        // The removal inside a transaction that is rolled back: the same documents each time.
        std::vector<double> removal;
        QString removal_stopped;
        {
            PgDatabase db(conninfo);
            PgConnection& c = db.connection();
            for (int rep = 0; rep < reps && removal_stopped.isEmpty(); ++rep) {
                PgTransaction t(c);
                c.exec("LOCK TABLE suppliers, contacts, files, users IN EXCLUSIVE MODE");
                try {
                    removal.push_back(time_ms([&] { ServerBackup::remove_old_documents(c); }));
                } catch (const AppError& e) {
                    removal_stopped = e.message();
                }
            }
        }
        std::vector<double> restore;
        QString restore_stopped;
        for (int rep = 0; rep < reps && restore_stopped.isEmpty(); ++rep) {
            try {
                restore.push_back(time_ms([&] { service->restore_server(zip); }));
            } catch (const AppError& e) {
                restore_stopped = e.message();
            }
        }
        if (service->all_files(1).size() != count && restore_stopped.isEmpty())
            throw AppError(QStringLiteral("restored %1 of %2 records").arg(service->all_files(1).size()).arg(count));
        std::printf("| %s | %d | %s | %s |\n", qUtf8Printable(label), count,
                    qUtf8Printable(timings(removal, removal_stopped)),
                    qUtf8Printable(timings(restore, restore_stopped)));
        std::fflush(stdout);
        QFile::remove(zip);
        PgConnection(QString{}).exec(
            QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database).toUtf8().constData());
    } catch (const AppError& e) {
        std::fprintf(stderr, "lr_bench_restore: %s\n", qUtf8Printable(e.message()));
        return 1;
    }
    return 0;
}

// A full disk, played by a file-size limit on a child process: every write that
// crosses it fails with EFBIG. Each operation must fail with a clear message
// and leave no half-written file, no record and the old data as it was.
#include "FaultSupport.h"

#include "services/SupplierService.h"
#include "workspace/DataBackup.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

const QString too_large = QString::fromLocal8Bit(std::strerror(EFBIG));
constexpr int kLimit = 1024 * 1024;

// The helper's command line for one operation under the limit; `source` names
// quelle/<source>.bin, `size` the bytes of settings or notes to write.
QStringList helper_args(const QString& operation, const QString& workdir, const QString& source, int size)
{
    QStringList args = {QStringLiteral("--fsize"), QString::number(kLimit), operation};
    if (operation == QLatin1String("upload"))
        args << workdir << QStringLiteral("quelle/%1.bin").arg(source);
    else if (operation == QLatin1String("backup"))
        args << QStringLiteral("data") << QStringLiteral("backup.zip");
    else if (operation == QLatin1String("restore"))
        args << QStringLiteral("neu.zip") << QStringLiteral("data");
    else if (operation == QLatin1String("settings"))
        args << QStringLiteral("data/settings.json") << QString::number(size);
    else
        args << workdir << QString::number(size);
    return args;
}

} // namespace

class TestDiskFull : public QObject {
    Q_OBJECT

private slots:
    void operation_fails_and_keeps_everything_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected"); // the helper's report
        QTest::newRow("upload") << "upload"
                                << QStringLiteral("error AppError: %1: 'data/suppliers/1_beispiel-gmbh/files/allgemeines'")
                                       .arg(too_large);
        QTest::newRow("backup") << "backup" << QStringLiteral("error AppError: Write error: %1").arg(too_large);
        QTest::newRow("restore") << "restore"
                                 << QStringLiteral("error AppError: %1: 'data/suppliers/gross.bin'").arg(too_large);
        QTest::newRow("settings") << "settings" << QStringLiteral("error AppError: not saved");
        // SQLite names only ENOSPC a full disk; EFBIG reaches it as a failed write.
        QTest::newRow("database") << "supplier" << QStringLiteral("error other: disk I/O error");
    }

    void operation_fails_and_keeps_everything()
    {
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        TempWorkdir work;
        {
            SupplierService service;
            service.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
            service.upload_file(1, QStringLiteral("allgemein"), write_file(QStringLiteral("quelle/klein.pdf"), "klein"));
        }
        write_file(QStringLiteral("data/settings.json"), "{\n  \"theme\": \"light\"\n}");
        // Larger than the limit, and not to be shrunk by deflate.
        write_file(QStringLiteral("quelle/gross.bin"), noise(2 * kLimit));
        write_file(QStringLiteral("neu/data/suppliers/gross.bin"), noise(2 * kLimit, 3));
        DataBackup::backup(QStringLiteral("neu/data"), QStringLiteral("neu.zip"));
        if (operation == QLatin1String("backup"))
            write_file(QStringLiteral("data/suppliers/gross.bin"), noise(2 * kLimit, 5));
        write_file(QStringLiteral("backup.zip"), "altes archiv");
        const Tree before = snapshot(work.path());

        const HelperResult result = run_helper(helper_args(operation, work.path(), QStringLiteral("gross"), 2 * kLimit),
                                               work.path());

        QCOMPARE(result.output, expected);
        QCOMPARE(result.exit_code, 1);
        // Nothing half-written anywhere, no temporary file; only folders made
        // on the way to the failed copy may stay.
        const Tree after = snapshot(work.path());
        if (operation == QLatin1String("upload"))
            QCOMPARE(files_only(after), files_only(before));
        else
            QCOMPARE(after, before);

        SupplierService service;
        QCOMPARE(service.list_suppliers().size(), 1);
        QCOMPARE(service.all_files(1).size(), 1);
    }

    void below_the_limit_everything_works_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("upload") << "upload";
        QTest::newRow("backup") << "backup";
        QTest::newRow("restore") << "restore";
        QTest::newRow("settings") << "settings";
        QTest::newRow("database") << "supplier";
    }

    // The same calls with small files pass: the failures above are the limit's.
    void below_the_limit_everything_works()
    {
        QFETCH(QString, operation);
        TempWorkdir work;
        { SupplierService service; }
        write_file(QStringLiteral("quelle/klein.bin"), noise(kLimit / 4));
        write_file(QStringLiteral("neu/data/klein.bin"), noise(kLimit / 4));
        DataBackup::backup(QStringLiteral("neu/data"), QStringLiteral("neu.zip"));
        const HelperResult result = run_helper(helper_args(operation, work.path(), QStringLiteral("klein"), kLimit / 4),
                                               work.path());
        QCOMPARE(result.output, QStringLiteral("ok"));
        QCOMPARE(result.exit_code, 0);
    }
};

QTEST_GUILESS_MAIN(TestDiskFull)
#include "test_disk_full.moc"

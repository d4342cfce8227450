// Backups hold every file below the data folder (linked folders included) and
// a consistent copy of the database; the window's restore refuses archives
// that are no backup of this program before anything changes.
#include "FaultSupport.h"

#include "common/AppError.h"
#include "db/Database.h"
#include "workspace/DataBackup.h"

#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <thread>

namespace {

// Turns the outcome of a call into text for QCOMPARE: the message of a thrown AppError, or a null
// string when nothing was thrown, so a call that wrongly succeeds fails the comparison. Exceptions
// of other types pass through.
QString failure_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

// Files of the working folder that are not the data folder, the archive or its source.
QStringList left_beside(const QString& folder, const QStringList& expected)
{
    // Hidden entries are listed too, so a temporary file with a leading dot shows up as a
    // leftover. An expected name that is missing is not reported here; only surplus names come
    // back.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}

} // namespace

// Each test works in a TempWorkdir of its own, which has to be constructed first because the paths
// after it are relative. A slot with a _data twin runs once for each row of that twin.
class TestBackupIntegrity : public QObject {
    Q_OBJECT

private slots:
    void a_linked_folder_is_backed_up_with_its_content()
    {
        TempWorkdir work;
        write_file("data/app.db", "db");
        // The archive was moved to another disk and linked back.
        write_file("andere-platte/suppliers/1_a/files/allgemeines/2025-01-01_a.pdf", "a");
        write_file("andere-platte/suppliers/2_b/files/allgemeines/2025-01-02_b.pdf", "b");
        // The target is built with work.file, because a relative target would be resolved from the
        // link's own folder data/ and not from the working folder.
        QVERIFY(QFile::link(work.file("andere-platte/suppliers"), "data/suppliers"));

        DataBackup::backup("data", "backup.zip");
        const QStringList names = zip_entry_names("backup.zip");
        QVERIFY2(names.contains("suppliers/1_a/files/allgemeines/2025-01-01_a.pdf")
                     && names.contains("suppliers/2_b/files/allgemeines/2025-01-02_b.pdf"),
                 qPrintable(names.join('\n')));

        // With the linked-to folder gone, the content read after the restore can only come from
        // the archive.
        QVERIFY(QDir("andere-platte").removeRecursively());
        DataBackup::restore("backup.zip", "data");
        QCOMPARE(read_file("data/suppliers/2_b/files/allgemeines/2025-01-02_b.pdf"), QByteArray("b"));
    }

    void a_link_loop_fails_the_backup_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        // Relative targets are resolved from the folder that holds the link: ".." from
        // data/suppliers gives data, "." gives 1_a itself, and "../../data" climbs to the working
        // folder and comes down into data again.
        QTest::newRow("back to the data folder") << "data/suppliers/schleife" << "..";
        QTest::newRow("back to its own folder") << "data/suppliers/1_a/hier" << ".";
        QTest::newRow("through the folder above") << "data/suppliers/oben" << "../../data";
    }
    void a_link_loop_fails_the_backup()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        TempWorkdir work;
        write_file("data/app.db", "db");
        write_file("data/suppliers/1_a/a.pdf", "a");
        write_file("backup.zip", "altes Backup");
        // symlink() stores the target text as it is given, so the link stays relative; it returns
        // 0 on success.
        QVERIFY(::symlink(target.toUtf8().constData(), link.toUtf8().constData()) == 0);

        const QString message = failure_of([] { DataBackup::backup("data", "backup.zip"); });
        QCOMPARE(message, QStringLiteral("Ein symbolischer Link führt zurück in einen übergeordneten Ordner "
                                         "(Schleife): '") + link + QLatin1Char('\''));
        // A failed backup must leave the earlier archive of the same name untouched, and no
        // half-written file beside it.
        QCOMPARE(read_file("backup.zip"), QByteArray("altes Backup"));
        QCOMPARE(left_beside(work.path(), {"data", "backup.zip"}), QStringList());
    }

    void side_files_of_the_database_stay_out()
    {
        TempWorkdir work;
        // The unnamed object creates the database and closes it again at the end of the statement,
        // so the side files written next are not those of an open connection.
        Database(QStringLiteral("data/app.db"));
        write_file("data/app.db-journal", "journal");
        write_file("data/app.db-wal", "wal");
        write_file("data/app.db-shm", "shm");
        // The same ending in a sub-folder belongs to a document, so this one has to be in the
        // archive.
        write_file("data/suppliers/app.db-journal", "ein Dokument dieses Namens");

        DataBackup::backup("data", "backup.zip");
        // The comparison covers the order of the entries as well. The extra parentheses keep the
        // commas of the list from splitting the macro's arguments.
        QCOMPARE(zip_entry_names("backup.zip"),
                 (QStringList{"app.db", "suppliers/", "suppliers/app.db-journal"}));
        // The snapshot file beside the data folder is gone again.
        QCOMPARE(left_beside(work.path(), {"data", "backup.zip"}), QStringList());
    }

    void the_database_is_a_consistent_snapshot_while_another_connection_writes()
    {
        TempWorkdir work;
        {
            Database db(QStringLiteral("data/app.db"));
            db.add_supplier(QStringLiteral("Erster"));
        }
        // Bulk so that the backup and the writes really overlap.
        write_file("data/suppliers/gross.bin", QByteArray(32 << 20, 'x'));

        // The two atomics are all that the threads share in memory: commits tells the test that
        // the writer is running, stop tells the writer to end.
        std::atomic<bool> stop{false};
        std::atomic<int> commits{0};
        std::thread writer([&] {
            SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
            // Waits up to 5 seconds for a lock instead of throwing at once; an exception leaving
            // the thread function would end the whole program.
            db.setBusyTimeout(5000);
            while (!stop) {
                // The 50 rows of a round become visible together at the commit, which is what the
                // count at the end relies on.
                SQLite::Transaction tx(db);
                for (int i = 0; i < 50; ++i)
                    db.exec("INSERT INTO suppliers (name, notizen) VALUES ('Schreiber', hex(randomblob(2000)))");
                tx.commit();
                ++commits;
            }
        });
        // Starts the backup only after three commits, so at least 150 rows exist and the writer is
        // known to be at work.
        while (commits < 3)
            QThread::msleep(5);
        DataBackup::backup("data", "backup.zip");
        // The writer finishes its current transaction before it sees the flag. The join has to
        // come before the folder is removed and before the thread object goes out of scope.
        stop = true;
        writer.join();

        QVERIFY(QDir("data").removeRecursively());
        DataBackup::restore_register("backup.zip", "data");
        SQLite::Database restored("data/app.db", SQLite::OPEN_READONLY);
        QCOMPARE(QString::fromStdString(restored.execAndGet("PRAGMA integrity_check").getString()),
                 QStringLiteral("ok"));
        // Whole transactions only: every one adds 50 rows.
        const int writers = restored.execAndGet("SELECT count(*) FROM suppliers WHERE name = 'Schreiber'").getInt();
        // A copy taken in the middle of a transaction could hold 170 rows, for example, and 170 %
        // 50 leaves 20.
        QCOMPARE(writers % 50, 0);
    }

    void a_restore_refuses_what_is_no_backup_of_this_program_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        const QString prefix = QStringLiteral("Das Archiv ist kein Backup des Lieferantenregisters: ");
        QTest::newRow("no app.db") << "none" << prefix + "Es enthält keine Datenbank (app.db).";
        QTest::newRow("app.db only in a sub-folder") << "nested" << prefix + "Es enthält keine Datenbank (app.db).";
        QTest::newRow("app.db is a folder") << "folder" << prefix + "Es enthält keine Datenbank (app.db).";
        QTest::newRow("app.db is no database") << "text"
                                               << prefix + "app.db ist keine Datenbank dieses Programms "
                                                           "(file is not a database).";
        QTest::newRow("another program's database") << "foreign"
                                                     << prefix + "app.db enthält nicht die Tabellen dieses Programms.";
    }
    void a_restore_refuses_what_is_no_backup_of_this_program()
    {
        QFETCH(QString, content);
        QFETCH(QString, message);
        TempWorkdir work;
        {
            Database db(QStringLiteral("data/app.db"));
            db.add_supplier(QStringLiteral("Bleibt"));
        }
        write_file("data/suppliers/1_a/a.pdf", "a");
        // The whole tree is recorded before the attempt, so the later comparison notices a
        // changed, added or lost file and not just a changed database.
        const Tree before = snapshot("data");

        if (content == "none") {
            write_file("fremd/liste.txt", "x");
        } else if (content == "nested") {
            write_file("fremd/unter/app.db", "x");
        } else if (content == "folder") {
            QVERIFY(QDir().mkpath("fremd/app.db"));
        } else if (content == "text") {
            write_file("fremd/app.db", "Dies ist keine Datenbank, sondern eine Notiz. " + QByteArray(200, '.'));
        } else {
            // This one is a valid SQLite file, so it gets past the check for a database and fails
            // at the check of the tables. The connection closes with the block, before the backup
            // reads the file.
            QVERIFY(QDir().mkpath("fremd"));
            SQLite::Database other("fremd/app.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            other.exec("CREATE TABLE rezepte (id INTEGER PRIMARY KEY, name TEXT)");
        }
        // The backup takes the foreign folder without complaint; refusing it is left to
        // restore_register.
        DataBackup::backup("fremd", "fremd.zip");

        QCOMPARE(failure_of([] { DataBackup::restore_register("fremd.zip", "data"); }), message);
        QCOMPARE(snapshot("data"), before);
        QCOMPARE(left_beside(work.path(), {"data", "fremd", "fremd.zip"}), QStringList());
    }

    void backups_of_this_program_always_restore()
    {
        TempWorkdir work;
        {
            Database db(QStringLiteral("data/app.db"));
            db.add_supplier(QStringLiteral("Gesichert"));
        }
        write_file("data/settings.json", "{}");
        DataBackup::backup("data", "backup.zip");
        {
            // Added after the backup, so this supplier must be gone once the archive is restored,
            // while the earlier one stays.
            Database db(QStringLiteral("data/app.db"));
            db.add_supplier(QStringLiteral("Später"));
        }
        DataBackup::restore_register("backup.zip", "data");
        SQLite::Database restored("data/app.db", SQLite::OPEN_READONLY);
        QCOMPARE(restored.execAndGet("SELECT count(*) FROM suppliers WHERE name = 'Später'").getInt(), 0);
        QCOMPARE(restored.execAndGet("SELECT count(*) FROM suppliers WHERE name = 'Gesichert'").getInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBackupIntegrity)
#include "test_backup_integrity.moc"

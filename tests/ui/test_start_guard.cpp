// What the start does before the window opens: one program per data folder,
// left-overs of a killed restore, and data on a network file system.
#include "WindowSupport.h"

#include "ui/Application.h"
#include "workspace/DataFolderGuard.h"

#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A second process that holds the data folder until it is killed.
class OtherInstance {
public:
    // Returns only once the child has settled the lock: the child reports one byte through the
    // pipe and the parent blocks in read() until it arrives. If the child dies early, the parent
    // has already closed its own write end, so read() returns 0 and holds_ stays false. A failed
    // fork ends the same way, with pid_ at -1.
    OtherInstance()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // The child inherits the working directory through fork(), so a TempWorkdir has to
            // exist before this object for both processes to mean the same folder.
            const auto lock = InstanceLock::acquire(DataLocation::in_working_directory());
            const char answer = lock ? 'y' : 'n';
            // _exit() skips the destructors and exit handlers that the child copied from the test
            // program.
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(1);
            // The child must never return into the test code, and the lock has to stay in scope,
            // so it sleeps here until it is killed.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        holds_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~OtherInstance() { kill(); }
    bool holds() const { return holds_; }
    // As a crash would: no chance to clean up.
    void kill()
    {
        // The check matters because kill() with -1 would signal every process the user may reach,
        // and with 0 the own process group. waitpid() returns only after the child is gone, so its
        // open files are closed before the test goes on.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // Makes a second call harmless, as when the destructor runs after a test has already
            // called kill().
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool holds_ = false;
};

// A data folder with one supplier of the given name.
void make_data_folder(const QString& path, const QString& supplier)
{
    // A failing QVERIFY in a helper returns from the helper only. The test is marked as failed,
    // but its body carries on.
    QVERIFY(QDir().mkpath(path));
    // The service is local, so it is destroyed before the caller opens a window on the same
    // folder.
    SupplierService service{DataLocation(path)};
    QVERIFY(service.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)));
    service.create_supplier(supplier);
}

QStringList supplier_names(MainWindow& w)
{
    QStringList names;
    for (const SupplierRecord& s : w.service->list_suppliers())
        names << s.text_or_empty(QStringLiteral("name"));
    return names;
}

} // namespace

// Each test prepares a working directory, calls open_main_window() and looks at three results:
// whether a window came back, which boxes were recorded and what is left on disk. TempWorkdir
// stands first in these tests because objects are destroyed in reverse order: windows and the
// second process go before the folder they use.
class TestStartGuard : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }
    // The probe is static and would outlive its test. Qt Test runs cleanup() after a failed test
    // too, so a probe holding a reference to a local variable of that test is never called later.
    void cleanup() { DataFolderGuard::set_filesystem_probe({}); }

    void a_second_program_on_the_same_folder_ends_at_once()
    {
        TempWorkdir work;
        OtherInstance other;
        QVERIFY(other.holds());

        const std::unique_ptr<MainWindow> second = open_main_window(DataLocation::in_working_directory());
        QVERIFY(!second);
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("warning|Bereits geöffnet|Die Daten werden bereits von "
                                                           "einem anderen Programmfenster verwendet.")});
        // Nothing was made: the other program owns the folder.
        QVERIFY(!QFileInfo::exists(QStringLiteral("data")));

        // A lock left by a crashed program is no obstacle.
        other.kill();
        // Shows that the lock file really survived the kill. The next start therefore succeeds
        // although the file exists, and not because the folder was clean.
        QVERIFY(QFileInfo::exists(QStringLiteral(".data.lock")));
        Prompt::shown().clear();
        const std::unique_ptr<MainWindow> after_crash = open_main_window(DataLocation::in_working_directory());
        QVERIFY(after_crash);
        QVERIFY2(Prompt::shown().isEmpty(), qPrintable(shown_boxes().join('\n')));
        QVERIFY(!QFileInfo::exists(QStringLiteral("data/.data.lock")));
    }

    void the_lock_is_held_while_the_window_lives()
    {
        TempWorkdir work;
        {
            // The inner block ends the life of the window. Inside it a second acquire must fail
            // even within the same process; after it the same call must succeed.
            const std::unique_ptr<MainWindow> w = open_main_window(DataLocation::in_working_directory());
            QVERIFY(w);
            QVERIFY(!InstanceLock::acquire(DataLocation::in_working_directory()));
        }
        QVERIFY(InstanceLock::acquire(DataLocation::in_working_directory()));
    }

    // The cache of server documents is tidied after the window is up, never before it.
    void the_document_cache_is_tidied_after_the_start()
    {
        TempWorkdir work;
        QTemporaryDir cache;
        const QByteArray saved = qgetenv("XDG_CACHE_HOME");
        // Points the cache at a temporary folder, so the test neither sees nor deletes files of
        // the real user. The guard is declared after the folder and the window after the guard, so
        // the window closes first, then the variable is restored, and the folder goes last.
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", saved); });
        const QString folder = cache.path() + QStringLiteral("/lieferantenregister/4711");
        QVERIFY(QDir().mkpath(folder));
        const QString old_file = folder + QStringLiteral("/alt.pdf");
        const QString new_file = folder + QStringLiteral("/neu.pdf");
        for (const QString& path : {old_file, new_file}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4");
        }
        QFile old(old_file);
        QVERIFY(old.open(QIODevice::ReadWrite));
        // Set after the content was written, because writing would renew the modification time.
        // The file is reopened since setFileTime() needs an open file. At eight days it is due for
        // removal, while the file written just now has to stay.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-8), QFileDevice::FileModificationTime));
        old.close();

        const std::unique_ptr<MainWindow> w = open_main_window(DataLocation::in_working_directory());
        QVERIFY(w);
        // No event loop has run since the start, so the old file must still be there. The next
        // check runs the event loop while it waits, which gives the tidying its chance.
        QVERIFY(QFileInfo::exists(old_file));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(old_file), 10000);
        // Looked at only after the old file has vanished, when the tidying has demonstrably
        // reached this folder.
        QVERIFY(QFileInfo::exists(new_file));
    }

    void left_overs_of_a_killed_restore_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("suppliers");
        QTest::addColumn<QStringList>("boxes");
        const QString finished = QStringLiteral("information|Restore|Eine unterbrochene Wiederherstellung wurde "
                                                "abgeschlossen.");
        const QString undone = QStringLiteral("information|Restore|Eine unterbrochene Wiederherstellung wurde "
                                              "rückgängig gemacht; die vorherigen Daten sind wieder da.");
        // The "complete" marker decides the outcome when the data folder is missing: with it the
        // new data is moved into place, without it the old data comes back. If the data folder
        // exists, nothing is restored and no box appears.
        QTest::newRow("killed between the two moves: finished") << "both" << QStringList{"Neu"}
                                                                << QStringList{finished};
        QTest::newRow("new folder not complete, old aside: undone") << "old-only" << QStringList{"Alt"}
                                                                    << QStringList{undone};
        QTest::newRow("stale staging beside intact data: removed") << "intact" << QStringList{"Aktuell"}
                                                                   << QStringList();
    }
    void left_overs_of_a_killed_restore()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, suppliers);
        QFETCH(QStringList, boxes);
        TempWorkdir work;
        const QString staging = QStringLiteral(".data-restore-Ab12Cd");
        // The old data is set aside in all three states. For "intact" this shows that it must not
        // replace a data folder that is still in place.
        make_data_folder(staging + QStringLiteral("/old"), QStringLiteral("Alt"));
        if (state == QLatin1String("both")) {
            make_data_folder(staging + QStringLiteral("/data"), QStringLiteral("Neu"));
            write_file(staging + QStringLiteral("/complete"), QByteArray());
        } else if (state == QLatin1String("old-only")) {
            // Extraction was cut short: no marker, a partial new folder.
            write_file(staging + QStringLiteral("/data/suppliers/halb.pdf"), "halb");
        } else {
            make_data_folder(QStringLiteral("data"), QStringLiteral("Aktuell"));
        }

        const std::unique_ptr<MainWindow> w = open_main_window(DataLocation::in_working_directory());
        QVERIFY(w);
        QCOMPARE(shown_boxes(), boxes);
        QStringList names = supplier_names(*w);
        // The demo supplier of a new database is not the point here, so it is taken out and only
        // the name that marks the folder's origin remains: "Neu", "Alt" or "Aktuell".
        names.removeAll(QStringLiteral("Beispiel GmbH"));
        QCOMPARE(names, suppliers);
        // The staging folder has to be gone in each state, otherwise the next start would find it
        // again.
        QVERIFY(!QFileInfo::exists(staging));
    }

    void network_file_systems_are_named_data()
    {
        // The column is 64 bits wide because values such as 0xFF534D42 do not fit a signed 32-bit
        // integer. QFETCH needs exactly the column's type, hence the LL suffix on the numbers.
        QTest::addColumn<qlonglong>("f_type");
        QTest::addColumn<QString>("kind");
        QTest::newRow("NFS") << 0x6969LL << "NFS";
        QTest::newRow("SMB") << 0x517BLL << "SMB/CIFS";
        QTest::newRow("CIFS") << 0xFF534D42LL << "SMB/CIFS";
        QTest::newRow("SMB2") << 0xFE534D42LL << "SMB/CIFS";
        QTest::newRow("FUSE") << 0x65735546LL << "FUSE";
        QTest::newRow("ext4") << 0xEF53LL << "";
        QTest::newRow("tmpfs") << 0x01021994LL << "";
        QTest::newRow("btrfs") << 0x9123683ELL << "";
    }
    void network_file_systems_are_named()
    {
        QFETCH(qlonglong, f_type);
        QFETCH(QString, kind);
        // A local file system yields no kind, which value_or() turns into an empty string, as the
        // last three rows expect.
        QCOMPARE(DataFolderGuard::network_filesystem_kind(static_cast<long>(f_type)).value_or(QString()), kind);
    }

    void data_on_a_network_share_warns_and_starts()
    {
        TempWorkdir work;
        QString probed;
        // Stands in for a real network mount: 0x6969 is the NFS value from the table above. The
        // path is noted to show which folder was asked about.
        DataFolderGuard::set_filesystem_probe([&probed](const QString& path) {
            probed = path;
            return 0x6969L;
        });
        const std::unique_ptr<MainWindow> w = open_main_window(DataLocation::in_working_directory());
        QVERIFY(w);
        QCOMPARE(shown_boxes().size(), 1);
        QVERIFY(shown_boxes().at(0).startsWith(
            QLatin1String("warning|Netzlaufwerk|Der Datenordner liegt auf einem Netzlaufwerk (NFS).")));
        QVERIFY(shown_boxes().at(0).contains(QLatin1String("Servermodus")));
        // Before the first start the folder is missing: its parent is asked.
        QCOMPARE(probed, QFileInfo(work.path()).canonicalFilePath());
        // The warning does not stop the start: a new database with the demo supplier is open
        // behind it.
        QCOMPARE(supplier_names(*w), QStringList{QStringLiteral("Beispiel GmbH")});
    }
};

QTEST_MAIN(TestStartGuard)
#include "test_start_guard.moc"

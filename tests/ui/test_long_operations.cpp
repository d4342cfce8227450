// Backup, restore and upload run on a worker: the window's event loop keeps
// running, a stop leaves nothing behind, and errors reach the usual boxes.
#include "WindowSupport.h"
#include "DialogSupport.h"
#include "FaultSupport.h"

#include "common/AppError.h"
#include "ui/AsyncTask.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ProgressDialog.h"
#include "workspace/DataBackup.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// 1 << 20 is 1048576, which still fits an int. The qint64 type matters for the test tables: 48 *
// kMiB is then already a qint64 and goes into a qint64 column without a cast.
constexpr qint64 kMiB = 1 << 20;

// Real bytes that deflate compresses quickly, so that the archive tests stay short.
QString write_big_file(const QString& path, qint64 bytes)
{
    // QFile::open creates no folders, so the parent is made first; the tests pass paths such as
    // quelle/gross.pdf whose folder may not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QByteArray block;
    // Reserved at once: each += of a QStringBuilder would otherwise reallocate
    // to the exact new size, quadratic in the block (minutes under the sanitizers).
    block.reserve(int(kMiB) + 64);
    // A line is the number plus 21 bytes, at most 26 here because i stays at five digits. The loop
    // can therefore overshoot 1 MiB by less than one line, which fits the 64 spare bytes reserved
    // above.
    for (int i = 0; block.size() < kMiB; ++i)
        block += QByteArray::number(i) + " Artikel;Preis;Menge\n";
    block.truncate(int(kMiB));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return path;
    // The last round writes only what remains: 2.5 MiB would go out as 1, 1 and 0.5 MiB. The QFile
    // destructor flushes and closes the file on return, so the caller finds it complete on disk.
    for (qint64 written = 0; written < bytes; written += kMiB)
        f.write(block.constData(), std::min(kMiB, bytes - written));
    return path;
}

// Hidden and system entries are listed too, so that a leftover temporary file or folder shows up
// in the comparison. Sorting by name makes two lists of the same folder comparable with QCOMPARE.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Joins title and text as "title|text", the form of the k…Progress constants below. One QCOMPARE
// against a one-element list then checks the wording and also that exactly one progress display
// appeared.
QStringList progress_shown()
{
    QStringList out;
    for (const Prompt::Shown& s : Prompt::progress_shown())
        out << s.title + QLatin1Char('|') + s.text;
    return out;
}

// Counts the ticks of a 5 ms timer while it lives.
struct Ticker {
    QTimer timer;
    int ticks = 0;
    Ticker()
    {
        // The lambda holds this, so a Ticker must stay where it was built; its QTimer member
        // already makes it impossible to copy. The connection ends when the timer is destroyed
        // together with the struct.
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(5);
    }
};

// Lies inside data, the folder that is backed up, so that the archive has many megabytes to work
// through and a stop can fall in the middle.
const QString kBig = QStringLiteral("data/suppliers/gross.bin");
const QString kBackupProgress = QStringLiteral("Backup|Backup wird erstellt…");
const QString kRestoreProgress = QStringLiteral("Restore|Daten werden wiederhergestellt…");
const QString kUploadProgress = QStringLiteral("Datei hochladen|Dateien werden hochgeladen…");

// Input for the upload dialog, keyed by field name. The path field takes several files separated
// by semicolons, as the cancelled upload below uses it.
QVariantMap upload_input(const QString& paths)
{
    return QVariantMap{{QStringLiteral("path_edit"), paths}, {QStringLiteral("label_edit"), QStringLiteral("Q1")}};
}

} // namespace

// Drives the three long operations through the real window while answers queued in Prompt stand in
// for the user. Each test queues its answers first and then calls the operation, which returns
// when the work has ended, been stopped or failed; after that the recorded boxes, the status bar
// and the files on disk are compared. The last two tests go below the window, to ProgressDialog
// and AsyncTask directly.
class TestLongOperations : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so that the recorded boxes belong to the
    // current case alone.
    void init() { Prompt::start_recording(); }

    void event_loop_runs_during_work_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("backup") << "backup";
        QTest::newRow("restore") << "restore";
        QTest::newRow("upload") << "upload";
    }
    void event_loop_runs_during_work()
    {
        QFETCH(QString, operation);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const QString zip = s.dir.file("sicherung.zip");
        if (operation == QLatin1String("restore")) {
            write_big_file(kBig, 96 * kMiB);
            // The archive is made directly through DataBackup, without the window. It therefore
            // adds no progress display, and the comparison with a single expected entry further
            // down still holds.
            DataBackup::backup(QStringLiteral("data"), zip);
            Prompt::queue_files({zip});
            Prompt::queue_question(true);
        } else if (operation == QLatin1String("backup")) {
            write_big_file(kBig, 96 * kMiB);
            Prompt::queue_files({zip});
        } else {
            // The upload source lies outside data, as a file chosen by a user would.
            Prompt::queue_dialog(answer_dialog(upload_input(write_big_file(s.dir.file("gross.pdf"), 192 * kMiB))));
        }

        // Created after the big files and the archive are ready, so that ticks can come from the
        // operation itself and not from the preparation.
        Ticker ticker;
        if (operation == QLatin1String("backup"))
            s.w.backup_data();
        else if (operation == QLatin1String("restore"))
            s.w.restore_data();
        else
            s.w.upload_button->click();
        // A QTimer fires only when its thread processes events. Work that blocked the window's
        // thread from start to end would leave the count at 0.
        QVERIFY2(ticker.ticks > 0, "the timer never fired while the work ran");

        const QStringList boxes = shown_boxes();
        QVERIFY(!boxes.isEmpty());
        // The part before the first bar is the kind of box. Ending on "information" means that the
        // operation reported success and not an error.
        QCOMPARE(boxes.last().section(QLatin1Char('|'), 0, 0), QStringLiteral("information"));
        const QString expected = operation == QLatin1String("backup")    ? kBackupProgress
                                 : operation == QLatin1String("restore") ? kRestoreProgress
                                                                         : kUploadProgress;
        QCOMPARE(progress_shown(), QStringList{expected});
        // Nothing left in the queue proves that each prepared file choice, question or dialog was
        // really asked for.
        QCOMPARE(Prompt::pending_answers(), 0);
    }

    void cancelled_backup_leaves_no_archive_data()
    {
        QTest::addColumn<QByteArray>("existing"); // empty: no file at the target
        QTest::newRow("new target") << QByteArray();
        QTest::newRow("existing archive stays") << QByteArray("die alte Sicherung");
    }
    void cancelled_backup_leaves_no_archive()
    {
        QFETCH(QByteArray, existing);
        TestWindow s;
        write_big_file(kBig, 64 * kMiB);
        // The target gets a folder of its own, so that its listing shows just what the backup left
        // there.
        QDir().mkpath(s.dir.file("ziel"));
        const QString zip = s.dir.file("ziel/sicherung.zip");
        if (!existing.isEmpty())
            write_file(zip, existing);
        Prompt::queue_files({zip});
        // Half of the 64 MiB in the big file, so the stop comes while the work is under way and
        // not before or after it.
        Prompt::queue_progress_cancel(32 * kMiB);
        s.w.backup_data();

        // The file choice is the single box: a stop by the user is no error and no success, and is
        // reported in the status bar instead.
        QCOMPARE(shown_boxes(), QStringList{"files|Backup speichern|"});
        QCOMPARE(progress_shown(), QStringList{kBackupProgress});
        QCOMPARE(s.w.statusBar()->currentMessage(), QStringLiteral("Backup abgebrochen."));
        // A partly written archive or a temporary file beside it would appear as an extra entry
        // here. With an existing archive, its content is compared as well, since the name alone
        // would not reveal an overwrite.
        QCOMPARE(entries(s.dir.file("ziel")), existing.isEmpty() ? QStringList() : QStringList{"sicherung.zip"});
        if (!existing.isEmpty())
            QCOMPARE(read_file(zip), existing);
    }

    void cancelled_restore_leaves_data_unchanged_data()
    {
        QTest::addColumn<qint64>("after_bytes");
        QTest::newRow("at once") << qint64(0);
        QTest::newRow("half way") << 48 * kMiB;
    }
    void cancelled_restore_leaves_data_unchanged()
    {
        QFETCH(qint64, after_bytes);
        TestWindow s;
        write_big_file(kBig, 96 * kMiB);
        const QString zip = s.dir.file("sicherung.zip");
        DataBackup::backup(QStringLiteral("data"), zip);
        // The data must differ from the archive before the restore starts: one file is missing and
        // another is new. Otherwise a restore that went through despite the stop would give the
        // same snapshot and go unnoticed.
        QVERIFY(QFile::remove(kBig));
        write_file(QStringLiteral("data/neu.txt"), "nach dem Backup");
        const auto before = snapshot(QStringLiteral("data"));
        // Taken after the archive is written, so that sicherung.zip counts as expected and just a
        // new neighbour makes the later comparison fail.
        const QStringList beside = entries(s.dir.path());

        Prompt::queue_files({zip});
        Prompt::queue_question(true);
        Prompt::queue_progress_cancel(after_bytes);
        s.w.restore_data();

        QCOMPARE(shown_boxes(), (QStringList{"files|Backup laden|",
                                             "question|Restore|Bestehende Daten werden überschrieben. Fortfahren?"}));
        QCOMPARE(progress_shown(), QStringList{kRestoreProgress});
        QCOMPARE(s.w.statusBar()->currentMessage(), QStringLiteral("Restore abgebrochen."));
        QCOMPARE(snapshot(QStringLiteral("data")), before);
        QCOMPARE(entries(s.dir.path()), beside); // no staging folder left
        // A stopped restore must not report the data as replaced, since the files under data are
        // still the ones from before.
        QVERIFY(!s.w.service->data_replaced());
    }

    void cancelled_upload_keeps_only_finished_files_data()
    {
        QTest::addColumn<qint64>("after_bytes");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("before the first file") << qint64(0) << QStringList();
        // klein.txt has 5 bytes, so a stop after 16 MiB falls inside the 128 MiB of gross.pdf. The
        // first file is then complete and stays, the second is dropped and the third is not begun.
        QTest::newRow("during the second file") << 16 * kMiB << QStringList{"klein.txt"};
    }
    void cancelled_upload_keeps_only_finished_files()
    {
        QFETCH(qint64, after_bytes);
        QFETCH(QStringList, stored);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        const QString small = write_file(s.dir.file("quelle/klein.txt"), "klein");
        const QString big = write_big_file(s.dir.file("quelle/gross.pdf"), 128 * kMiB);
        // The small file is named twice on purpose. Had the upload gone on after the stop, a
        // second copy of klein.txt would appear in the lists below.
        Prompt::queue_dialog(answer_dialog(upload_input(small + ";" + big + ";" + small)));
        Prompt::queue_progress_cancel(after_bytes);
        s.w.upload_button->click();

        QCOMPARE(shown_boxes(), QStringList{"dialog|Datei hochladen|"});
        QCOMPARE(progress_shown(), QStringList{kUploadProgress});
        QCOMPARE(s.w.statusBar()->currentMessage(), QStringLiteral("Hochladen abgebrochen."));
        QStringList recorded;
        for (const FileRecord& f : s.w.service->all_files(supplier))
            recorded << f.text_or_empty("filename").mid(11); // without "yyyy-MM-dd_"
        QCOMPARE(recorded, stored);
        // On disk exactly the recorded copies: no partial copy, no temporary file.
        QStringList on_disk;
        // Searches all subfolders, hidden files included. The iterator promises no order, which
        // does not matter because at most one file is expected.
        QDirIterator it(QStringLiteral("data/suppliers"), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            on_disk << it.next().section(QLatin1Char('/'), -1).mid(11); // without "yyyy-MM-dd_"
        QCOMPARE(on_disk, stored);
    }

    void worker_errors_reach_the_usual_boxes_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("box");
        // Backup and restore give just the start of the text, because the cause after the colon
        // comes from lower layers. The two upload rows give the whole text.
        QTest::newRow("backup onto a folder") << "backup"
                                              << "critical|Fehler|Backup fehlgeschlagen: ";
        QTest::newRow("restore of no ZIP") << "restore"
                                           << "critical|Fehler|Restore fehlgeschlagen: ";
        QTest::newRow("upload of a missing file")
            << "upload"
            << "critical|Fehler|Konnte Dateien nicht speichern: Quelldatei nicht gefunden: fehlt.pdf";
        QTest::newRow("upload by a viewer") << "viewer"
                                            << "warning|Keine Berechtigung|Admin-Rechte erforderlich.";
    }
    void worker_errors_reach_the_usual_boxes()
    {
        QFETCH(QString, operation);
        QFETCH(QString, box);
        TestWindow s;
        if (operation == QLatin1String("backup")) {
            // A folder already bears the name of the archive, so the backup cannot put its file
            // there.
            QDir().mkpath(s.dir.file("ordner.zip"));
            Prompt::queue_files({s.dir.file("ordner.zip")});
            s.w.backup_data();
        } else if (operation == QLatin1String("restore")) {
            Prompt::queue_files({write_file(s.dir.file("kaputt.zip"), "kein ZIP")});
            Prompt::queue_question(true);
            s.w.restore_data();
        } else {
            if (operation == QLatin1String("viewer")) {
                add_viewer(QStringLiteral("leser"), QStringLiteral("geheim"));
                QVERIFY(login_as(s.w, QStringLiteral("leser"), QStringLiteral("geheim")));
            } else {
                QVERIFY(login_admin(s.w));
            }
            // The same missing file serves both upload rows. The viewer is told about the missing
            // admin rights and not about the file, which shows that rights are checked first.
            Prompt::queue_dialog(answer_dialog(upload_input(QStringLiteral("fehlt.pdf"))));
            s.w.upload_button->click();
        }
        // The progress display was opened even though the work failed, so the error arose during
        // the operation and had to travel back to the window.
        QVERIFY(!Prompt::progress_shown().isEmpty());
        const QString last = shown_boxes().last();
        QVERIFY2(last.startsWith(box), qPrintable(last));
        if (operation != QLatin1String("backup") && operation != QLatin1String("restore"))
            QCOMPARE(last, box);
        // The restore shows three boxes: file choice, question and error. The others show two, the
        // file choice or upload dialog and then the message.
        QCOMPARE(shown_boxes().size(), operation == QLatin1String("restore") ? 3 : 2);
    }

    // The real dialog: "Abbrechen" stops the work until it has committed, then is disabled.
    void dialog_offers_cancel_until_committed_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("before commit: stops") << false;
        QTest::newRow("after commit: runs to its end") << true;
    }
    void dialog_offers_cancel_until_committed()
    {
        QFETCH(bool, commit);
        QWidget parent;
        // Atomic because the timer sets it in the window's thread while the work reads it in the
        // worker's loop.
        std::atomic<bool> looked{false};
        QString title, label, button;
        bool enabled = false;
        QTimer watch;
        // The values are stored and compared after the run, because a QVERIFY in here would leave
        // just the lambda and not the test. The timer can fire since the dialog keeps the event
        // loop running during the work.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = parent.findChild<ProgressDialog*>(QStringLiteral("progress_dialog"));
            if (!dialog || !dialog->isVisible() || looked)
                return;
            if (commit && dialog->cancel_button->isEnabled())
                return; // the refresh has not seen the commit yet
            title = dialog->windowTitle();
            label = dialog->label_text->text();
            button = dialog->cancel_button->text();
            enabled = dialog->cancel_button->isEnabled();
            // Before the commit this click stops the work. After it the button is disabled and
            // QPushButton::click does nothing, so the work goes on; looked is set last because it
            // releases the worker's loop in that case.
            dialog->cancel_button->click();
            looked = true;
        });
        watch.start(10);

        bool cancelled = false;
        int steps = 0;
        try {
            ProgressDialog::run(&parent, QStringLiteral("Backup"), QStringLiteral("Backup wird erstellt…"),
                                [&](const Progress& progress) {
                                    if (commit)
                                        progress.commit();
                                    // Bounded, so that a broken dialog fails instead of hanging.
                                    for (; steps < 3000 && !(commit && looked); ++steps) {
                                        // This call is where a stop takes effect: it ends the work
                                        // with OperationCancelled. With 5 ms per step the limit of
                                        // 3000 amounts to at least 15 seconds.
                                        progress.step(steps, 3000);
                                        QThread::msleep(5);
                                    }
                                });
        } catch (const OperationCancelled&) {
            // The exception raised in the worker arrives here, in the thread that called run.
            cancelled = true;
        }
        QVERIFY(looked);
        QCOMPARE(title, QStringLiteral("Backup"));
        QCOMPARE(label, QStringLiteral("Backup wird erstellt…"));
        QCOMPARE(button, QStringLiteral("Abbrechen"));
        QCOMPARE(enabled, !commit);
        QCOMPARE(cancelled, !commit);
        // Reaching 3000 would mean that the loop ran out by itself, without the click or the look
        // at the dialog having ended it.
        QVERIFY(steps < 3000);
        QVERIFY(!parent.findChild<ProgressDialog*>()); // gone with the work
    }

    // Work begun while the program quits (a check queued behind the first
    // paint) still ends and reports its error, instead of waiting forever for
    // a loop that no longer runs; quitting() says so beforehand.
    void work_begun_while_quitting_ends()
    {
        QVERIFY(!AsyncTask::quitting());
        bool quitting = false;
        bool done = false;
        QString error;
        // A zero timer fires once exec below has started its loop, so the lambda runs inside that
        // loop.
        QTimer::singleShot(0, qApp, [&] {
            // The order matters: exit comes first, so that both runs begin when the loop is
            // already told to stop but the lambda has not yet returned.
            QCoreApplication::exit(0);
            quitting = AsyncTask::quitting();
            AsyncTask::run([&] { done = true; });
            try {
                AsyncTask::run([] { throw AppError(QStringLiteral("Platte voll")); });
            } catch (const AppError& e) {
                error = e.message();
            }
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(quitting);
        QVERIFY(done);
        QCOMPARE(error, QStringLiteral("Platte voll"));
        // The state belongs to the loop that has ended. If it stayed set, later work in the same
        // process would be treated as begun while quitting.
        QVERIFY(!AsyncTask::quitting());
        QVERIFY(!AsyncTask::running());
    }
};

// Builds a QApplication, which the widgets need, and runs the private slots. The moc include below
// is required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestLongOperations)
#include "test_long_operations.moc"

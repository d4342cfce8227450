/*
 * Runs the window's backup and restore on real files in a temporary working folder. Answers to
 * file dialogs and questions are queued in Prompt before the action starts, and the boxes it
 * recorded are compared afterwards. A snapshot of the data folder before and after shows whether
 * anything changed. After a successful restore app.db is compared row by row, because the restore
 * adds an entry to the change log. From then on the service reports its data as replaced and
 * refuses changes until the program is started again.
 */
#include "TestSupport.h"

#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QAction>
#include <QDirIterator>
#include <QMap>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Every folder (empty content, trailing "/") and file below root, by relative path.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // A QMap sorts by path, so two snapshots compare equal whatever order the folders were read
    // in.
    QMap<QString, QByteArray> tree;
    const QDir base(QFileInfo(root).absoluteFilePath());
    // Hidden and system entries are included so that a lost dotfile would be noticed.
    // NoDotAndDotDot leaves out the folder itself and its parent.
    QDirIterator it(base.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        // The search index is derived from the documents: backups leave it out.
        if (relative.startsWith(QLatin1String("suchindex.db")))
            continue;
        // The trailing slash records empty folders, which have no file to stand for them, and
        // keeps a folder "leer" apart from a file of that name.
        if (it.fileInfo().isDir())
            tree.insert(relative + QLatin1Char('/'), QByteArray());
        else
            tree.insert(relative, comparable_content(relative, read_file(path)));
    }
    return tree;
}

// Every row of the register's tables and of the change log in a copy of app.db, oldest first.
QStringList rows_of_database(const QByteArray& content)
{
    // SQLite opens files, not bytes, so the content goes into a temporary folder first. It is
    // declared before the database and so destroyed after it: the file is closed by the time the
    // folder is removed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.db"));
    write_file(path, content);
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
    QStringList rows;
    // change_log comes last on purpose: a new entry of it ends up at the end of the list, and the
    // rows before it keep their places.
    for (const char* table : {"suppliers", "contacts", "files", "users", "change_log"}) {
        // A table name cannot be bound as a parameter, so it is joined into the statement; the
        // names come from the fixed list above. Without ORDER BY, SQLite promises no row order.
        SQLite::Statement st(db, std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (st.executeStep()) {
            // The table's name is the first cell, which shifts the columns by one: column 0 of the
            // table is cell 1.
            QStringList cells{QString::fromLatin1(table)};
            // NULL gets a text of its own, so it does not compare equal to an empty value.
            for (int i = 0; i < st.getColumnCount(); ++i)
                cells << (st.getColumn(i).isNull() ? QStringLiteral("<null>")
                                                   : QString::fromUtf8(st.getColumn(i).getText()));
            rows << cells.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// One "kind:title" per recorded box, in the order shown. The texts are left out because tests
// check them separately, some only by how they begin.
QStringList kinds_and_titles()
{
    QStringList out;
    for (const Prompt::Shown& s : Prompt::shown())
        out << s.kind + QLatin1Char(':') + s.title;
    return out;
}

// Logs in at the service and then switches the window, as the window does not follow the service
// by itself here. A failed QVERIFY leaves only this helper: the calling test is marked as failed
// but runs on.
void login_as_admin(MainWindow& w)
{
    QVERIFY(w.service->login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)));
    w.set_admin_mode(true, QStringLiteral("admin"));
}

} // namespace

class TestBackupRestoreUi : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void backup_without_data_folder_says_so()
    {
        TempWorkdir dir;
        MainWindow w;
        // The window is already open, so the folder disappears while the program runs. The
        // relative path works because the temporary folder is the working directory.
        QVERIFY(QDir().rename(QStringLiteral("data"), QStringLiteral("woanders")));
        w.backup_data();
        // One box in all: the missing folder is noticed before the save dialog asks for a name.
        QCOMPARE(Prompt::shown().size(), 1);
        QCOMPARE(Prompt::shown().at(0).kind, QStringLiteral("information"));
        QCOMPARE(Prompt::shown().at(0).title, QStringLiteral("Backup"));
        QCOMPARE(Prompt::shown().at(0).text, QStringLiteral("Datenordner nicht gefunden."));
        QVERIFY(!QFile::exists(dir.file("backup.zip")));
    }

    void cancel_does_nothing_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("pick_file");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("backup: save dialog cancelled") << false << false << QStringList{"files:Backup speichern"};
        QTest::newRow("restore: open dialog cancelled") << true << false << QStringList{"files:Backup laden"};
        QTest::newRow("restore: No") << true << true << QStringList{"files:Backup laden", "question:Restore"};
    }
    void cancel_does_nothing()
    {
        QFETCH(bool, restore);
        QFETCH(bool, pick_file);
        QFETCH(QStringList, expected);
        TempWorkdir dir;
        MainWindow w;
        const QString zip = dir.file("alt.zip");
        // The file is no ZIP. If the "No" were ignored, the restore would go on and fail with an
        // error box, and the list of boxes would no longer match.
        if (pick_file) {
            write_file(zip, "egal");
            Prompt::queue_files({zip});
            Prompt::queue_question(false);
        }
        // Taken once the window is open, so that what it writes on starting counts as the state
        // before.
        const auto before = snapshot(QStringLiteral("data"));
        restore ? w.restore_data() : w.backup_data();
        QCOMPARE(kinds_and_titles(), expected);
        // The two file dialogs offer the same filter, and each case opens exactly one of them.
        QCOMPARE(Prompt::file_filters(), QStringList{QStringLiteral("ZIP (*.zip)")});
        QCOMPARE(snapshot(QStringLiteral("data")), before);
        QVERIFY(!w.service->data_replaced());
        QVERIFY(!QFile::exists(dir.file("backup.zip")));
    }

    // No answer is queued, and the question is still the last box: without a "yes" the restore
    // goes no further.
    void restore_question_text()
    {
        TempWorkdir dir;
        MainWindow w;
        Prompt::queue_files({write_file(dir.file("x.zip"), "egal")});
        w.restore_data();
        QCOMPARE(Prompt::shown().last().text, QStringLiteral("Bestehende Daten werden überschrieben. Fortfahren?"));
    }

    // The menu has two entries for each direction: exporting data opens the same dialog as the
    // backup, importing the same as the restore.
    void menu_entries_start_backup_and_restore_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");

        QTest::newRow("Backup (Datenordner)") << "backup_action"
                                              << "Backup speichern";
        QTest::newRow("Daten exportieren") << "export_action"
                                           << "Backup speichern";
        QTest::newRow("Restore (Datenordner)") << "restore_action"
                                               << "Backup laden";
        QTest::newRow("Daten importieren") << "import_action"
                                           << "Backup laden";
    }
    void menu_entries_start_backup_and_restore()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        TempWorkdir dir;
        MainWindow w;
        auto* entry = w.findChild<QAction*>(action);
        // findChild returns null for an unknown object name, so this comes before the trigger.
        QVERIFY(entry);
        // No file name is queued, so the run ends at the file dialog, whose title tells which of
        // the two actions was started.
        entry->trigger();
        QCOMPARE(kinds_and_titles(), QStringList{QStringLiteral("files:") + title});
    }

    void round_trip_restores_backup_content()
    {
        TempWorkdir dir;
        MainWindow w;
        w.theme_light_action->trigger(); // settings.json belongs to the backup too
        write_file(dir.file("data/suppliers/notizen/liste.txt"), "Preise 2025\n");
        // An empty folder has no file to bring it back, so the archive must carry the folder
        // itself.
        QDir().mkpath(dir.file("data/leer"));
        const auto saved = snapshot(QStringLiteral("data"));
        // Makes sure the snapshot holds the database and the empty folder; two snapshots lacking
        // them would compare equal and prove nothing.
        QVERIFY(saved.contains(QStringLiteral("app.db")));
        QVERIFY(saved.contains(QStringLiteral("leer/")));

        const QString zip = dir.file("sicherung.zip");
        Prompt::queue_files({zip});
        w.backup_data();
        QCOMPARE(kinds_and_titles(), (QStringList{"files:Backup speichern", "information:Backup"}));
        QCOMPARE(Prompt::shown().last().text, QStringLiteral("Backup erstellt."));
        QVERIFY(QFile::exists(zip));

        // One file deleted, one added and one changed. The restore has to bring back the first,
        // remove the second and reset the third, so unpacking over the existing folder would not
        // be enough.
        QVERIFY(QFile::remove(dir.file("data/suppliers/notizen/liste.txt")));
        write_file(dir.file("data/neu.txt"), "nach dem Backup");
        write_file(dir.file("data/settings.json"), "{}");
        // Shows that the snapshot notices these changes; only then does the equality after the
        // restore mean anything.
        QVERIFY(snapshot(QStringLiteral("data")) != saved);

        // Starts a new record, so the list below holds the boxes of the restore alone.
        Prompt::start_recording();
        Prompt::queue_files({zip});
        Prompt::queue_question(true);
        w.restore_data();
        QCOMPARE(kinds_and_titles(), (QStringList{"files:Backup laden", "question:Restore", "information:Restore"}));
        QCOMPARE(Prompt::shown().last().text, QStringLiteral("Daten wiederhergestellt. Bitte Anwendung neu starten."));
        // Every file as saved; the database as saved but for one more entry
        // of its change log, the restore's.
        auto restored = snapshot(QStringLiteral("data"));
        auto saved_files = saved;
        // take() returns app.db and removes it from the map, so the maps compared below hold only
        // the other files. That is why saved was copied first.
        const QStringList restored_rows = rows_of_database(restored.take(QStringLiteral("app.db")));
        const QStringList saved_rows = rows_of_database(saved_files.take(QStringLiteral("app.db")));
        QCOMPARE(restored, saved_files);
        // The first rows must be the saved ones unchanged. With the size check after it, this
        // leaves room for exactly one new row, at the end.
        QCOMPARE(restored_rows.mid(0, saved_rows.size()), saved_rows);
        QCOMPARE(restored_rows.size(), saved_rows.size() + 1);
        // Cell 0 is the table's name, so cell 4 is the fourth column of change_log and cell 11 the
        // eleventh. Splitting works as long as no value before them contains "|".
        const QStringList entry = restored_rows.last().split(QLatin1Char('|'));
        QCOMPARE(entry.at(0), QStringLiteral("change_log"));
        QCOMPARE(entry.at(4), QStringLiteral("restore"));        // kind
        QCOMPARE(entry.at(11), QStringLiteral("sicherung.zip")); // note
        QVERIFY(w.service->data_replaced());
        // Nothing is reloaded: the window keeps its theme and settings.
        QCOMPARE(w.current_theme, QStringLiteral("light"));
    }

    void backup_failure_is_reported()
    {
        TempWorkdir dir;
        MainWindow w;
        QDir().mkpath(dir.file("ordner.zip")); // a folder cannot become the archive
        Prompt::queue_files({dir.file("ordner.zip")});
        w.backup_data();
        QCOMPARE(kinds_and_titles(), (QStringList{"files:Backup speichern", "critical:Fehler"}));
        // Only the beginning is fixed, since the reason behind it comes from the failing
        // operation. The size check below makes sure that a reason is given at all.
        QVERIFY2(Prompt::shown().last().text.startsWith(QStringLiteral("Backup fehlgeschlagen: ")),
                 qPrintable(Prompt::shown().last().text));
        QVERIFY(Prompt::shown().last().text.size() > QStringLiteral("Backup fehlgeschlagen: ").size());
    }

    void restore_failure_keeps_data_data()
    {
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("not a ZIP") << QByteArray("das ist kein ZIP-Archiv");
        QTest::newRow("empty file") << QByteArray();
        // A local file header that breaks off in its first bytes.
        QTest::newRow("truncated ZIP") << QByteArray("PK\x03\x04\x14\x00", 6);
    }
    void restore_failure_keeps_data()
    {
        QFETCH(QByteArray, content);
        TempWorkdir dir;
        MainWindow w;
        // Gives the folder a settings file with known content, so a restore that began to
        // overwrite or clear files before it failed would show in the snapshot.
        write_file(dir.file("data/settings.json"), "{\"theme\": \"light\"}");
        const auto before = snapshot(QStringLiteral("data"));
        Prompt::queue_files({write_file(dir.file("kaputt.zip"), content)});
        // The user agrees, so the failure comes from the archive and not from a cancelled
        // question.
        Prompt::queue_question(true);
        w.restore_data();
        QCOMPARE(kinds_and_titles(), (QStringList{"files:Backup laden", "question:Restore", "critical:Fehler"}));
        QVERIFY2(Prompt::shown().last().text.startsWith(QStringLiteral("Restore fehlgeschlagen: ")),
                 qPrintable(Prompt::shown().last().text));
        QCOMPARE(snapshot(QStringLiteral("data")), before);
        // After a failed restore the service must not count its data as replaced, or it would
        // refuse changes although the old data is still there.
        QVERIFY(!w.service->data_replaced());
    }

    void works_in_admin_mode_and_refuses_changes_after_restore()
    {
        TempWorkdir dir;
        MainWindow w;
        login_as_admin(w);
        // The save further down needs a selected supplier; without one it could end at a different
        // box than the refusal under test.
        QVERIFY(w.current_supplier_id && *w.current_supplier_id > 0);
        const QString zip = dir.file("b.zip");
        Prompt::queue_files({zip});
        w.backup_data();
        // The backup used up the first queued file, so the same path is queued again for the
        // restore.
        Prompt::queue_files({zip});
        Prompt::queue_question(true);
        w.restore_data();
        QCOMPARE(Prompt::shown().last().kind, QStringLiteral("information"));

        // Clears the record, so the one box counted below comes from the save.
        Prompt::start_recording();
        // The admin is still logged in and the supplier still selected; the save is refused only
        // because the data under the running program was replaced.
        w.save_supplier_info(false);
        QCOMPARE(Prompt::shown().size(), 1);
        QCOMPARE(Prompt::shown().at(0).kind, QStringLiteral("critical"));
        QCOMPARE(Prompt::shown().at(0).title, QStringLiteral("Fehler"));
        // Tests for the sentence within the text, so the error box may put other words around it.
        QVERIFY2(Prompt::shown().at(0).text.contains(
                     QStringLiteral("Daten wurden wiederhergestellt. Bitte Anwendung neu starten.")),
                 qPrintable(Prompt::shown().at(0).text));
    }

    void read_only_mode_can_restore()
    {
        TempWorkdir dir;
        MainWindow w;
        // No login happens here. Backup and restore run to the end without admin mode, unlike
        // saving a supplier's texts.
        QVERIFY(!w.is_admin);
        const QString zip = dir.file("b.zip");
        Prompt::queue_files({zip});
        w.backup_data();
        Prompt::queue_files({zip});
        Prompt::queue_question(true);
        w.restore_data();
        // The full sequence in order; a request for admin rights between the steps would add an
        // entry and fail the comparison.
        QCOMPARE(kinds_and_titles(), (QStringList{"files:Backup speichern", "information:Backup", "files:Backup laden",
                                                  "question:Restore", "information:Restore"}));
    }
};

QTEST_MAIN(TestBackupRestoreUi)
#include "test_backup_restore_ui.moc"

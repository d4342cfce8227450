// Faults met through the window: a database locked by another program, a
// damaged or unusable data folder at start, sources that vanish or cannot be
// read, copies that cannot be deleted, and search texts made to look like SQL.
#include "DialogSupport.h"
#include "FaultSupport.h"
#include "WindowSupport.h"

#include "db/Database.h"
#include "ui/Application.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cerrno>
#include <cstring>

namespace {

// Takes the expected wording from the C library, so the messages are built from the errno and do
// not depend on one fixed text for each system.
QString platform(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Every record names an existing file, and every file in the archive has its record.
QString pairing_problem(MainWindow& w)
{
    // Works in two passes: first from the records to the disk, collecting the paths, then from the
    // disk back to that list. The first mismatch is returned as text, and an empty string means
    // that both sides agree.
    QStringList recorded;
    for (const SupplierRecord& s : w.service->list_suppliers())
        for (const FileRecord& f : w.service->all_files(s.id())) {
            const QString path = f.text_or_empty(QStringLiteral("path"));
            if (!QFileInfo::exists(path))
                return QStringLiteral("record without copy: ") + path;
            // Recorded paths may be relative and the snapshot keys are relative to data/suppliers.
            // Both sides are made absolute, otherwise equal files would not compare equal.
            recorded << QFileInfo(path).absoluteFilePath();
        }
    const Tree archive = snapshot(QStringLiteral("data/suppliers"));
    for (auto it = archive.constBegin(); it != archive.constEnd(); ++it) {
        const QString path = QFileInfo(QStringLiteral("data/suppliers/") + it.key()).absoluteFilePath();
        // Entries with folder_mark are directories; they have no record and are passed over.
        if (it.value() != folder_mark && !recorded.contains(path))
            return QStringLiteral("copy without record: ") + it.key();
    }
    return QString();
}

// Quotes, comment marks, statement ends and whole statements.
const QStringList kProbes = {
    QStringLiteral("O'Brien & Söhne"),
    QStringLiteral("x'); DROP TABLE suppliers; --"),
    QStringLiteral("\" OR \"1\"=\"1"),
    QStringLiteral("' OR '1'='1' --"),
    QStringLiteral("%_*; DELETE FROM files WHERE 1=1; /*"),
};

} // namespace

// Each test sets up one fault, acts, and then checks both the message and that the stored data
// stayed consistent. Paths such as data/app.db are relative to the working directory, so the
// TestWindow or TempWorkdir has to be created before any file is touched.
class TestWindowFaults : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void locked_database_waits_reports_and_recovers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("box");
        // Both rows end in SQLite's own text for a busy database; the words before it tell which
        // way of saving reported the fault.
        QTest::newRow("free texts") << "texts" << "critical|Fehler|Konnte Daten nicht speichern: database is locked";
        QTest::newRow("contact dialog") << "contact" << "critical|Fehler|Aktion fehlgeschlagen: database is locked";
    }

    void locked_database_waits_reports_and_recovers()
    {
        QFETCH(QString, action);
        QFETCH(QString, box);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        expand_sections(s.w, {QStringLiteral("notes_section"), QStringLiteral("contacts_section")});
        // Runs twice, once under the lock and once after it. The dialog answer is queued inside,
        // so that each run has its own.
        const auto act = [&] {
            if (action == QLatin1String("texts")) {
                s.w.notiz_edit->setPlainText(QStringLiteral("Neue Notiz"));
                // Changing the text may arm the delayed save. With the timer stopped, the direct
                // call below is the only save being measured.
                s.w.auto_save_timer->stop();
                s.w.save_supplier_info(false);
            } else {
                Prompt::queue_dialog(answer_dialog({{QStringLiteral("name_edit"), QStringLiteral("Neu Kontakt")}}));
                s.w.contact_add_btn->click();
            }
        };
        // Read after the login and before the lock, so that whatever the login writes is already
        // part of the comparison.
        const QByteArray before = read_file(QStringLiteral("data/app.db"));

        SQLite::Database other("data/app.db", SQLite::OPEN_READWRITE);
        // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first access.
        // This connection changes nothing, so the rollback merely gives the lock back.
        other.exec("BEGIN EXCLUSIVE");
        QElapsedTimer timer;
        timer.start();
        act();
        // The action runs on this same thread, so the lock cannot be released while it waits; only
        // its own time limit ends the wait. The time is taken before the rollback for that reason.
        const qint64 waited = timer.elapsed();
        other.exec("ROLLBACK");

        // The lower bound proves that the save waited for the lock instead of failing at once, the
        // upper one that it gives up. A wait of 5000 ms passes, one of 100 ms does not.
        QVERIFY2(waited >= 4500 && waited < 30000, qPrintable(QString::number(waited)));
        // Only the last entry counts, because the contact dialog is itself recorded before the
        // error.
        QCOMPARE(shown_boxes().last(), box);
        QCOMPARE(read_file(QStringLiteral("data/app.db")), before);
        // The typed text is still there to be saved again.
        if (action == QLatin1String("texts"))
            QCOMPARE(s.w.notiz_edit->toPlainText(), QStringLiteral("Neue Notiz"));

        Prompt::shown().clear();
        act();
        QVERIFY2(!shown_boxes().join('\n').contains(QLatin1String("Fehler")), qPrintable(shown_boxes().join('\n')));
        // Read through the service and not from the widgets, which would show the typed text even
        // if it had not been saved.
        const SupplierDetail detail = s.w.service->get_supplier_detail(1);
        if (action == QLatin1String("texts")) {
            QCOMPARE(detail.supplier->text_or_empty(QStringLiteral("notizen")), QStringLiteral("Neue Notiz"));
        } else {
            QStringList names;
            for (const ContactRecord& c : detail.contacts)
                names << c.text_or_empty(QStringLiteral("name"));
            QVERIFY2(names.contains(QStringLiteral("Neu Kontakt")), qPrintable(names.join(',')));
        }
    }

    void start_refuses_a_damaged_or_blocked_folder_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        // The first, second, third and fifth messages are SQLite's own texts; the row with a file
        // called data expects the system's error instead.
        QTest::newRow("random bytes") << "random" << "file is not a database";
        // The header of an SQLite file is 100 bytes long. This cut keeps the header and loses the
        // rest of the first page, so the file is still recognised but reported as malformed,
        // unlike the random bytes.
        QTest::newRow("cut to 100 bytes") << "cut100" << "database disk image is malformed";
        QTest::newRow("cut to half") << "half" << "database disk image is malformed";
        QTest::newRow("data is a file") << "data-file" << platform(ENOTDIR) + ": 'data'";
        QTest::newRow("database is a folder") << "db-folder" << "unable to open database file";
    }

    void start_refuses_a_damaged_or_blocked_folder()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        TempWorkdir work;
        if (damage == QLatin1String("random")) {
            write_file(QStringLiteral("data/app.db"), noise(8192));
        } else if (damage.startsWith(QLatin1String("cut")) || damage == QLatin1String("half")) {
            {
                // The inner block ends the service before the database file is read, cut and
                // replaced.
                SupplierService service;
                service.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
                // Enough rows to fill many pages: the notes alone come to 60 times 500, or 30000
                // characters, so half of the file is missing real content.
                for (int i = 0; i < 60; ++i) {
                    const qint64 id = service.create_supplier(QStringLiteral("Lieferant %1").arg(i), QString::number(i),
                                                              {}, {}, {}, {}, QString(500, QLatin1Char('n')));
                    service.add_contact(id, QStringLiteral("Kontakt %1").arg(i));
                }
            }
            QByteArray db = read_file(QStringLiteral("data/app.db"));
            db.truncate(damage == QLatin1String("half") ? db.size() / 2 : 100);
            // The whole folder goes, so that the cut database is the only thing the start will
            // find in it.
            QVERIFY(QDir(QStringLiteral("data")).removeRecursively());
            write_file(QStringLiteral("data/app.db"), db);
        } else if (damage == QLatin1String("data-file")) {
            write_file(QStringLiteral("data"), "kein Ordner");
        } else {
            QVERIFY(QDir().mkpath(QStringLiteral("data/app.db")));
        }
        // Taken once the damage is in place, so that the comparison at the end shows what the
        // start itself changed.
        const Tree before = snapshot(work.path());

        const std::unique_ptr<MainWindow> w = open_main_window(DataLocation::in_working_directory());

        // A refused start returns no window, and the reason is given in a single box.
        QVERIFY(!w);
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("critical|Fehler|Start fehlgeschlagen: ") + message});
        // Only the instance lock beside the data folder is new.
        Tree after = snapshot(work.path());
        // The lock has to be there before it is taken out of the comparison; removing a missing
        // key would pass unnoticed.
        QVERIFY(after.contains(QStringLiteral(".data.lock")));
        after.remove(QStringLiteral(".data.lock"));
        QCOMPARE(after, before);
    }

    void upload_source_that_fails_stores_nothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("box");
        // This file exists when the path is entered and is deleted while the dialog is still open.
        QTest::newRow("vanished after choosing") << "quelle/weg.pdf"
                                                 << "critical|Fehler|Konnte Dateien nicht speichern: "
                                                    "Quelldatei nicht gefunden: quelle/weg.pdf";
        // Opens, then fails to read: the root-proof read error.
        QTest::newRow("read fails part-way") << "/proc/self/mem"
                                             << "critical|Fehler|Konnte Dateien nicht speichern: " + platform(EIO)
                                                    + ": '/proc/self/mem'";
        QTest::newRow("a folder") << "quelle"
                                  << "critical|Fehler|Konnte Dateien nicht speichern: " + platform(EISDIR)
                                         + ": 'quelle'";
    }

    void upload_source_that_fails_stores_nothing()
    {
        QFETCH(QString, source);
        QFETCH(QString, box);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const QString good = write_file(QStringLiteral("quelle/gut.pdf"), "gut");
        write_file(QStringLiteral("quelle/weg.pdf"), "weg");
        // The good file comes first, so it is already stored when the second one fails.
        const QString paths = good + QLatin1Char(';') + source;
        Prompt::queue_dialog(
            answer_dialog({{QStringLiteral("path_edit"), paths}, {QStringLiteral("label_edit"), QStringLiteral("L")}},
                          Press::Ok, [](QDialog&) { QFile::remove(QStringLiteral("quelle/weg.pdf")); }));
        // By now the dialog callback is queued; it deletes weg.pdf before the upload reads it. The
        // two other rows do not use that file, so the deletion makes no difference to them.
        s.w.upload_button->click();

        QCOMPARE(shown_boxes().last(), box);
        // The file before the failing one is stored with its record, the failing one not at all.
        const QVector<FileRecord> files = s.w.service->all_files(1);
        QCOMPARE(files.size(), 1);
        QCOMPARE(read_file(files[0].text_or_empty(QStringLiteral("path"))), QByteArray("gut"));
        // Would also find the beginnings of a copy that was left in the archive without a record
        // when reading broke off.
        QCOMPARE(pairing_problem(s.w), QString());
    }

    void copy_that_cannot_be_deleted_keeps_its_record_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<bool>("from_history");
        QTest::addColumn<QString>("box");
        // The file name begins with today's date and not with the 2025-01-01 handed to upload_doc
        // below.
        const QString copy = QStringLiteral("data/suppliers/1_beispiel-gmbh/files/allgemeines/%1_a.pdf")
                                 .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        // Same blocker as in the next row, but the two ways of deleting word their error
        // differently.
        QTest::newRow("a folder in its place, current table")
            << "folder" << false
            << QStringLiteral("critical|Fehler|Konnte nicht löschen: %1: '%2'").arg(platform(EISDIR), copy);
        QTest::newRow("a folder in its place, history")
            << "folder" << true
            << QStringLiteral("critical|Fehler|Löschen fehlgeschlagen: %1: '%2'").arg(platform(EISDIR), copy);
        // The proc file system refuses to remove its entries, also for root.
        QTest::newRow("refused by the system")
            << "proc" << true
            << QStringLiteral("warning|Keine Berechtigung|%1: '/proc/self/status'").arg(platform(EPERM));
    }

    void copy_that_cannot_be_deleted_keeps_its_record()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, from_history);
        QFETCH(QString, box);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        expand_sections(s.w, {QStringLiteral("current_section"), QStringLiteral("history_section")});
        FileRecord record = upload_doc(s.w, 1, QStringLiteral("allgemein"), QStringLiteral("a.pdf"),
                                       QStringLiteral("2025-01-01"), QStringLiteral("L"));
        const QString path = record.text_or_empty(QStringLiteral("path"));
        if (blocker == QLatin1String("folder")) {
            // The copy is replaced by a folder of the same name. The file inside keeps that folder
            // from being empty and must still be there afterwards.
            QVERIFY(QFile::remove(path));
            write_file(path + QStringLiteral("/innen.txt"), "bleibt");
        } else {
            SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
            // Without a WHERE clause this points every record at the proc entry; the real copy
            // stays in the archive untouched.
            db.exec("UPDATE files SET path = '/proc/self/status'");
        }
        // Drawn again after the change, so the window works with the record as it now stands. The
        // snapshot follows, which makes the prepared fault part of the expected state.
        s.w.render_details(1);
        const Tree before = snapshot(QStringLiteral("data"));

        Prompt::queue_question(true);
        if (from_history) {
            // The history button acts on the selected entry, whereas the other route is given the
            // id directly.
            s.w.history_tree->topLevelItem(0)->setSelected(true);
            s.w.history_delete_btn->click();
        } else {
            s.w.delete_file(record.id());
        }

        QCOMPARE(shown_boxes().last(), box);
        // A record removed before its file would be gone here, leaving a copy that nothing refers
        // to.
        QVERIFY(s.w.service->db->get_file_by_id(record.id()).has_value());
        QCOMPARE(snapshot(QStringLiteral("data")), before);
    }

    void search_texts_are_plain_text_data()
    {
        QTest::addColumn<QString>("probe");
        for (const QString& probe : kProbes)
            QTest::newRow(qPrintable(probe)) << probe;
    }

    void search_texts_are_plain_text()
    {
        QFETCH(QString, probe);
        TempWorkdir work;
        {
            // The inner block closes this service before the window opens the same database.
            SupplierService seed;
            seed.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
            for (const QString& name : kProbes)
                seed.create_supplier(name);
        }
        MainWindow w;
        w.supplier_search->setText(probe);
        // Exactly one hit, the supplier with that very name. Had the quotes ended the text, a
        // condition such as '1'='1' would be true for all suppliers and the list would be longer.
        QCOMPARE(list_texts(w.supplier_list), QStringList{probe});
        // The label shows rich text, so the name has to arrive escaped; the ampersand in O'Brien &
        // Söhne is the simplest case.
        QVERIFY(w.info_label->text().contains(probe.toHtmlEscaped()));
        w.supplier_search->clear();
        // Five probes and the one supplier a new database starts with make six, so neither the
        // DROP nor the DELETE text was carried out.
        QCOMPARE(w.supplier_list->count(), kProbes.size() + 1);
    }
};

QTEST_MAIN(TestWindowFaults)
#include "test_window_faults.moc"

// The window on a register kept on the server: backup, restore and the box
// that shows a save which another workstation's change came before.
#include "DialogSupport.h"
#include "PgClusterSupport.h"
#include "PgTestSupport.h"
#include "WindowSupport.h"

#include "db/PgDatabase.h"
#include "workspace/SettingsFile.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QtTest>

#include <zip.h>

namespace {

// The static object is built on the first call and then shared by every test in the process.
// init() calls reset() on it before each test, so a test must not count on rows left by an earlier
// one.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

// Written before the window opens, so that it starts on the server.
bool point_at_server()
{
    nlohmann::ordered_json settings;
    settings["server"] = pg().conninfo().toStdString();
    SettingsFile::save(QStringLiteral("data/settings.json"), settings);
    // The value carries no result. It exists so that the call can initialise the member
    // "configured" in ServerSession and so run at a fixed point between the other two members.
    return true;
}

// Members are initialised in declaration order: the directory, then the settings file, then the
// window. The settings path is relative and the window starts from that file, so moving w above
// configured would open it without the server entry. Destruction runs backwards, so the window
// goes before the directory it was working with.
struct ServerSession {
    TempWorkdir dir;
    bool configured = point_at_server();
    MainWindow w;
};

const QString kRestoreQuestion = QString::fromUtf8(
    "Die Daten auf dem Server werden durch das Backup ersetzt. Alle Arbeitsplätze, die mit diesem Server arbeiten, "
    "sehen danach den Stand des Backups. Fortfahren?");

// A second service inside this same process, logged in as admin beside the window's own service.
// Tests that change existing data load supplier 1 through it first and then save, so that its own
// save goes through and the window becomes the side with the outdated version.
std::unique_ptr<SupplierService> other_workstation()
{
    auto other = SupplierService::on_server(pg().conninfo());
    login_admin(*other, pg());
    return other;
}

// Asks the database directly instead of going through a service, so looking at the stored value
// does not count as a load for either workstation. The column name is joined into the SQL text,
// which is why callers pass fixed names such as "notizen". A missing value comes back as the text
// "<null>", which differs from an empty string.
QString stored(const char* column)
{
    return pg().sql().scalar((std::string("SELECT ") + column + " FROM suppliers WHERE id = 1").c_str()).value_or("<null>");
}

// Presses one of the conflict box's buttons after noting what it showed.
std::function<int(QDialog&)> press_in_conflict(const QString& button, QStringList* seen)
{
    // The returned function keeps the pointer, not the list, so the caller's list must outlive the
    // dialog. The texts are read before the click because the click ends the box. Sorting puts
    // "own_..." before "stored_..." whatever order the child widgets are found in, and the
    // "(editable)" suffix makes a comparison fail if one of the fields accepts typing.
    return [button, seen](QDialog& dialog) {
        for (auto* edit : dialog.findChildren<QPlainTextEdit*>())
            *seen << edit->objectName() + QLatin1Char('=') + edit->toPlainText() +
                         (edit->isReadOnly() ? QString() : QStringLiteral(" (editable)"));
        seen->sort();
        // A name that matches no button is allowed: nothing is clicked and the dialog's untouched
        // result is returned. The rows with "no_such_button" use this to stand for a user who
        // leaves the box without deciding.
        if (auto* b = dialog.findChild<QPushButton*>(button))
            b->click();
        return dialog.result();
    };
}

} // namespace

class TestServerWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so every row
    // starts from a reset register. A skip here also keeps the test body from running, which is
    // why the bodies do not check for the server themselves.
    void init()
    {
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
        Prompt::start_recording();
    }

    // The same boxes as the local backup; the archive holds the register.
    void backup_writes_the_register()
    {
        ServerSession s;
        // Answers are queued before the action because the action asks its questions while it runs
        // and returns only afterwards.
        Prompt::queue_files({s.dir.file("sicherung.zip")});
        s.w.backup_data();
        QCOMPARE(shown_boxes(), QStringList({"files|Backup speichern|", "information|Backup|Backup erstellt."}));
        QCOMPARE(Prompt::progress_shown().size(), 1);
        QCOMPARE(Prompt::progress_shown().at(0).text, QString::fromUtf8("Backup wird erstellt…"));
        int code = 0;
        zip_t* za = zip_open(QFile::encodeName(s.dir.file("sicherung.zip")).constData(), ZIP_RDONLY, &code);
        QVERIFY(za);
        // zip_name_locate returns the entry's index or -1. Index 0 is a valid hit, so the test is
        // for >= 0 and not for a true value.
        QVERIFY(zip_name_locate(za, "app.db", 0) >= 0);
        zip_discard(za);
    }

    void restore_is_for_admins_only()
    {
        ServerSession s;
        // This session never logs in. No file answer is queued either: the warning is the only
        // box, so the refusal comes before a backup file is asked for.
        s.w.restore_data();
        QCOMPARE(shown_boxes(), QStringList({"warning|Keine Berechtigung|Admin-Rechte erforderlich."}));
    }

    void restore_replaces_the_server_and_reloads_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void restore_replaces_the_server_and_reloads()
    {
        QFETCH(bool, yes);
        ServerSession s;
        QVERIFY(login_admin(s.w));
        // The backup is taken before the second supplier exists, so a restore has something
        // visible to remove.
        s.w.service->backup_server(s.dir.file("vorher.zip"));
        // This supplier takes id 2. After a restore the last check expects the next new supplier
        // to get 2 again, so the restore has to bring back the id counter along with the rows. The
        // call goes past the window, hence the explicit load_suppliers() after it.
        s.w.service->create_supplier(QStringLiteral("Aardvark AG"));
        s.w.load_suppliers();
        QCOMPARE(list_texts(s.w.supplier_list), QStringList({"Aardvark AG", "Beispiel GmbH"}));

        Prompt::queue_files({s.dir.file("vorher.zip")});
        Prompt::queue_question(yes);
        s.w.restore_data();
        // Both rows see the file box and the question. Only "yes" adds the success box, and with
        // "no" the list below must still hold both suppliers.
        QStringList expected = {"files|Backup laden|", "question|Restore|" + kRestoreQuestion};
        if (yes)
            expected << "information|Restore|Daten auf dem Server wiederhergestellt.";
        QCOMPARE(shown_boxes(), expected);
        QCOMPARE(list_texts(s.w.supplier_list),
                 yes ? QStringList({"Beispiel GmbH"}) : QStringList({"Aardvark AG", "Beispiel GmbH"}));
        // Still working: a change after the restore is stored.
        if (yes)
            QCOMPARE(s.w.service->create_supplier(QStringLiteral("Neu")), qint64(2));
    }

    // The explicit save shows both versions; the user's choice decides.
    void explicit_save_shows_both_versions_data()
    {
        QTest::addColumn<QString>("button");
        // "kept" is what the database holds at the end and "editor" is what the notes field shows.
        // The two differ only for the undecided row, where "fremd" stays stored while "meins"
        // stays on the screen.
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("keep own") << "keep_own_button"
                                  << "meins"
                                  << "meins" << QStringList({"dialog|Gleichzeitige Änderung|",
                                                             "information|Gespeichert|Daten wurden aktualisiert."});
        QTest::newRow("take stored") << "take_stored_button"
                                     << "fremd"
                                     << "fremd" << QStringList({"dialog|Gleichzeitige Änderung|"});
        QTest::newRow("undecided") << "no_such_button"
                                   << "fremd"
                                   << "meins" << QStringList({"dialog|Gleichzeitige Änderung|"});
    }
    void explicit_save_shows_both_versions()
    {
        QFETCH(QString, button);
        QFETCH(QString, kept);
        QFETCH(QString, editor);
        QFETCH(QStringList, boxes);
        ServerSession s;
        QVERIFY(login_admin(s.w));
        QCOMPARE(s.w.current_supplier_id, std::optional<qint64>(1));
        // The window has already loaded supplier 1, so this save makes the window's version
        // outdated without the window having read the new one.
        auto other = other_workstation();
        other->get_supplier_detail(1);
        other->update_supplier_details(1, QStringLiteral("fremd"), QString(), QString());

        // The clipboard outlives a single row, so it is emptied to keep text from an earlier row
        // out of the check below.
        QApplication::clipboard()->clear();
        s.w.notiz_edit->setPlainText(QStringLiteral("meins"));
        // The other workstation stored empty payment terms as well. With both sides equal here,
        // the box has only the notes to show, and "seen" ends up with exactly two entries.
        s.w.zahlung_edit->setPlainText(QString());
        // Without this the autosave could run on the same text and set its own status message,
        // while this test is about the explicit save alone.
        s.w.auto_save_timer->stop();
        QStringList seen;
        Prompt::queue_dialog(press_in_conflict(button, &seen));
        s.w.save_supplier_info(false);

        QCOMPARE(shown_boxes(), boxes);
        QCOMPARE(seen, QStringList({"own_notizen=meins", "stored_notizen=fremd"}));
        QCOMPARE(stored("notizen"), kept);
        QCOMPARE(s.w.notiz_edit->toPlainText(), editor);
        if (button == QLatin1String("take_stored_button")) {
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Notizen:\nmeins"));
            QCOMPARE(s.w.statusBar()->currentMessage(), QStringLiteral("Deine Fassung liegt in der Zwischenablage."));
        }
        // Unsaved only while the user has not decided.
        QCOMPARE(s.w._details_unsaved, button == QLatin1String("no_such_button"));
    }

    // The timer's save never decides: the text stays, the status bar says why.
    void autosave_keeps_the_text_and_says_so()
    {
        ServerSession s;
        QVERIFY(login_admin(s.w));
        auto other = other_workstation();
        other->get_supplier_detail(1);
        other->update_supplier_details(1, QStringLiteral("fremd"), QString(), QString());
        // Setting the text starts the autosave timer. The wait below runs the event loop until the
        // timer is no longer active, which is the sign that the silent save has had its turn.
        s.w.notiz_edit->setPlainText(QStringLiteral("meins"));
        QTRY_VERIFY(!s.w.auto_save_timer->isActive());

        QCOMPARE(shown_boxes(), QStringList());
        QCOMPARE(s.w.statusBar()->currentMessage(),
                 QString::fromUtf8("Nicht gespeichert: ein anderer Arbeitsplatz hat diesen Lieferanten geändert. "
                                   "„Änderungen speichern“ zeigt beide Fassungen."));
        QCOMPARE(s.w.notiz_edit->toPlainText(), QStringLiteral("meins"));
        QVERIFY(s.w._details_unsaved);
        QCOMPARE(stored("notizen"), QStringLiteral("fremd"));
    }

    // The server goes away: the save says so and keeps the text, the window
    // stays usable, and after the restart the next save and the watch for
    // others' changes work again.
    void lost_connection_fails_the_action_and_the_next_reconnects()
    {
        // Static, so one object serves the whole process. Stopping the server needs control over
        // it, which a server that was merely given to the tests may not offer; the test is then
        // skipped.
        static PgCluster cluster;
        if (!cluster.available())
            QSKIP(qPrintable(QStringLiteral("the server cannot be stopped from here: ") + cluster.why_not()));
        ServerSession s;
        QVERIFY(login_admin(s.w));
        s.w.notiz_edit->setPlainText(QStringLiteral("meins"));
        // The save during the outage has to be the explicit one, since that is the one expected to
        // show an error box.
        s.w.auto_save_timer->stop();
        // The register made for this test must survive the stop: the test
        // server acknowledges commits before writing them (synchronous_commit
        // off), a checkpoint writes them first.
        pg().sql().exec("CHECKPOINT");
        QVERIFY(cluster.stop());
        s.w.save_supplier_info(false);
        // The dead socket is noticed and not watched any longer.
        QTest::qWait(200);
        // The socket notifier acts only while the event loop runs, so both waits let it run. They
        // come before the restart, so that the window meets the dead socket and not a server that
        // is already back.
        QTRY_VERIFY(!s.w.change_notifier);
        QVERIFY(cluster.start());

        QCOMPARE(shown_boxes().size(), 1);
        // Only the start of the message is compared, because the text after the colon is the
        // reason for the broken connection and may vary.
        QVERIFY2(shown_boxes().first().startsWith(QString::fromUtf8(
                     "critical|Fehler|Konnte Daten nicht speichern: Die Verbindung zum Server ist unterbrochen: ")),
                 qPrintable(shown_boxes().first()));
        QCOMPARE(s.w.notiz_edit->toPlainText(), QStringLiteral("meins"));

        // Recording starts afresh so that the error box from the outage is not counted with the
        // boxes of the second save.
        Prompt::start_recording();
        s.w.save_supplier_info(false);
        QCOMPARE(shown_boxes(), QStringList({"information|Gespeichert|Daten wurden aktualisiert."}));
        QCOMPARE(stored("notizen"), QStringLiteral("meins"));
        // A reconnect brings a new socket. A notifier that merely exists could still watch the old
        // one, so its socket is compared with the one the service uses now.
        QTRY_VERIFY(s.w.change_notifier && s.w.change_notifier->socket() == s.w.service->change_socket());
        other_workstation()->create_supplier(QStringLiteral("Aardvark AG"));
        QTRY_COMPARE(list_texts(s.w.supplier_list), QStringList({"Aardvark AG", "Beispiel GmbH"}));
    }

    // The supplier dialog: another workstation saves while it is open.
    void supplier_dialog_conflict_keeps_own_on_request()
    {
        ServerSession s;
        QVERIFY(login_admin(s.w));
        auto other = other_workstation();
        other->get_supplier_detail(1);
        QStringList seen;
        // The callback runs while the supplier dialog is open, which puts the other save between
        // the dialog's reading of the supplier and its OK. The two queued answers are used in
        // order: first this dialog, then the conflict box.
        Prompt::queue_dialog(answer_dialog({{"stadt_edit", "Hamburg"}}, Press::Ok, [&](QDialog&) {
            other->update_supplier_base(1, QStringLiteral("Beispiel GmbH"), {}, {}, QStringLiteral("München"));
        }));
        Prompt::queue_dialog(press_in_conflict(QStringLiteral("keep_own_button"), &seen));
        s.w.edit_supplier_dialog();
        QCOMPARE(seen, QStringList({"own_stadt=Hamburg", "stored_stadt=München"}));
        QCOMPARE(stored("stadt"), QStringLiteral("Hamburg"));
        QCOMPARE(shown_boxes().last(), QStringLiteral("information|Erfolg|Lieferant gespeichert."));
    }

    // Both dialogs go through the same choice: keeping the own version saves
    // it, taking the stored one leaves it and puts the own text into the
    // clipboard, closing the box decides nothing and says so.
    void dialog_conflict_follows_the_choice_data()
    {
        QTest::addColumn<bool>("contact");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("kept");
        // An empty message means that the status bar is not checked for that row.
        QTest::addColumn<QString>("message");
        const QString own_supplier = QStringLiteral("Hamburg");
        const QString other_supplier = QStringLiteral("München");
        const QString own_contact = QStringLiteral("+49 1 meins");
        const QString other_contact = QStringLiteral("+49 1 fremd");
        const QString in_clipboard = QStringLiteral("Deine Fassung liegt in der Zwischenablage.");
        const QString undecided = QStringLiteral("Nicht gespeichert: deine Änderung bleibt stehen.");
        QTest::newRow("supplier, keep own") << false << "keep_own_button" << own_supplier << QString();
        QTest::newRow("supplier, take stored") << false << "take_stored_button" << other_supplier << in_clipboard;
        QTest::newRow("supplier, undecided") << false << "no_such_button" << other_supplier << undecided;
        QTest::newRow("contact, keep own") << true << "keep_own_button" << own_contact << QString();
        QTest::newRow("contact, take stored") << true << "take_stored_button" << other_contact << in_clipboard;
        QTest::newRow("contact, undecided") << true << "no_such_button" << other_contact << undecided;
    }
    void dialog_conflict_follows_the_choice()
    {
        QFETCH(bool, contact);
        QFETCH(QString, button);
        QFETCH(QString, kept);
        QFETCH(QString, message);
        ServerSession s;
        QVERIFY(login_admin(s.w));
        auto other = other_workstation();
        const qint64 contact_id = other->get_supplier_detail(1).contacts.first().id();
        QApplication::clipboard()->clear();
        QStringList seen;
        // The two dialogs need the foreign change at different moments. The contact is changed
        // before its dialog opens, since the window still holds the contact it loaded earlier. The
        // supplier dialog reads the supplier again on opening, so a change made before that would
        // be no conflict; it is made from inside the open dialog.
        if (contact) {
            other->update_contact(contact_id, {}, QStringLiteral("+49 1 fremd"));
            s.w.contacts_table->selectRow(0);
            Prompt::queue_dialog(answer_dialog({{"tel_edit", "+49 1 meins"}}));
            Prompt::queue_dialog(press_in_conflict(button, &seen));
            s.w.contact_edit_dialog();
        } else {
            Prompt::queue_dialog(answer_dialog({{"stadt_edit", "Hamburg"}}, Press::Ok, [&](QDialog&) {
                other->update_supplier_base(1, QStringLiteral("Beispiel GmbH"), {}, {}, QStringLiteral("München"));
            }));
            Prompt::queue_dialog(press_in_conflict(button, &seen));
            s.w.edit_supplier_dialog();
        }
        // One field differs, so the box shows one own and one stored text.
        QCOMPARE(seen.size(), 2);
        const QString stored_now =
            contact ? pg().sql().scalar("SELECT telefon FROM contacts WHERE id = $1", {pg_int(contact_id)}).value_or("<null>")
                    : stored("stadt");
        QCOMPARE(stored_now, kept);
        // The supplier path shows the dialog, the conflict box and, after saving, the success box,
        // which makes three. The contact path shows no success box, so it stays at two even when
        // the own version was saved.
        const bool saved = button == QLatin1String("keep_own_button");
        // One conflict box, and the success box only when the own version was saved.
        QCOMPARE(shown_boxes().size(), saved && !contact ? 3 : 2);
        if (saved && !contact)
            QCOMPARE(shown_boxes().last(), QStringLiteral("information|Erfolg|Lieferant gespeichert."));
        if (!message.isEmpty())
            QCOMPARE(s.w.statusBar()->currentMessage(), message);
        const QString own = contact ? QStringLiteral("Telefon:\n+49 1 meins") : QStringLiteral("Stadt:\nHamburg");
        // The clipboard was emptied at the start, so an empty text here shows that the other two
        // choices leave it alone.
        QCOMPARE(QApplication::clipboard()->text(), button == QLatin1String("take_stored_button") ? own : QString());
        // What the table shows is what is stored, except while the user keeps an undecided own version.
        if (contact && button != QLatin1String("no_such_button"))
            QVERIFY(column_texts(s.w.contacts_table, 1).contains(kept));
    }

    // A contact changed elsewhere meanwhile: the box, then the stored values.
    void contact_conflict_takes_stored_on_request()
    {
        ServerSession s;
        QVERIFY(login_admin(s.w));
        auto other = other_workstation();
        other->get_supplier_detail(1);
        const qint64 contact = other->get_supplier_detail(1).contacts.first().id();
        other->update_contact(contact, {}, QStringLiteral("+49 1 fremd"));
        // The edit dialog works on the selected row. Row 0 is taken to be the same contact as the
        // first one in the supplier's detail, the one just changed from outside.
        s.w.contacts_table->selectRow(0);
        QStringList seen;
        Prompt::queue_dialog(answer_dialog({{"tel_edit", "+49 1 meins"}}));
        Prompt::queue_dialog(press_in_conflict(QStringLiteral("take_stored_button"), &seen));
        s.w.contact_edit_dialog();
        QCOMPARE(seen, QStringList({"own_telefon=+49 1 meins", "stored_telefon=+49 1 fremd"}));
        QVERIFY(column_texts(s.w.contacts_table, 1).contains(QStringLiteral("+49 1 fremd")));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Telefon:\n+49 1 meins"));
    }
};

// Supplies main() with a QApplication, which the windows need. The moc file is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestServerWindow)
#include "test_server_window.moc"

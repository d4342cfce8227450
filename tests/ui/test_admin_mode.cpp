// Login, admin mode and the password change through their dialogs.
#include "DialogSupport.h"
#include "WindowSupport.h"

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

// Drives the login and password dialogs of a real MainWindow and checks the message boxes, the
// status bar and the enabled controls. Each test opens its own window in a fresh working folder. A
// dialog answer is queued before the call that opens the dialog, and the recorded boxes are
// compared afterwards. Functions ending in _data supply the rows for the test of the same name.
// The expected texts are the German ones of the interface, compared exactly.
class TestAdminMode : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, so the box lists
    // compared below start from that row's own recording.
    void init() { Prompt::start_recording(); }

    void login_dialog_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Tells whether the dialog is closed with OK or Cancel, not whether the login succeeds:
        // the rows with a wrong password are accepted too.
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("status");
        const QString pw = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
        // Entries have the form kind, title and text, in the order shown. The dialog's own entry
        // has no text and so ends in a bar.
        const QStringList success{QStringLiteral("dialog|Admin-Anmeldung|"), QStringLiteral("information|Erfolg|Admin-Anmeldung erfolgreich.")};
        const QStringList failure{QStringLiteral("dialog|Admin-Anmeldung|"), QStringLiteral("warning|Fehler|Anmeldung fehlgeschlagen.")};
        const QString read_only = QStringLiteral("Modus: Lesen (nicht angemeldet)");
        QTest::newRow("right password") << QStringLiteral("admin") << pw << true << success << QStringLiteral("Admin angemeldet: admin");
        QTest::newRow("user name trimmed") << QStringLiteral("  admin ") << pw << true << success << QStringLiteral("Admin angemeldet: admin");
        // The added space must make the login fail, whereas the spaces around the user name in the
        // row above must not.
        QTest::newRow("password not trimmed") << QStringLiteral("admin") << pw + QLatin1Char(' ') << true << failure << read_only;
        QTest::newRow("user name case-sensitive") << QStringLiteral("Admin") << pw << true << failure << read_only;
        QTest::newRow("cancel") << QStringLiteral("admin") << pw << false << QStringList{QStringLiteral("dialog|Admin-Anmeldung|")} << read_only;
    }

    void login_dialog()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QFETCH(QStringList, boxes);
        QFETCH(QString, status);
        // The folder comes before the window: the window is created inside it and, as locals are
        // destroyed in reverse order, is gone before the old working folder returns.
        TempWorkdir dir;
        MainWindow w;
        // The answer must be waiting before the action is triggered, because the dialog opens and
        // closes within that call.
        Prompt::queue_dialog(
            answer_dialog({{QStringLiteral("user_edit"), user}, {QStringLiteral("pwd_edit"), password}},
                          accepted ? Press::Ok : Press::Cancel));
        w.login_action->trigger();
        QCOMPARE(shown_boxes(), boxes);
        QCOMPARE(w.statusBar()->currentMessage(), status);
        // The expected mode follows from the status column: any text other than the read-only one
        // means that admin mode is on.
        QCOMPARE(w.is_admin, status != QStringLiteral("Modus: Lesen (nicht angemeldet)"));
    }

    void login_dialog_layout()
    {
        TempWorkdir dir;
        MainWindow w;
        QString user;
        // These start with values the checks below reject, so the test also fails if the dialog
        // never opens and the handler never runs.
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        bool help_button = true;
        int width = 0;
        // The handler only copies values out. QCOMPARE and QVERIFY leave a function with a plain
        // return, which does not fit a lambda that returns int, so the checks follow after the
        // dialog has closed.
        Prompt::queue_dialog([&](QDialog& dialog) {
            user = dialog.findChild<QLineEdit*>(QStringLiteral("user_edit"))->text();
            echo = dialog.findChild<QLineEdit*>(QStringLiteral("pwd_edit"))->echoMode();
            help_button = dialog.windowFlags() & Qt::WindowContextHelpButtonHint;
            width = dialog.width();
            return int(QDialog::Rejected);
        });
        w.prompt_login();
        QCOMPARE(user, QStringLiteral("admin"));
        QCOMPARE(echo, QLineEdit::Password);
        QVERIFY(!help_button);
        QCOMPARE(width, 420);
    }

    void admin_mode_switches_the_controls()
    {
        TempWorkdir dir;
        MainWindow w;
        // isVisible() is false for any child of a hidden window, so without this the later check
        // that admin_group appears could not pass.
        w.show();
        // A collapsed section disables what it contains. With every section open, the enabled
        // state checked below depends on the mode alone.
        for (QGroupBox* box : qAsConst(w.sections))
            box->setChecked(true);
        // The same list is checked before and after the login, so a control added here must be
        // disabled when reading and enabled for the admin.
        const QList<QWidget*> governed{w.upload_button, w.save_btn, w.new_supplier_btn, w.edit_supplier_btn,
                                       w.contact_add_btn, w.contact_edit_btn, w.contact_delete_btn, w.history_delete_btn};
        for (QWidget* widget : governed)
            QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
        QVERIFY(!w.admin_group->isVisible());
        QVERIFY(!w.change_pw_action->isEnabled());
        QVERIFY(w.notiz_edit->isReadOnly());

        login_admin(w);
        for (QWidget* widget : governed)
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        QVERIFY(w.admin_group->isVisible());
        QVERIFY(w.change_pw_action->isEnabled());
        // Logging in stays possible in admin mode, so another login can follow without leaving it
        // first.
        QVERIFY(w.login_action->isEnabled());
        QVERIFY(!w.lieferung_edit->isReadOnly());

        w.render_details(1);
        // Makes sure that there is a selection to lose; otherwise the check after leaving admin
        // mode would prove nothing.
        QVERIFY(!w.contacts_table->selectedItems().isEmpty());
        w.set_admin_mode(false);
        QVERIFY(w.contacts_table->selectedItems().isEmpty());
        // Only the selection is cleared. The current row stays at 0, so the two must not be
        // treated as one state.
        QCOMPARE(w.contacts_table->currentRow(), 0);
        QVERIFY(w.zahlung_edit->isReadOnly());
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Modus: Lesen (nicht angemeldet)"));
    }

    void mode_text_names_the_current_user()
    {
        TempWorkdir dir;
        MainWindow w;
        // Nobody has logged in through the service yet, so there is no name to show and the text
        // falls back to a dash.
        w.set_admin_mode(true);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Admin angemeldet: -"));
        w.service->login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
        // With an empty name the window takes the user from the service, which the login just
        // above has set. That login alone does not go through set_admin_mode, hence the second
        // call.
        w.set_admin_mode(true, QString());
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Admin angemeldet: admin"));
    }

    void a_failed_login_keeps_admin_mode()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        // Only the password is filled in; the user field keeps its preset "admin", which
        // login_dialog_layout checks.
        Prompt::queue_dialog(answer_dialog({{QStringLiteral("pwd_edit"), QStringLiteral("falsch")}}));
        w.prompt_login();
        QVERIFY(w.is_admin);
        // The failed attempt must leave the service's user in place as well as the window's flag,
        // or the two would disagree about who is logged in.
        QCOMPARE(w.service->current_user->username, QStringLiteral("admin"));
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Admin angemeldet: admin"));
    }

    void password_change_data()
    {
        QTest::addColumn<QString>("old_pw");
        QTest::addColumn<QString>("new_pw");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("box");
        // The password that must work once the dialog is done: the new one after a change, the
        // initial one where the change is refused.
        QTest::addColumn<QString>("valid_after");
        const QString pw = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
        QTest::newRow("changed") << pw << QStringLiteral("neu") << QStringLiteral("neu")
                                 << QStringLiteral("information|Erfolg|Passwort geändert.") << QStringLiteral("neu");
        QTest::newRow("empty password is allowed") << pw << QString() << QString()
                                                   << QStringLiteral("information|Erfolg|Passwort geändert.") << QString();
        QTest::newRow("wrong old password") << QStringLiteral("x") << QStringLiteral("neu") << QStringLiteral("neu")
                                            << QStringLiteral("warning|Fehler|Altes Passwort war falsch.") << pw;
        // Both errors apply here, a wrong old password and a differing repetition, and only the
        // second is reported. The trailing space also shows that the new passwords are compared
        // untrimmed.
        QTest::newRow("repetition compared first") << QStringLiteral("x") << QStringLiteral("neu") << QStringLiteral("neu ")
                                                   << QStringLiteral("warning|Fehler|Neue Passwörter stimmen nicht überein.") << pw;
    }

    void password_change()
    {
        QFETCH(QString, old_pw);
        QFETCH(QString, new_pw);
        QFETCH(QString, confirm);
        QFETCH(QString, box);
        QFETCH(QString, valid_after);
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        Prompt::queue_dialog(answer_dialog({{QStringLiteral("old_edit"), old_pw},
                                            {QStringLiteral("new_edit"), new_pw},
                                            {QStringLiteral("confirm_edit"), confirm}}));
        w.change_pw_action->trigger();
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        QCOMPARE(shown_boxes(), (QStringList{QStringLiteral("dialog|Passwort ändern|"), box}));
        // Asks the database itself, so a success message without a stored change would not pass.
        QVERIFY(w.service->db->verify_user(QStringLiteral("admin"), valid_after).has_value());
    }

    void password_change_needs_a_login()
    {
        TempWorkdir dir;
        MainWindow w;
        QVERIFY(!w.change_pw_action->isEnabled());
        // Called directly because triggering a disabled action does nothing. This reaches the
        // method's own check for a login, and the single warning below, with no dialog entry,
        // shows that it stops before asking for anything.
        w.prompt_change_password();
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("warning|Keine Berechtigung|Bitte zuerst als Admin anmelden.")});
    }

    void toolbar_layout()
    {
        TempWorkdir dir;
        MainWindow w;
        QCOMPARE(w.toolbar->windowTitle(), QStringLiteral("Auth"));
        QVERIFY(!w.toolbar->isMovable());
        QCOMPARE(w.toolbar->contextMenuPolicy(), Qt::PreventContextMenu);
        QCOMPARE(w.menu_button->text(), QStringLiteral("\u2261"));
        QCOMPARE(w.menu_button->popupMode(), QToolButton::InstantPopup);
        QStringList entries;
        for (QAction* action : w.menu_button->menu()->actions())
            entries << action->text();
        // Compares the complete menu in order, so adding, renaming or moving an entry means
        // changing this list too.
        QCOMPARE(entries, (QStringList{QStringLiteral("Hilfe"), QStringLiteral("Über"), QStringLiteral("Backup (Datenordner)"),
                                       QStringLiteral("Restore (Datenordner)"), QStringLiteral("Daten exportieren"),
                                       QStringLiteral("Daten importieren"), QStringLiteral("Theme"),
                                       QStringLiteral("Preislisten prüfen…"),
                                       QStringLiteral("Lieferantenliste exportieren (CSV)…"), QStringLiteral("Vorschau"),
                                       QStringLiteral("Server verbinden…"), QStringLiteral("Lokal arbeiten"),
                                       QStringLiteral("Auf Server übertragen…"),
                                       QStringLiteral("Suchindex neu aufbauen"), QStringLiteral("Nicht lesbare Dokumente…"),
                                       QStringLiteral("Änderungsverlauf"), QStringLiteral("Änderungsprotokoll…"),
                                       QStringLiteral("Änderungsprotokoll prüfen"),
                                       QStringLiteral("Archiv prüfen…"), QStringLiteral("Aufbewahrung…"),
                                       QStringLiteral("Aufbewahrung abgelaufen…"),
                                       QStringLiteral("Prüferpaket exportieren…"),
                                       QStringLiteral("Ablaufende Dokumente…"),
                                       QStringLiteral("Lieferanten importieren…"),
                                       QStringLiteral("Lieferantenimport zurücknehmen…"),
                                       QStringLiteral("Preisänderungen")}));
        QStringList toolbar_texts;
        for (QAction* action : w.toolbar->actions())
            if (action->text() != QString())
                toolbar_texts << action->text();
        QVERIFY(toolbar_texts.endsWith(QStringLiteral("Passwort ändern")));
        QVERIFY(toolbar_texts.contains(QStringLiteral("Anmelden (Admin)")));
    }
};

// Supplies main() with an application object and runs the slots above. The class is declared in a
// .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(TestAdminMode)
#include "test_admin_mode.moc"

// Personal logins on a server in the window: the admin login as that person,
// "Passwort ändern" on the server and "Benutzer verwalten…".
#include "DialogSupport.h"
#include "WindowSupport.h"

#include "ui/dialogs/ManageUsersDialog.h"

#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

namespace {

// Password of the logins that person() hands out; the tests pass it on without ever setting it.
const QString kPassword = PgTestServer::person_password();

// A login of this test process that the tests add and drop themselves.
QString new_login()
{
    // For process 4711 this gives "lr_test_4711_neu". The prefix up to the second underscore after
    // "test" is the one rows_of_this_test() looks for, so a row added by mistake shows up there.
    return QStringLiteral("lr_test_%1_neu").arg(QCoreApplication::applicationPid());
}

void drop_role(const QString& login)
{
    // IF EXISTS lets a test call this before and after its work. The name goes into the statement
    // unquoted, so it must be a plain lower-case identifier like the one from new_login().
    window_server().sql().exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login).toUtf8().constData());
}

// Answers the login dialog and triggers the window's login.
void login_through_dialog(MainWindow& w, const QString& user, const QString& password)
{
    // The answer must be queued first: trigger() runs the whole login, dialog included, before it
    // returns.
    Prompt::queue_dialog(answer_dialog({{QStringLiteral("user_edit"), user}, {QStringLiteral("pwd_edit"), password}}));
    w.login_action->trigger();
}

// Opens "Benutzer verwalten…" and runs `inside` in the open dialog before it is closed.
void in_manage_dialog(MainWindow& w, const std::function<void(ManageUsersDialog&)>& inside)
{
    // The callback is copied into the queued function. What it captures by reference stays valid,
    // since the dialog opens and closes within trigger() below. The cast to a reference throws if
    // some other dialog opens first, instead of running the checks on the wrong one.
    Prompt::queue_dialog([inside](QDialog& dialog) {
        auto& manage = dynamic_cast<ManageUsersDialog&>(dialog);
        inside(manage);
        // The dialog ends as if dismissed; whatever `inside` did through its buttons has already
        // taken effect by then.
        return int(QDialog::Rejected);
    });
    w.manage_users_action->trigger();
}

// "login|Recht|gesperrt" of every row of the open dialog.
QStringList rows_of(ManageUsersDialog& dialog)
{
    // Each cell must hold an item, as the text is read without a null check. A row reads, for
    // example, "lr_test_4711_neu|Admin|nein".
    QStringList rows;
    for (int r = 0; r < dialog.people_table->rowCount(); ++r)
        rows << dialog.people_table->item(r, 0)->text() + QLatin1Char('|') + dialog.people_table->item(r, 1)->text() +
                    QLatin1Char('|') + dialog.people_table->item(r, 2)->text();
    return rows;
}

// The rows of this test process's logins and of `also`: other tests add and
// drop logins of their own on the shared cluster while a test runs.
QStringList rows_of_this_test(ManageUsersDialog& dialog, const QString& also)
{
    // The closing underscore keeps process 47 from taking the rows of process 4711. In the same
    // way the "|" after `also` makes the whole login match and not just its beginning. An empty
    // `also` adds nothing.
    const QString own = QStringLiteral("lr_test_%1_").arg(QCoreApplication::applicationPid());
    QStringList rows;
    for (const QString& row : rows_of(dialog))
        if (row.startsWith(own) || (!also.isEmpty() && row.startsWith(also + QLatin1Char('|'))))
            rows << row;
    return rows;
}

// Returns a list so that a missing login gives no row and a doubled one gives two; either makes
// the comparison in the calling test fail.
QStringList rows_named(ManageUsersDialog& dialog, const QString& login)
{
    QStringList rows;
    for (const QString& row : rows_of(dialog))
        if (row.startsWith(login + QLatin1Char('|')))
            rows << row;
    return rows;
}

// Selects by clicking nothing: it sets the table row directly. An unknown login leaves the
// selection as it was.
void select(ManageUsersDialog& dialog, const QString& login)
{
    for (int r = 0; r < dialog.people_table->rowCount(); ++r)
        if (dialog.people_table->item(r, 0)->text() == login)
            dialog.people_table->selectRow(r);
}

} // namespace

// Drives user management through the window's actions and dialogs, with answers queued in Prompt
// before each action that needs them. Results are checked in three places: the dialog's table, the
// recorded boxes and, for passwords, a second connection to the server. Because the cluster is
// shared with other tests, rows are narrowed to this process's logins before they are compared.
class TestManageUsers : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Prompt::start_recording();
        LR_REQUIRE_BACK_END();
    }

    // Locally the entry is neither shown nor usable; the toolbar keeps its order.
    void local_window_has_no_user_management()
    {
        TempWorkdir dir;
        MainWindow w;
        QVERIFY(!w.service->is_on_server());
        // Logged in as admin on purpose: the entry must stay hidden and disabled because the data
        // is local, not because rights are missing.
        QVERIFY(login_admin(w));
        QVERIFY(!w.manage_users_action->isVisible());
        QVERIFY(!w.manage_users_action->isEnabled());
        QVERIFY(!w.toolbar->actions().contains(w.manage_users_action));
        // With the entry absent, the password action closes the toolbar; on a server it is
        // followed by the entry.
        QCOMPARE(w.toolbar->actions().last(), w.change_pw_action);
    }

    // Who gets into admin mode on a server, and what the window says.
    void login_on_server_data()
    {
        QTest::addColumn<QString>("recht");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("manage");
        // Shared by the admin and writer rows: both get into admin mode with the same boxes and
        // differ only in whether they may manage users.
        const QStringList success{QStringLiteral("dialog|Admin-Anmeldung|"),
                                  QStringLiteral("information|Erfolg|Admin-Anmeldung erfolgreich.")};
        QTest::newRow("admin") << "admin" << kPassword << success << true;
        QTest::newRow("writer") << "schreiben" << kPassword << success << false;
        // The password is right, so this refusal is about the right alone and has its own title
        // and text, unlike the failed logins below.
        QTest::newRow("reader") << "lesen" << kPassword
                                << QStringList{QStringLiteral("dialog|Admin-Anmeldung|"),
                                               QStringLiteral("warning|Keine Berechtigung|Dieser Benutzer hat auf "
                                                              "dem Server nur Leserechte.")}
                                << false;
        QTest::newRow("wrong password") << "admin"
                                        << "falsch"
                                        << QStringList{QStringLiteral("dialog|Admin-Anmeldung|"),
                                                       QStringLiteral("warning|Fehler|Anmeldung fehlgeschlagen.")}
                                        << false;
        // An empty right stands for the login name "admin" with the initial password. That pair
        // opens admin mode on local data, but here the server's own logins decide.
        QTest::newRow("account of the users table")
            << "" << QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)
            << QStringList{QStringLiteral("dialog|Admin-Anmeldung|"),
                           QStringLiteral("warning|Fehler|Anmeldung fehlgeschlagen.")}
            << false;
    }
    void login_on_server()
    {
        QFETCH(QString, recht);
        QFETCH(QString, password);
        QFETCH(QStringList, boxes);
        QFETCH(bool, manage);
        TestWindow s;
        QVERIFY(s.w.service->is_on_server());
        // On a server the entry follows "Passwort ändern".
        QCOMPARE(s.w.toolbar->actions().mid(s.w.toolbar->actions().indexOf(s.w.change_pw_action)),
                 (QList<QAction*>{s.w.change_pw_action, s.w.manage_users_action}));
        QCOMPARE(s.w.manage_users_action->text(), QStringLiteral("Benutzer verwalten…"));
        QVERIFY(s.w.manage_users_action->isVisible());
        // Before login the entry is visible but disabled, in contrast to the local window, where
        // it is not shown at all.
        QVERIFY(!s.w.manage_users_action->isEnabled());
        const QString login = recht.isEmpty() ? QStringLiteral("admin") : window_server().person(recht);
        login_through_dialog(s.w, login, password);
        QCOMPARE(shown_boxes(), boxes);
        // The kind of the last box tells whether the login worked, so each data row needs no
        // column of its own for it.
        const bool in = boxes.last().startsWith(QLatin1String("information"));
        QCOMPARE(s.w.is_admin, in);
        QCOMPARE(s.w.statusBar()->currentMessage(),
                 in ? QStringLiteral("Admin angemeldet: ") + login : QStringLiteral("Modus: Lesen (nicht angemeldet)"));
        QCOMPARE(s.w.manage_users_action->isEnabled(), manage);
        // Leaving admin mode ends the person's connection.
        s.w.set_admin_mode(false);
        QVERIFY(!s.w.service->current_user);
        QVERIFY(!s.w.manage_users_action->isEnabled());
        // session_user is the role a connection logged in with and is not changed by SET ROLE. A
        // different name therefore shows that the window no longer works over the person's
        // connection. The check also runs for the rows whose login was refused.
        QVERIFY(s.w.service->store().server_database()->connection().scalar("SELECT session_user") != login);
    }

    // "Passwort ändern" sets the person's own password on the server.
    void password_change_on_server()
    {
        TestWindow s;
        const QString login = window_server().person(QStringLiteral("schreiben"), QStringLiteral("pw"));
        QVERIFY(login_as(s.w, login, kPassword));
        // New password and confirmation agree, so only the wrong old password can be the cause of
        // the refusal.
        Prompt::queue_dialog(answer_dialog({{QStringLiteral("old_edit"), QStringLiteral("falsch")},
                                            {QStringLiteral("new_edit"), QStringLiteral("Neu 3")},
                                            {QStringLiteral("confirm_edit"), QStringLiteral("Neu 3")}}));
        s.w.change_pw_action->trigger();
        Prompt::queue_dialog(answer_dialog({{QStringLiteral("old_edit"), kPassword},
                                            {QStringLiteral("new_edit"), QStringLiteral("Neu 3")},
                                            {QStringLiteral("confirm_edit"), QStringLiteral("Neu 3")}}));
        // The second attempt uses the unchanged old password and so also shows that the refused
        // one altered nothing.
        s.w.change_pw_action->trigger();
        QCOMPARE(shown_boxes(), (QStringList{QStringLiteral("dialog|Passwort ändern|"),
                                             QStringLiteral("warning|Fehler|Altes Passwort war falsch."),
                                             QStringLiteral("dialog|Passwort ändern|"),
                                             QStringLiteral("information|Erfolg|Passwort geändert.")}));
        // A separate service logs in anew, so the server itself decides: the old password must
        // fail and the new one must work.
        const auto other = SupplierService::on_server(window_server().conninfo());
        QVERIFY(!other->login(login, kPassword));
        QVERIFY(other->login(login, QStringLiteral("Neu 3")));
    }

    // The list shows every person of the register with their right and lock.
    void dialog_lists_the_people()
    {
        TestWindow s;
        // Both people must exist before the dialog opens, as its table is read without any refresh
        // in this test.
        const QString admin = window_server().person();
        const QString reader = window_server().person(QStringLiteral("lesen"));
        QVERIFY(login_admin(s.w));
        QStringList mine;
        QString title;
        QStringList headers;
        // A failing QVERIFY returns only from the lambda, not from the test. Title, headers and
        // rows are therefore carried out by reference and compared after the dialog has closed.
        in_manage_dialog(s.w, [&](ManageUsersDialog& dialog) {
            title = dialog.windowTitle();
            for (int c = 0; c < dialog.people_table->columnCount(); ++c)
                headers << dialog.people_table->horizontalHeaderItem(c)->text();
            mine = rows_of(dialog).filter(QStringLiteral("lr_test_%1_").arg(QCoreApplication::applicationPid()));
            // The server's own superuser is not a person of the register and must not be listed.
            QVERIFY(!rows_of(dialog).join(QLatin1Char(',')).contains(QLatin1String("postgres")));
            // No row has been selected yet, so there is nobody whose right could be changed.
            QVERIFY(!dialog.right_button->isEnabled());
        });
        QCOMPARE(title, QStringLiteral("Benutzer verwalten"));
        QCOMPARE(headers,
                 (QStringList{QStringLiteral("Anmeldename"), QStringLiteral("Recht"), QStringLiteral("Gesperrt")}));
        QVERIFY(mine.contains(admin + QStringLiteral("|Admin|nein")));
        QVERIFY(mine.contains(reader + QStringLiteral("|Lesen|nein")));
    }

    // Add, change the right, reset the password, lock and unlock: each
    // through its dialog, and the list shows the result.
    void dialog_manages_a_person()
    {
        TestWindow s;
        const QString name = new_login();
        // Process ids are reused, so a login of the same name could be left from an earlier run
        // and would make adding fail.
        drop_role(name);
        QVERIFY(login_admin(s.w));
        QStringList seen;
        in_manage_dialog(s.w, [&](ManageUsersDialog& dialog) {
            // The leading space must be trimmed before the login is created; otherwise
            // rows_named() below would not find the name.
            Prompt::queue_dialog(answer_dialog({{QStringLiteral("login_edit"), QString(QLatin1Char(' ') + name)},
                                                {QStringLiteral("right_combo"), QStringLiteral("schreiben")},
                                                {QStringLiteral("password_edit"), QStringLiteral("Erstes 1")},
                                                {QStringLiteral("confirm_edit"), QStringLiteral("Erstes 1")}}));
            dialog.add_button->click();
            seen << rows_named(dialog, name);
            // The buttons for right, lock and password act on the selected row. It is selected
            // once, after adding, and must stay selected through the changes that follow.
            select(dialog, name);
            Prompt::queue_dialog(answer_dialog({{QStringLiteral("right_combo"), QStringLiteral("Admin")}}));
            dialog.right_button->click();
            seen << rows_named(dialog, name);
            // Locking and unlocking use the same button, and each asks first. The queued true is
            // the Yes to the next question.
            Prompt::queue_question(true);
            dialog.lock_button->click();
            // The button's text is recorded along with the row: for a locked person it must offer
            // "Entsperren".
            seen << rows_named(dialog, name) << dialog.lock_button->text();
            Prompt::queue_question(true);
            dialog.lock_button->click();
            seen << rows_named(dialog, name);
            Prompt::queue_dialog(answer_dialog({{QStringLiteral("password_edit"), QStringLiteral("Zweites 2")},
                                                {QStringLiteral("confirm_edit"), QStringLiteral("Zweites 2")}}));
            dialog.password_button->click();
        });
        // Five entries in order: added as Schreiben, raised to Admin, locked, the button's text,
        // unlocked. The password reset leaves no trace in the table and is checked by logging in
        // below.
        QCOMPARE(seen, (QStringList{name + QStringLiteral("|Schreiben|nein"), name + QStringLiteral("|Admin|nein"),
                                    name + QStringLiteral("|Admin|ja"), QStringLiteral("Entsperren"),
                                    name + QStringLiteral("|Admin|nein")}));
        // Adding and changing the right give no success box, the new row being the answer; only
        // the password reset reports its success.
        QCOMPARE(shown_boxes(),
                 (QStringList{QStringLiteral("dialog|Benutzer verwalten|"),
                              QStringLiteral("dialog|Benutzer hinzufügen|"), QStringLiteral("dialog|Recht ändern|"),
                              QStringLiteral("question|Benutzer verwalten|Anmeldung %1 sperren? Sie kann sich dann "
                                             "nicht mehr anmelden.")
                                  .arg(name),
                              QStringLiteral("question|Benutzer verwalten|Anmeldung %1 entsperren?").arg(name),
                              QStringLiteral("dialog|Passwort zurücksetzen|"),
                              QStringLiteral("information|Erfolg|Passwort von %1 zurückgesetzt.").arg(name)}));
        auto other = SupplierService::on_server(window_server().conninfo());
        // The first password must be refused after the reset. The login with the second also shows
        // that unlocking reached the server, and its right must be the one set last.
        QVERIFY(!other->login(name, QStringLiteral("Erstes 1")));
        QVERIFY(other->login(name, QStringLiteral("Zweites 2")));
        QCOMPARE(other->server_right(), QStringLiteral("admin"));
        // Closes the person's connection before the role is dropped.
        other.reset();
        drop_role(name);
    }

    // What the dialog refuses itself, and the server's refusals in the window's error box.
    void dialog_shows_refusals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("box");
        // Qt Test runs a data function before init(), so the server must be asked for here.
        // Without one, the name stays empty instead of a login being requested.
        const QString self = window_server().available() ? window_server().person() : QString();
        QTest::newRow("passwords differ")
            << "add_button" << QVariantMap{{"login_edit", new_login()}, {"password_edit", "a"}, {"confirm_edit", "b"}}
            << "warning|Fehler|Neue Passwörter stimmen nicht überein.";
        // Both password fields stay empty and therefore agree, so the comparison of the two cannot
        // be what refuses them.
        QTest::newRow("no password") << "add_button" << QVariantMap{{"login_edit", new_login()}}
                                     << "warning|Fehler|Bitte ein Passwort eingeben.";
        QTest::newRow("no name") << "add_button" << QVariantMap{{"password_edit", "a"}, {"confirm_edit", "a"}}
                                 << "warning|Fehler|Bitte einen Anmeldenamen eingeben.";
        QTest::newRow("name taken")
            << "add_button" << QVariantMap{{"login_edit", self}, {"password_edit", "a"}, {"confirm_edit", "a"}}
            << QStringLiteral("critical|Fehler|Benutzer konnte nicht angelegt werden: Die Anmeldung \"%1\" gibt es "
                              "schon.")
                   .arg(self);
        // PostgreSQL reserves role names that begin with "pg_", and pg_monitor is one of its
        // built-in roles.
        QTest::newRow("name of the server")
            << "add_button" << QVariantMap{{"login_edit", "pg_monitor"}, {"password_edit", "a"}, {"confirm_edit", "a"}}
            << "critical|Fehler|Benutzer konnte nicht angelegt werden: Der Anmeldename \"pg_monitor\" ist dem Server "
               "vorbehalten.";
        // The only row that uses another button: it tries to lower the right of the selected
        // login, which is the admin's own.
        QTest::newRow("own right") << "right_button" << QVariantMap{{"right_combo", "lesen"}}
                                   << "warning|Keine Berechtigung|Der Server hat den Zugriff abgelehnt: Dieser Zugang "
                                      "hat dafür keine Rechte.\n\nMeldung des Servers: Das eigene Admin-Recht kann "
                                      "nicht entzogen werden.";
    }
    void dialog_shows_refusals()
    {
        QFETCH(QString, button);
        QFETCH(QVariantMap, fields);
        QFETCH(QString, box);
        TestWindow s;
        const QString self = window_server().person();
        QVERIFY(login_admin(s.w));
        QStringList before;
        QStringList after;
        in_manage_dialog(s.w, [&](ManageUsersDialog& dialog) {
            // Empty where the row names no login, as for "no name" and "own right"; then only this
            // process's own rows are compared.
            const QString named = fields.value(QStringLiteral("login_edit")).toString();
            before = rows_of_this_test(dialog, named);
            // Matters for the right button, which needs a selected person; the rows with the add
            // button do not depend on it.
            select(dialog, self);
            Prompt::queue_dialog(answer_dialog(fields));
            // The button is looked up by object name, so the names in the data rows must match
            // those set in the dialog.
            dialog.findChild<QPushButton*>(button)->click();
            after = rows_of_this_test(dialog, named);
        });
        const QStringList boxes = shown_boxes();
        // The boxes themselves in the message: a stray one says where it came from.
        QVERIFY2(boxes.size() == 3, qPrintable(boxes.join(QStringLiteral("\n"))));
        // The first two boxes are the management dialog and the one opened by the button; the
        // refusal comes last.
        QCOMPARE(boxes.last(), box);
        // A refusal must leave the table unchanged: no login added and no right altered.
        QCOMPARE(after, before);
    }
};

QTEST_MAIN(TestManageUsers)
#include "test_manage_users.moc"

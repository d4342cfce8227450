// Login, switching between read-only and admin mode, and the password change.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/dialogs/ManageUsersDialog.h"
#include "ui/dialogs/PasswordDialog.h"

#include <QAction>
#include <QGroupBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>

// Moves the window between reading and admin mode and, once in admin mode, lets a person change
// the own password or manage the server's people. The prompts run a dialog, hand its input to the
// service and answer with a message box; exceptions from the service go to _report_error. A
// successful login passes through set_admin_mode, which sets is_admin and brings the widgets into
// line with it. The password change and the people dialog test that flag themselves before they
// open anything.
void MainWindow::prompt_login()
{
    LoginDialog dialog(this);
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const LoginDialog::Values input = dialog.values();
    bool ok = false;
    try {
        ok = service->login(input.username, input.password);
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Anmeldung fehlgeschlagen: "));
        return;
    }
    if (ok) {
        // The mode changes only after login has returned true, so a refusal or an exception leaves
        // is_admin and the widgets as they were.
        set_admin_mode(true, input.username);
        Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Admin-Anmeldung erfolgreich."));
    } else {
        Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Anmeldung fehlgeschlagen."));
    }
}

// Serves both directions, login and logout. The username is used only for the status bar text and
// may be missing or empty; it does not decide who is logged in.
void MainWindow::set_admin_mode(bool enabled, const std::optional<QString>& username)
{
    // On a server, leaving admin mode ends the person's own connection.
    if (!enabled)
        service->logout();
    // Must be set before the updates further down: _update_archive_actions takes no parameter and
    // reads this member.
    is_admin = enabled;
    upload_button->setEnabled(enabled);
    change_pw_action->setEnabled(enabled);
    // Read-only instead of disabled, so that a reader can still scroll, select and copy the three
    // texts.
    for (QTextEdit* edit : {notiz_edit, zahlung_edit, lieferung_edit})
        edit->setReadOnly(!enabled);
    save_btn->setEnabled(enabled);
    admin_group->setVisible(enabled);
    admin_group->setEnabled(enabled);
    new_supplier_btn->setEnabled(enabled);
    edit_supplier_btn->setEnabled(enabled);
    contact_add_btn->setEnabled(enabled);
    contact_edit_btn->setEnabled(enabled);
    contact_delete_btn->setEnabled(enabled);
    history_delete_btn->setEnabled(enabled);
    if (server_mode)
        server_mode->update_actions(is_admin);
    _update_archive_actions();
    _update_import_actions();
    // Only a server has people to manage: locally the toolbar stays as it was.
    const bool on_server = service->is_on_server();
    // Adding an action that the toolbar already holds would move it to the end, so a repeated
    // login must not add it again.
    if (on_server && !toolbar->actions().contains(manage_users_action))
        toolbar->addAction(manage_users_action);
    else if (!on_server)
        toolbar->removeAction(manage_users_action);
    manage_users_action->setVisible(on_server);
    // On a server the action is visible to everyone but usable only for a server admin in admin
    // mode. When admin mode is left, the service is not even asked.
    manage_users_action->setEnabled(enabled && service->is_server_admin());

    if (!enabled)
        contacts_table->clearSelection();

    // The name passed in wins, then the service's current user, then "-". With "anna" passed in,
    // the bar reads "Admin angemeldet: anna"; with no name and no current user it reads "Admin
    // angemeldet: -". In reading mode the name is not shown.
    QString name = QStringLiteral("-");
    if (username && !username->isEmpty())
        name = *username;
    else if (service->current_user)
        name = service->current_user->username;

    statusBar()->showMessage(enabled ? QStringLiteral("Admin angemeldet: %1").arg(name)
                                     : QStringLiteral("Modus: Lesen (nicht angemeldet)"));
}

// Changes the password of the logged-in person only: the login name comes from the service, and
// the dialog supplies just the old and the new password.
void MainWindow::prompt_change_password()
{
    // Admin mode alone is not enough, because current_user is dereferenced for the service call
    // below.
    if (!is_admin || !service->current_user) {
        Prompt::warning(this, QStringLiteral("Keine Berechtigung"), QStringLiteral("Bitte zuerst als Admin anmelden."));
        return;
    }
    PasswordDialog dialog(this);
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const PasswordDialog::Values input = dialog.values();
    // A mistyped repetition ends here, before the service is called, so the stored password stays
    // unchanged.
    if (input.new_password != input.confirm_password) {
        Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Neue Passwörter stimmen nicht überein."));
        return;
    }
    bool changed = false;
    try {
        changed = service->change_password(service->current_user->username, input.old_password, input.new_password);
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Passwort konnte nicht geändert werden: "));
        return;
    }
    if (changed)
        Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Passwort geändert."));
    else
        Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Altes Passwort war falsch."));
}

// Connects the dialog's requests to service calls, fills the list and then runs the dialog. The
// handlers capture dialog, refresh and password_ok by reference, which holds because these live in
// this function until exec has returned. Moving the dialog to the heap or showing it without
// waiting would leave those references dangling.
void MainWindow::prompt_manage_users()
{
    // The same condition by which set_admin_mode enables the toolbar action, tested here
    // independently of the action's state.
    if (!is_admin || !service->is_server_admin()) {
        Prompt::warning(this, QStringLiteral("Keine Berechtigung"),
                        QStringLiteral("Bitte zuerst als Admin des Servers anmelden."));
        return;
    }
    ManageUsersDialog dialog(this);
    // Reads the whole list again instead of patching one row. If reading fails, set_people is not
    // reached and the rows shown so far remain.
    const auto refresh = [&] {
        try {
            dialog.set_people(service->list_people());
        } catch (const std::exception& e) {
            _report_error(e, QStringLiteral("Benutzer konnten nicht gelesen werden: "));
        }
    };
    // Both password fields agree and are not empty; else a box says why.
    const auto password_ok = [this](const PersonDialog::Values& input) {
        if (input.password.isEmpty()) {
            Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Bitte ein Passwort eingeben."));
            return false;
        }
        if (input.password != input.confirm_password) {
            Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Neue Passwörter stimmen nicht überein."));
            return false;
        }
        return true;
    };
    // The login name is checked first, then the password; the service is called only when both
    // pass.
    connect(&dialog, &ManageUsersDialog::add_requested, &dialog, [&] {
        PersonDialog person(PersonDialog::Mode::Add, {}, &dialog);
        if (Prompt::exec(person) != QDialog::Accepted)
            return;
        const PersonDialog::Values input = person.values();
        if (input.login.isEmpty()) {
            Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Bitte einen Anmeldenamen eingeben."));
            return;
        }
        if (!password_ok(input))
            return;
        try {
            service->add_person(input.login, input.recht, input.password);
        } catch (const std::exception& e) {
            _report_error(e, QStringLiteral("Benutzer konnte nicht angelegt werden: "));
        }
        // Runs after a failed call too, so that the list shows what the service reports and not
        // what was asked for.
        refresh();
    });
    // The selection is held as a value from before the second dialog opens, so the right goes to
    // the person it was opened for.
    connect(&dialog, &ManageUsersDialog::right_requested, &dialog, [&] {
        const std::optional<ServerPerson> selected = dialog.selected_person();
        if (!selected)
            return;
        PersonDialog person(PersonDialog::Mode::Right, *selected, &dialog);
        if (Prompt::exec(person) != QDialog::Accepted)
            return;
        try {
            service->set_person_right(selected->login, person.values().recht);
        } catch (const std::exception& e) {
            _report_error(e, QStringLiteral("Recht konnte nicht geändert werden: "));
        }
        refresh();
    });
    connect(&dialog, &ManageUsersDialog::password_requested, &dialog, [&] {
        const std::optional<ServerPerson> selected = dialog.selected_person();
        if (!selected)
            return;
        PersonDialog person(PersonDialog::Mode::Password, *selected, &dialog);
        if (Prompt::exec(person) != QDialog::Accepted)
            return;
        const PersonDialog::Values input = person.values();
        if (!password_ok(input))
            return;
        try {
            service->set_person_password(selected->login, input.password);
        } catch (const std::exception& e) {
            _report_error(e, QStringLiteral("Passwort konnte nicht geändert werden: "));
            // Without this return the success box would follow the error.
            return;
        }
        Prompt::information(this, QStringLiteral("Erfolg"),
                            QStringLiteral("Passwort von %1 zurückgesetzt.").arg(selected->login));
    });
    connect(&dialog, &ManageUsersDialog::lock_requested, &dialog, [&] {
        const std::optional<ServerPerson> selected = dialog.selected_person();
        if (!selected)
            return;
        // One request serves both directions by inverting the present state: a person with
        // gesperrt true gives lock false, the question about unlocking and lock_person(login,
        // false).
        const bool lock = !selected->gesperrt;
        const QString question = lock ? QStringLiteral("Anmeldung %1 sperren? Sie kann sich dann nicht mehr anmelden.")
                                      : QStringLiteral("Anmeldung %1 entsperren?");
        if (!Prompt::question(this, QStringLiteral("Benutzer verwalten"), question.arg(selected->login)))
            return;
        try {
            service->lock_person(selected->login, lock);
        } catch (const std::exception& e) {
            _report_error(e, lock ? QStringLiteral("Sperren fehlgeschlagen: ")
                                  : QStringLiteral("Entsperren fehlgeschlagen: "));
        }
        refresh();
    });
    // The first fill; otherwise the list would get its people only after one of the requests.
    refresh();
    Prompt::exec(dialog);
}

// Login, switching between read-only and admin mode, and the password change.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/dialogs/PasswordDialog.h"

#include <QAction>
#include <QGroupBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>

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
        set_admin_mode(true, input.username);
        Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Admin-Anmeldung erfolgreich."));
    } else {
        Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Anmeldung fehlgeschlagen."));
    }
}

void MainWindow::set_admin_mode(bool enabled, const std::optional<QString>& username)
{
    is_admin = enabled;
    upload_button->setEnabled(enabled);
    change_pw_action->setEnabled(enabled);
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

    if (!enabled)
        contacts_table->clearSelection();

    QString name = QStringLiteral("-");
    if (username && !username->isEmpty())
        name = *username;
    else if (service->current_user)
        name = service->current_user->username;

    statusBar()->showMessage(enabled ? QStringLiteral("Admin angemeldet: %1").arg(name)
                                     : QStringLiteral("Modus: Lesen (nicht angemeldet)"));
}

void MainWindow::prompt_change_password()
{
    if (!is_admin || !service->current_user) {
        Prompt::warning(this, QStringLiteral("Keine Berechtigung"), QStringLiteral("Bitte zuerst als Admin anmelden."));
        return;
    }
    PasswordDialog dialog(this);
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const PasswordDialog::Values input = dialog.values();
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

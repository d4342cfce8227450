// Login, switching between read-only and admin mode, and the password change.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>

namespace {

QLineEdit* add_line(QFormLayout* form, const QString& label, const QString& object_name, bool masked)
{
    auto* edit = new QLineEdit(form->parentWidget());
    edit->setObjectName(object_name);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    form->addRow(label, edit);
    return edit;
}

void add_buttons(QFormLayout* form, QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
}

} // namespace

void MainWindow::prompt_login()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("login_dialog"));
    dialog.setWindowTitle(QStringLiteral("Admin-Anmeldung"));
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(&dialog);
    QLineEdit* user_edit = add_line(form, QStringLiteral("Benutzername"), QStringLiteral("user_edit"), false);
    user_edit->setText(QStringLiteral("admin"));
    QLineEdit* pwd_edit = add_line(form, QStringLiteral("Passwort"), QStringLiteral("pwd_edit"), true);
    add_buttons(form, &dialog);
    dialog.resize(420, 0);
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const QString username = user_edit->text().trimmed();
    bool ok = false;
    try {
        ok = service->login(username, pwd_edit->text());
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Anmeldung fehlgeschlagen: "));
        return;
    }
    if (ok) {
        set_admin_mode(true, username);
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
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("password_dialog"));
    dialog.setWindowTitle(QStringLiteral("Passwort ändern"));
    auto* form = new QFormLayout(&dialog);
    QLineEdit* old_edit = add_line(form, QStringLiteral("Altes Passwort"), QStringLiteral("old_edit"), true);
    QLineEdit* new_edit = add_line(form, QStringLiteral("Neues Passwort"), QStringLiteral("new_edit"), true);
    QLineEdit* confirm_edit =
        add_line(form, QStringLiteral("Neues Passwort wiederholen"), QStringLiteral("confirm_edit"), true);
    add_buttons(form, &dialog);
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    if (new_edit->text() != confirm_edit->text()) {
        Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Neue Passwörter stimmen nicht überein."));
        return;
    }
    bool changed = false;
    try {
        changed = service->change_password(service->current_user->username, old_edit->text(), new_edit->text());
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Passwort konnte nicht geändert werden: "));
        return;
    }
    if (changed)
        Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Passwort geändert."));
    else
        Prompt::warning(this, QStringLiteral("Fehler"), QStringLiteral("Altes Passwort war falsch."));
}

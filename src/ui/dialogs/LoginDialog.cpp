/*
 * Collects a user name and a password in a small form and returns them through values(); checking
 * them is left to the caller.
 */
#include "ui/dialogs/LoginDialog.h"

#include "ui/dialogs/DialogParts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("login_dialog"));
    setWindowTitle(QStringLiteral("Admin-Anmeldung"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(this);
    user_edit = DialogParts::add_line(form, this, QStringLiteral("Benutzername"), QStringLiteral("user_edit"));
    // Only a starting text, which the user can overwrite.
    user_edit->setText(QStringLiteral("admin"));
    pwd_edit = DialogParts::add_line(form, this, QStringLiteral("Passwort"), QStringLiteral("pwd_edit"));
    pwd_edit->setEchoMode(QLineEdit::Password);
    buttons = DialogParts::add_buttons(form, this);
    // The height of 0 is raised to the minimum the layout needs, so only the width is really
    // chosen here.
    resize(420, 0);
}

LoginDialog::Values LoginDialog::values() const
{
    return Values{user_edit->text().trimmed(), pwd_edit->text()};
}

/*
 * Builds a form of three masked line edits and hands their texts back as they stand. Nothing here
 * compares the new password with its repetition, so whoever reads values() has to do that.
 */
#include "ui/dialogs/PasswordDialog.h"

#include "ui/dialogs/DialogParts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("password_dialog"));
    setWindowTitle(QStringLiteral("Passwort ändern"));
    auto* form = new QFormLayout(this);
    old_edit = DialogParts::add_line(form, this, QStringLiteral("Altes Passwort"), QStringLiteral("old_edit"));
    new_edit = DialogParts::add_line(form, this, QStringLiteral("Neues Passwort"), QStringLiteral("new_edit"));
    confirm_edit =
        DialogParts::add_line(form, this, QStringLiteral("Neues Passwort wiederholen"), QStringLiteral("confirm_edit"));
    // The loop runs after the three edits exist; an edit added later must join this list or its
    // text shows in clear.
    for (QLineEdit* edit : {old_edit, new_edit, confirm_edit})
        edit->setEchoMode(QLineEdit::Password);
    buttons = DialogParts::add_buttons(form, this);
}

PasswordDialog::Values PasswordDialog::values() const
{
    return Values{old_edit->text(), new_edit->text(), confirm_edit->text()};
}

/*
 * Lays out the form for one contact and converts between its widgets and a Values struct. For an
 * edit the caller fills the form with set_values() and reads values() after acceptance; the mode
 * itself only changes the window title. Optional fields pass through DialogParts::optional_text(),
 * so missing values and empty fields map onto each other.
 */
#include "ui/dialogs/ContactDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTextEdit>

ContactDialog::ContactDialog(Mode mode, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("contact_dialog"));
    setWindowTitle(mode == Mode::Edit ? QStringLiteral("Kontakt bearbeiten") : QStringLiteral("Kontakt anlegen"));
    auto* form = new QFormLayout(this);
    name_edit = DialogParts::add_line(form, this, QStringLiteral("Name*"), QStringLiteral("name_edit"));
    tel_edit = DialogParts::add_line(form, this, QStringLiteral("Telefon"), QStringLiteral("tel_edit"));
    email_edit = DialogParts::add_line(form, this, QStringLiteral("E-Mail"), QStringLiteral("email_edit"));
    rolle_edit = DialogParts::add_line(form, this, QStringLiteral("Rolle"), QStringLiteral("rolle_edit"));
    notiz_edit = new QTextEdit(this);
    notiz_edit->setObjectName(QStringLiteral("notiz_edit"));
    // Only the plain text is used, so pasted formatting is not taken in.
    notiz_edit->setAcceptRichText(false);
    notiz_edit->setFixedHeight(80);
    form->addRow(QStringLiteral("Notiz"), notiz_edit);
    buttons = DialogParts::add_buttons(form, this);
}

ContactDialog::Values ContactDialog::values() const
{
    Values v;
    // The name is not optional: an input of blanks comes back as an empty string, not as a missing
    // value.
    v.name = name_edit->text().trimmed();
    v.telefon = DialogParts::optional_text(tel_edit->text());
    v.email = DialogParts::optional_text(email_edit->text());
    v.rolle = DialogParts::optional_text(rolle_edit->text());
    v.notizen = DialogParts::optional_text(notiz_edit->toPlainText());
    return v;
}

// Overwrites all five fields, so nothing from an earlier fill remains.
void ContactDialog::set_values(const Values& values)
{
    name_edit->setText(values.name);
    tel_edit->setText(values.telefon.value_or(QString()));
    email_edit->setText(values.email.value_or(QString()));
    rolle_edit->setText(values.rolle.value_or(QString()));
    // setPlainText() keeps a note that contains markup characters literal, where setText() could
    // take it for rich text.
    notiz_edit->setPlainText(values.notizen.value_or(QString()));
}

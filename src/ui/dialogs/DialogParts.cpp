/*
 * Helpers that create form rows with a fixed object name and wiring, and turn raw input into
 * optional text. The widgets get the dialog as parent, which therefore deletes them; the returned
 * pointers are only for access.
 */
#include "ui/dialogs/DialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace DialogParts {

QDialogButtonBox* add_buttons(QFormLayout* form, QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
    return buttons;
}

QLineEdit* add_line(QFormLayout* form, QDialog* dialog, const QString& label, const QString& object_name)
{
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName(object_name);
    form->addRow(label, edit);
    return edit;
}

std::optional<QString> optional_text(const QString& raw)
{
    // Only the ends are trimmed: " a b " becomes "a b", and "  " becomes no value.
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace DialogParts

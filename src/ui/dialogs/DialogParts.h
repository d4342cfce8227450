#pragma once

#include <QString>
#include <optional>

class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLineEdit;

// Pieces every input dialog shares.
namespace DialogParts {

// The supplier and contact dialogs either add a record or change one.
enum class Mode { Create, Edit };

// The last row: OK accepts the dialog, Cancel rejects it.
QDialogButtonBox* add_buttons(QFormLayout* form, QDialog* dialog);

// A labelled one-line field.
QLineEdit* add_line(QFormLayout* form, QDialog* dialog, const QString& label, const QString& object_name);

// Trimmed text; empty after trimming is no value, so an update keeps the stored one.
std::optional<QString> optional_text(const QString& raw);

} // namespace DialogParts

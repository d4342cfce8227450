#pragma once

#include "ui/dialogs/DialogParts.h"

#include <QDialog>
#include <QString>
#include <optional>

class QDialogButtonBox;
class QLineEdit;
class QTextEdit;

// A contact person, empty for a new contact or pre-filled for an edit.
class ContactDialog final : public QDialog {
    Q_OBJECT
public:
    using Mode = DialogParts::Mode;

    // Trimmed (the note of line breaks too); an optional field left empty is no value.
    struct Values {
        QString name;
        std::optional<QString> telefon;
        std::optional<QString> email;
        std::optional<QString> rolle;
        std::optional<QString> notizen;
    };

    explicit ContactDialog(Mode mode, QWidget* parent = nullptr);

    Values values() const;
    // No value gives an empty field.
    void set_values(const Values& values);

    QLineEdit* name_edit = nullptr;
    QLineEdit* tel_edit = nullptr;
    QLineEdit* email_edit = nullptr;
    QLineEdit* rolle_edit = nullptr;
    QTextEdit* notiz_edit = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

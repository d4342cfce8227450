#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;

// Asks for the old password and the new one twice.
class PasswordDialog final : public QDialog {
    Q_OBJECT
public:
    // All exactly as typed: no rule applies to a password.
    struct Values {
        QString old_password;
        QString new_password;
        QString confirm_password;
    };

    explicit PasswordDialog(QWidget* parent = nullptr);

    Values values() const;

    QLineEdit* old_edit = nullptr;
    QLineEdit* new_edit = nullptr;
    QLineEdit* confirm_edit = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

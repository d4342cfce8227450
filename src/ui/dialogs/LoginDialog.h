#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;

// Asks for user name and password of an account.
class LoginDialog final : public QDialog {
    Q_OBJECT
public:
    struct Values {
        QString username; // trimmed
        QString password; // as typed: blanks may belong to it
    };

    explicit LoginDialog(QWidget* parent = nullptr);

    Values values() const;

    QLineEdit* user_edit = nullptr;
    QLineEdit* pwd_edit = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

#pragma once

#include "db/PgPeople.h"

#include <QDialog>
#include <QString>
#include <QVector>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The people of the register on a server: their logins, rights and whether
// they are locked. The buttons only signal; the window does the work and
// shows the list again.
class ManageUsersDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ManageUsersDialog(QWidget* parent = nullptr);

    void set_people(const QVector<ServerPerson>& people);
    // The person of the selected row; none without a selection.
    std::optional<ServerPerson> selected_person() const;

    // "Lesen", "Schreiben", "Admin" for the server's words.
    static QString right_label(const QString& recht);

    QTableWidget* people_table = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* right_button = nullptr;
    QPushButton* password_button = nullptr;
    QPushButton* lock_button = nullptr;
    QDialogButtonBox* buttons = nullptr;

signals:
    void add_requested();
    void right_requested();
    void password_requested();
    void lock_requested();

private:
    void update_buttons();

    QVector<ServerPerson> people_;
};

// One person's login, right and first password; or, for a person there
// already, only the right or only a new password.
class PersonDialog final : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Add, Right, Password };
    struct Values {
        QString login; // trimmed
        QString recht; // "lesen", "schreiben" or "admin"
        QString password;
        QString confirm_password;
    };

    PersonDialog(Mode mode, const ServerPerson& person = {}, QWidget* parent = nullptr);

    Values values() const;

    QLineEdit* login_edit = nullptr;
    QComboBox* right_combo = nullptr;
    QLineEdit* password_edit = nullptr;
    QLineEdit* confirm_edit = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

#pragma once

#include "services/ServerConnection.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Names a PostgreSQL server: address, database, user, password and how
// strictly the connection is encrypted. "Verbindung testen" tries it.
class ServerDialog final : public QDialog {
    Q_OBJECT
public:
    struct Values {
        ServerAddress address;       // host, database and user trimmed; port 5432 when left empty;
                                     // the host field may list several servers (ServerAddress::host_field)
        QString password;            // as typed; empty: libpq looks for one itself
        bool store_password = false; // keep it in the desktop's keyring
    };

    explicit ServerDialog(const QString& title, QWidget* parent = nullptr);

    Values values() const;
    void set_values(const Values& values);
    // The action of "Verbindung testen": connects off the window's thread and
    // shows in test_result "Verbindung erfolgreich." or what went wrong, in
    // German above the server's message.
    void test_connection();

    QLineEdit* host_edit = nullptr;
    QLineEdit* port_edit = nullptr;
    QLineEdit* database_edit = nullptr;
    QLineEdit* user_edit = nullptr;
    QLineEdit* password_edit = nullptr;
    QComboBox* sslmode_combo = nullptr;
    // The CA file (sslrootcert) that verify-ca and verify-full check the server against.
    QLineEdit* ca_file_edit = nullptr;
    QPushButton* ca_file_button = nullptr;
    // channel_binding=require: a password login only with a server that proves it knows the password.
    QCheckBox* channel_binding_check = nullptr;
    QCheckBox* store_password_check = nullptr;
    QPushButton* test_button = nullptr;
    QLabel* test_result = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void update_ca_file_state();
    void choose_ca_file();

    // The parameters of the address given, those no field shows given back unchanged.
    QVector<QPair<QString, QString>> kept_parameters_;
};

// Asks at start for the password the server wants.
class ServerPasswordDialog final : public QDialog {
    Q_OBJECT
public:
    struct Values {
        QString password; // as typed
        bool store_password = false;
    };

    // `problem`: why the last try failed, shown above the field; empty at the first.
    ServerPasswordDialog(const QString& uri, const QString& problem, QWidget* parent = nullptr);

    Values values() const;

    QLabel* message_label = nullptr;
    QLineEdit* password_edit = nullptr;
    QCheckBox* store_password_check = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

// What the user sees of a failed connection: the server's message, or a
// plain sentence where it only says that a password is missing.
QString connection_problem_text(const std::exception& error);

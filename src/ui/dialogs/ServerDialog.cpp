#include "ui/dialogs/ServerDialog.h"

#include "common/ConnectionFailed.h"
#include "services/ServerMessages.h"
#include "ui/AsyncTask.h"
#include "ui/Prompt.h"
#include "ui/Theme.h"
#include "ui/dialogs/DialogParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kDefaultPort = 5432;

QCheckBox* add_store_check(QFormLayout* form, QDialog* dialog)
{
    auto* check = new QCheckBox(QStringLiteral("Passwort im Schlüsselbund speichern"), dialog);
    check->setObjectName(QStringLiteral("store_password_check"));
    form->addRow(QString(), check);
    return check;
}

} // namespace

QString connection_problem_text(const std::exception& error)
{
    if (const auto* failed = dynamic_cast<const ConnectionFailed*>(&error)) {
        if (failed->needs_password())
            return QStringLiteral("Der Server verlangt ein Passwort.");
        return failed->server_message();
    }
    return QString::fromUtf8(error.what());
}

ServerDialog::ServerDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("server_dialog"));
    style_dialog_controls(this);
    setWindowTitle(title);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(this);
    host_edit = DialogParts::add_line(form, this, QStringLiteral("Server*"), QStringLiteral("host_edit"));
    host_edit->setPlaceholderText(QStringLiteral("z. B. srv-buero oder 192.168.1.10"));
    port_edit = DialogParts::add_line(form, this, QStringLiteral("Port"), QStringLiteral("port_edit"));
    port_edit->setValidator(new QIntValidator(1, 65535, port_edit));
    port_edit->setText(QString::number(kDefaultPort));
    database_edit = DialogParts::add_line(form, this, QStringLiteral("Datenbank*"), QStringLiteral("database_edit"));
    user_edit = DialogParts::add_line(form, this, QStringLiteral("Benutzer"), QStringLiteral("user_edit"));
    password_edit = DialogParts::add_line(form, this, QStringLiteral("Passwort"), QStringLiteral("password_edit"));
    password_edit->setEchoMode(QLineEdit::Password);
    password_edit->setPlaceholderText(QStringLiteral("leer: aus ~/.pgpass"));
    sslmode_combo = new QComboBox(this);
    sslmode_combo->setObjectName(QStringLiteral("sslmode_combo"));
    const QStringList texts = {QStringLiteral("nie verschlüsseln (disable)"),
                               QStringLiteral("verschlüsseln, wenn der Server es verlangt (allow)"),
                               QStringLiteral("verschlüsseln, wenn möglich (prefer)"),
                               QStringLiteral("immer verschlüsseln (require)"),
                               QStringLiteral("verschlüsseln, Zertifikat prüfen (verify-ca)"),
                               QStringLiteral("verschlüsseln, Zertifikat und Namen prüfen (verify-full)")};
    for (int i = 0; i < ServerAddress::sslmodes().size(); ++i)
        sslmode_combo->addItem(texts.value(i), ServerAddress::sslmodes().at(i));
    sslmode_combo->setCurrentIndex(sslmode_combo->findData(QStringLiteral("prefer")));
    form->addRow(QStringLiteral("Verschlüsselung"), sslmode_combo);
    store_password_check = add_store_check(form, this);
    test_button = new QPushButton(QStringLiteral("Verbindung testen"), this);
    test_button->setObjectName(QStringLiteral("test_button"));
    test_result = new QLabel(this);
    test_result->setObjectName(QStringLiteral("test_result"));
    test_result->setWordWrap(true);
    test_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(test_button, test_result);
    connect(test_button, &QPushButton::clicked, this, [this] { test_connection(); });
    buttons = DialogParts::add_buttons(form, this);
    resize(480, 0);
}

ServerDialog::Values ServerDialog::values() const
{
    Values v;
    v.address.host = host_edit->text().trimmed();
    bool ok = false;
    const int port = port_edit->text().trimmed().toInt(&ok);
    v.address.port = ok && port > 0 && port <= 65535 ? port : kDefaultPort;
    v.address.database = database_edit->text().trimmed();
    v.address.user = user_edit->text().trimmed();
    v.address.sslmode = sslmode_combo->currentData().toString();
    v.address.parameters = kept_parameters_;
    v.password = password_edit->text();
    v.store_password = store_password_check->isChecked();
    return v;
}

void ServerDialog::set_values(const Values& values)
{
    host_edit->setText(values.address.host);
    port_edit->setText(QString::number(values.address.port));
    database_edit->setText(values.address.database);
    user_edit->setText(values.address.user);
    const int mode = sslmode_combo->findData(values.address.sslmode);
    sslmode_combo->setCurrentIndex(mode >= 0 ? mode : sslmode_combo->findData(QStringLiteral("prefer")));
    kept_parameters_ = values.address.parameters;
    password_edit->setText(values.password);
    store_password_check->setChecked(values.store_password);
}

void ServerDialog::test_connection()
{
    const Values v = values();
    if (v.address.host.isEmpty() || v.address.database.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Verbindung testen"),
                        QStringLiteral("Bitte Server und Datenbank angeben."));
        return;
    }
    const QString uri = v.address.uri();
    const QString password = v.password.isEmpty() ? QString() : v.password;
    test_button->setEnabled(false);
    test_result->setText(QStringLiteral("Verbindung wird getestet…"));
    QString result = QStringLiteral("Verbindung erfolgreich.");
    try {
        // Waiting for an unreachable server takes seconds: not on the window's thread.
        AsyncTask::run([&] { test_server_connection(uri, password); });
    } catch (const ConnectionFailed& e) {
        result = e.needs_password()
                     ? connection_problem_text(e)
                     : with_server_message(connection_problem_line(e.server_message()), e.server_message());
    } catch (const std::exception& e) {
        result = connection_problem_text(e);
    }
    test_button->setEnabled(true);
    // The result stays beside the button, where the user looks; a box on top would say it twice.
    test_result->setText(result);
}

ServerPasswordDialog::ServerPasswordDialog(const QString& uri, const QString& problem, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("server_password_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Passwort für den Server"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(this);
    QString text = QStringLiteral("Der Server verlangt ein Passwort:\n%1").arg(uri);
    if (!problem.isEmpty())
        text += QStringLiteral("\n\n") + problem;
    message_label = new QLabel(text, this);
    message_label->setObjectName(QStringLiteral("message_label"));
    message_label->setWordWrap(true);
    form->addRow(message_label);
    password_edit = DialogParts::add_line(form, this, QStringLiteral("Passwort"), QStringLiteral("password_edit"));
    password_edit->setEchoMode(QLineEdit::Password);
    store_password_check = add_store_check(form, this);
    buttons = DialogParts::add_buttons(form, this);
    resize(420, 0);
}

ServerPasswordDialog::Values ServerPasswordDialog::values() const
{
    return Values{password_edit->text(), store_password_check->isChecked()};
}

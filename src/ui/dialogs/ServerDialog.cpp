/*
 * Turns a server address into form fields and back, and lets the user try it before accepting.
 * set_values() fills the fields and keeps the address's whole parameter list; values() rebuilds an
 * address from the fields on top of that list, so parameters without a field survive an edit.
 * test_connection() takes one snapshot through values(), connects in a background task and writes
 * the outcome to a label in the form. The second, smaller dialog asks for nothing but a password
 * and whether to store it, and both dialogs build that check box with the same helper.
 */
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
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// First text of the port field, and the fallback in values() when the field holds no usable port.
constexpr int kDefaultPort = 5432;

// The empty label puts the box in the field column, under the line edits. Both dialogs give it the
// same object name, so a lookup by name has to start from the dialog meant.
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
    // The pointer form of dynamic_cast gives null for any other exception type instead of
    // throwing, so those end at what() below.
    if (const auto* failed = dynamic_cast<const ConnectionFailed*>(&error)) {
        if (failed->needs_password())
            return QStringLiteral("Der Server verlangt ein Passwort.");
        return failed->server_message();
    }
    return QString::fromUtf8(error.what());
}

// Each widget has the dialog as its Qt parent or ancestor, so the raw pointers in the members are
// never deleted by hand.
ServerDialog::ServerDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("server_dialog"));
    style_dialog_controls(this);
    setWindowTitle(title);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(this);
    host_edit = DialogParts::add_line(form, this, QStringLiteral("Server*"), QStringLiteral("host_edit"));
    host_edit->setPlaceholderText(QStringLiteral("z. B. srv-buero oder 192.168.1.10"));
    host_edit->setToolTip(QStringLiteral("Mit Bereitschaftsserver: beide Server durch Komma getrennt, z. B. "
                                         "srv-buero,srv-reserve oder srv-buero,srv-reserve:5433. Verbunden wird "
                                         "mit dem, der Änderungen annimmt."));
    port_edit = DialogParts::add_line(form, this, QStringLiteral("Port"), QStringLiteral("port_edit"));
    // The validator limits typing only: an empty field or "0" can still stand there as unfinished
    // input, which is why values() checks the range again.
    port_edit->setValidator(new QIntValidator(1, 65535, port_edit));
    port_edit->setText(QString::number(kDefaultPort));
    database_edit = DialogParts::add_line(form, this, QStringLiteral("Datenbank*"), QStringLiteral("database_edit"));
    user_edit = DialogParts::add_line(form, this, QStringLiteral("Benutzer"), QStringLiteral("user_edit"));
    password_edit = DialogParts::add_line(form, this, QStringLiteral("Passwort"), QStringLiteral("password_edit"));
    password_edit->setEchoMode(QLineEdit::Password);
    password_edit->setPlaceholderText(QStringLiteral("leer: aus ~/.pgpass"));
    sslmode_combo = new QComboBox(this);
    sslmode_combo->setObjectName(QStringLiteral("sslmode_combo"));
    // Must keep the order of ServerAddress::sslmodes(), since text i labels mode i. A mode without
    // a text here would get a blank entry.
    const QStringList texts = {QStringLiteral("nie verschlüsseln (disable)"),
                               QStringLiteral("verschlüsseln, wenn der Server es verlangt (allow)"),
                               QStringLiteral("verschlüsseln, wenn möglich (prefer)"),
                               QStringLiteral("immer verschlüsseln (require)"),
                               QStringLiteral("verschlüsseln, Zertifikat prüfen (verify-ca)"),
                               QStringLiteral("verschlüsseln, Zertifikat und Namen prüfen (verify-full)")};
    // The mode itself is stored as item data. values() and set_values() work with that, so the
    // German wording can change freely.
    for (int i = 0; i < ServerAddress::sslmodes().size(); ++i)
        sslmode_combo->addItem(texts.value(i), ServerAddress::sslmodes().at(i));
    form->addRow(QStringLiteral("Verschlüsselung"), sslmode_combo);
    ca_file_edit = new QLineEdit(this);
    ca_file_edit->setObjectName(QStringLiteral("ca_file_edit"));
    ca_file_edit->setPlaceholderText(QStringLiteral("Datei des Zertifikats, das den Server beglaubigt"));
    ca_file_button = new QPushButton(QStringLiteral("Durchsuchen…"), this);
    ca_file_button->setObjectName(QStringLiteral("ca_file_button"));
    auto* ca_row = new QHBoxLayout;
    ca_row->addWidget(ca_file_edit, 1);
    ca_row->addWidget(ca_file_button);
    form->addRow(QStringLiteral("CA-Zertifikat"), ca_row);
    channel_binding_check =
        new QCheckBox(QStringLiteral("Passwort nur an den echten Server senden (channel_binding=require)"), this);
    channel_binding_check->setObjectName(QStringLiteral("channel_binding_check"));
    form->addRow(QString(), channel_binding_check);
    // Connected only now because filling the combo above already moves its index from -1 to 0; the
    // slot would then have used the CA widgets while their pointers were still null.
    connect(sslmode_combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { update_ca_file_state(); });
    connect(ca_file_button, &QPushButton::clicked, this, [this] { choose_ca_file(); });
    store_password_check = add_store_check(form, this);
    test_button = new QPushButton(QStringLiteral("Verbindung testen"), this);
    test_button->setObjectName(QStringLiteral("test_button"));
    test_result = new QLabel(this);
    test_result->setObjectName(QStringLiteral("test_result"));
    test_result->setWordWrap(true);
    test_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The button stands in the label column, which puts the result right next to it.
    form->addRow(test_button, test_result);
    connect(test_button, &QPushButton::clicked, this, [this] { test_connection(); });
    buttons = DialogParts::add_buttons(form, this);
    // A new address starts with the defaults of ServerAddress.
    set_values(Values{});
    // The layout's minimum height overrides the 0, so in effect only the width is set.
    resize(480, 0);
}

void ServerDialog::update_ca_file_state()
{
    // Only the two checking modes read the CA file.
    const bool checks = sslmode_combo->currentData().toString().startsWith(QLatin1String("verify-"));
    // Disabling keeps the text, so switching from verify-full to require and back loses no path.
    // values() reads the field in either state.
    ca_file_edit->setEnabled(checks);
    ca_file_button->setEnabled(checks);
}

void ServerDialog::choose_ca_file()
{
    const QString file = Prompt::open_file(this, QStringLiteral("CA-Zertifikat wählen"), ca_file_edit->text(),
                                           QStringLiteral("Zertifikate (*.crt *.pem *.cer);;Alle Dateien (*)"));
    // An empty result leaves the path already entered untouched.
    if (!file.isEmpty())
        ca_file_edit->setText(file);
}

ServerDialog::Values ServerDialog::values() const
{
    Values v;
    bool ok = false;
    // For an empty field or "abc", toInt() clears ok and returns 0.
    const int port = port_edit->text().trimmed().toInt(&ok);
    // " 5433 " gives 5433, while "70000" parses but is out of range and gives 5432. The port has
    // to be settled before the host field is read, which needs it as the default for its servers.
    v.address.port = ok && port > 0 && port <= 65535 ? port : kDefaultPort;
    // "srv-a,srv-b:5433": the port field for each server without a port of its
    // own. Text that is no such list stays one name, which libpq then refuses.
    const QString hosts = host_edit->text().trimmed();
    if (!v.address.set_host_field(hosts, v.address.port))
        v.address.host = hosts;
    v.address.database = database_edit->text().trimmed();
    v.address.user = user_edit->text().trimmed();
    v.address.sslmode = sslmode_combo->currentData().toString();
    // This assignment replaces the whole list, so it must come before the set_parameter() calls;
    // after them it would wipe out what the fields say.
    v.address.parameters = kept_parameters_;
    v.address.set_parameter(QStringLiteral("sslrootcert"), ca_file_edit->text().trimmed());
    // Unticked, a value written by hand other than "require" stays as it was.
    const QString binding = v.address.parameter(QStringLiteral("channel_binding"));
    if (channel_binding_check->isChecked())
        v.address.set_parameter(QStringLiteral("channel_binding"), QStringLiteral("require"));
    else if (binding == QLatin1String("require"))
        v.address.set_parameter(QStringLiteral("channel_binding"), QString());
    // Not trimmed, unlike the other texts: a blank at either end can belong to a password.
    v.password = password_edit->text();
    v.store_password = store_password_check->isChecked();
    return v;
}

void ServerDialog::set_values(const Values& values)
{
    host_edit->setText(values.address.host_field());
    port_edit->setText(QString::number(values.address.port));
    database_edit->setText(values.address.database);
    user_edit->setText(values.address.user);
    // findData() gives -1 for an unknown mode. Selecting -1 would leave the combo without an entry
    // and values() with an empty sslmode, so "prefer" steps in.
    const int mode = sslmode_combo->findData(values.address.sslmode);
    sslmode_combo->setCurrentIndex(mode >= 0 ? mode : sslmode_combo->findData(QStringLiteral("prefer")));
    // Also holds sslrootcert and channel_binding; values() puts the state of their fields over
    // these copies.
    kept_parameters_ = values.address.parameters;
    ca_file_edit->setText(values.address.parameter(QStringLiteral("sslrootcert")));
    channel_binding_check->setChecked(values.address.parameter(QStringLiteral("channel_binding")) ==
                                      QLatin1String("require"));
    // Needed although the combo has a connection: its signal comes only when the index really
    // changes, not when the mode given is already selected.
    update_ca_file_state();
    password_edit->setText(values.password);
    store_password_check->setChecked(values.store_password);
}

void ServerDialog::test_connection()
{
    // Read here, on the window's thread, because widgets must not be touched from another one. The
    // task gets plain strings.
    const Values v = values();
    if (v.address.host.isEmpty() || v.address.database.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Verbindung testen"),
                        QStringLiteral("Bitte Server und Datenbank angeben."));
        return;
    }
    const QString uri = v.address.uri();
    // Makes an empty password a null QString in every case, so the test sees one form of "no
    // password".
    const QString password = v.password.isEmpty() ? QString() : v.password;
    test_button->setEnabled(false);
    test_result->setText(QStringLiteral("Verbindung wird getestet…"));
    // Assumes success; each catch block below overwrites it.
    QString result = QStringLiteral("Verbindung erfolgreich.");
    // The task borrows uri and password by reference, so run() must not return before it has
    // ended. Its exceptions are expected here, in the calling function.
    try {
        // Waiting for an unreachable server takes seconds: not on the window's thread.
        AsyncTask::run([&] { test_server_connection(uri, password); });
    } catch (const ConnectionFailed& e) {
        // This handler has to stand before the one for std::exception, which would otherwise take
        // these failures too and drop the German line above the server's message.
        result = e.needs_password()
                     ? connection_problem_text(e)
                     : with_server_message(connection_problem_line(e.server_message()), e.server_message());
    } catch (const std::exception& e) {
        result = connection_problem_text(e);
    }
    // Both handlers fall through to this point, so the button comes back after a failure as well.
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
    // Appended rather than passed through a second arg(), which could take a "%20" inside the URI
    // for a placeholder.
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
    // Filled by position, so the order must match the fields of Values in the header.
    return Values{password_edit->text(), store_password_check->isChecked()};
}

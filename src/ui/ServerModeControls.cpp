// Choosing between the local data folder and a server, and moving the register onto one.
#include "ui/ServerModeControls.h"

#include "common/ConnectionFailed.h"
#include "services/ServerConnection.h"
#include "services/ServerMessages.h"
#include "services/ServerTransfer.h"
#include "services/SupplierService.h"
#include "ui/AsyncTask.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ServerDialog.h"

#include <QAction>
#include <QMenu>

namespace {

QAction* server_action(const QString& text, const QString& object_name, QObject* parent)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(object_name);
    return action;
}

// The dialog, filled with the server in use where there is one.
std::optional<ServerDialog::Values> ask_server(QWidget* parent, const QString& title, const RegisterLocation& current)
{
    ServerDialog dialog(title, parent);
    if (current.is_on_server()) {
        const QString& uri = current.server_uri();
        // An address that does not parse leaves the dialog as constructed. The false means that
        // storing the password is not preselected, even where one is filled in.
        if (const std::optional<ServerAddress> address = ServerAddress::from_uri(uri))
            dialog.set_values(ServerDialog::Values{*address, current.password_for(uri), false});
    }
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return std::nullopt;
    const ServerDialog::Values values = dialog.values();
    // Missing input ends like a cancel, after a warning: callers see nullopt and the dialog does
    // not open again.
    if (values.address.host.isEmpty() || values.address.database.isEmpty()) {
        Prompt::warning(parent, QStringLiteral("Fehler"), QStringLiteral("Bitte Server und Datenbank angeben."));
        return std::nullopt;
    }
    return values;
}

// Empty means: let libpq find the password itself.
QString password_of(const ServerDialog::Values& values)
{
    // Turns an empty but non-null text into a null string, because use_server tests isNull() to
    // decide whether there is a password to store.
    return values.password.isEmpty() ? QString() : values.password;
}

const QString relogin_note = QStringLiteral("Bitte erneut anmelden: es gelten die Benutzerkonten dieser Daten.");

} // namespace

// The actions and this object are children of the menu and go with it, while the host is held by
// reference and must outlive them. Until update_actions runs, the actions have QAction's defaults,
// visible and enabled.
ServerModeControls::ServerModeControls(ServerModeHost& host, QWidget* window, QMenu* menu)
    : QObject(menu), host_(host), window_(window),
      connect_server_action_(
          server_action(QStringLiteral("Server verbinden…"), QStringLiteral("connect_server_action"), menu)),
      work_locally_action_(
          server_action(QStringLiteral("Lokal arbeiten"), QStringLiteral("work_locally_action"), menu)),
      transfer_to_server_action_(
          server_action(QStringLiteral("Auf Server übertragen…"), QStringLiteral("transfer_to_server_action"), menu))
{
    setObjectName(QStringLiteral("server_mode"));
    for (QAction* action : {connect_server_action_, work_locally_action_, transfer_to_server_action_})
        menu->addAction(action);
    connect(connect_server_action_, &QAction::triggered, this, [this] { connect_server(); });
    connect(work_locally_action_, &QAction::triggered, this, [this] { work_locally(); });
    connect(transfer_to_server_action_, &QAction::triggered, this, [this] { transfer_to_server(); });
}

void ServerModeControls::update_actions(bool is_admin)
{
    // Read at the time of the call, so this has to run again after a switch of register or user.
    // For an administrator on local data, connecting and transferring are enabled and working
    // locally is hidden; on a server the latter two swap. Connecting stays visible in both modes,
    // which allows a change of server.
    const bool on_server = host_.current_register().is_on_server();
    connect_server_action_->setEnabled(is_admin);
    work_locally_action_->setVisible(on_server);
    work_locally_action_->setEnabled(is_admin && on_server);
    transfer_to_server_action_->setVisible(!on_server);
    transfer_to_server_action_->setEnabled(is_admin && !on_server);
}

void ServerModeControls::connect_server()
{
    if (!host_.may_change_mode())
        return;
    const std::optional<ServerDialog::Values> values =
        ask_server(window_, QStringLiteral("Server verbinden"), host_.current_register());
    if (!values)
        return;
    // The result is not needed: use_server reports its failures itself and then leaves the present
    // register in use.
    use_server(values->address.uri(), password_of(*values), values->store_password);
}

bool ServerModeControls::use_server(const QString& uri, const QString& password, bool store_password)
{
    // Opens the new service first and only then stores the setting, stores the password and
    // switches, so a failed connection changes none of them. The data folder's location is carried
    // along, which lets work_locally find it again.
    RegisterLocation next_location = RegisterLocation::on_server(host_.current_register().location(), uri, password);
    std::unique_ptr<SupplierService> next;
    try {
        Prompt::progress(window_, QStringLiteral("Server verbinden"),
                         QStringLiteral("Verbindung zum Server wird hergestellt…"), [&](const Progress& progress) {
                             // Held locally until the step is reported: if step throws, the
                             // service is closed with this scope and `next` stays null. The
                             // captured references stay valid because progress returns only after
                             // the work has ended.
                             std::unique_ptr<SupplierService> opened = next_location.open_service();
                             progress.step(1, 1);
                             next = std::move(opened);
                         });
    } catch (const OperationCancelled&) {
        // The user's own cancel needs no message; nothing has been stored or switched yet.
        return false;
    } catch (const ConnectionFailed& e) {
        Prompt::critical(window_, QStringLiteral("Fehler"),
                         QStringLiteral("Verbindung fehlgeschlagen: ") + connection_problem_text(e));
        return false;
    } catch (const std::exception& e) {
        host_.report_error(e, QStringLiteral("Verbindung fehlgeschlagen: "));
        return false;
    }

    // A setting that cannot be saved only brings a warning. The switch goes ahead and the function
    // still returns true, so true means "now on the server", not "also at the next start".
    if (!host_.store_server_setting(uri))
        Prompt::warning(window_, QStringLiteral("Einstellungen"),
                        QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: beim nächsten Start "
                                       "wird wieder mit den lokalen Daten gearbeitet."));
    // A blank password arrives as null and is not written, so it cannot overwrite an entry kept
    // for this address. A keyring failure does not stop the switch either, as next_location
    // already holds the password.
    if (!password.isNull() && store_password) {
        try {
            Keyring::instance().write(uri, password);
        } catch (const std::exception& e) {
            Prompt::warning(window_, QStringLiteral("Schlüsselbund"),
                            QStringLiteral("Das Passwort konnte nicht im Schlüsselbund gespeichert werden: %1\n"
                                           "Es gilt bis zum Programmende; beim nächsten Start wird danach gefragt.")
                                .arg(QString::fromUtf8(e.what())));
        }
    }
    // Location and service are handed over together, as the service was opened from that location.
    // Both are moved from and must not be used below.
    host_.switch_register(std::move(next_location), std::move(next));
    Prompt::information(window_, QStringLiteral("Server"),
                        QStringLiteral("Das Programm arbeitet jetzt mit dem Server %1.\n").arg(uri) + relogin_note);
    return true;
}

void ServerModeControls::work_locally()
{
    // The mode is tested first, so the host is not asked at all when the data is already local.
    if (!host_.current_register().is_on_server() || !host_.may_change_mode())
        return;
    if (!Prompt::question(window_, QStringLiteral("Lokal arbeiten"),
                          QStringLiteral("Mit den lokalen Daten im Datenordner arbeiten? Die Servereinstellung wird "
                                         "entfernt; die Daten auf dem Server bleiben unverändert.")))
        return;
    RegisterLocation next_location = RegisterLocation::local(host_.current_register().location());
    std::unique_ptr<SupplierService> next;
    try {
        // Opened before the server setting is removed: if the local data cannot be opened, the
        // program stays on the server, now and at the next start.
        next = next_location.open_service();
    } catch (const std::exception& e) {
        host_.report_error(e, QStringLiteral("Lokale Daten konnten nicht geöffnet werden: "));
        return;
    }
    // nullopt clears the stored server. If that fails, this session still becomes local and only
    // the next start returns to the server.
    if (!host_.store_server_setting(std::nullopt))
        Prompt::warning(window_, QStringLiteral("Einstellungen"),
                        QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: beim nächsten Start "
                                       "wird wieder mit dem Server gearbeitet."));
    host_.switch_register(std::move(next_location), std::move(next));
    Prompt::information(window_, QStringLiteral("Lokal arbeiten"),
                        QStringLiteral("Das Programm arbeitet jetzt mit den lokalen Daten.\n") + relogin_note);
}

void ServerModeControls::transfer_to_server()
{
    if (host_.current_register().is_on_server() || !host_.may_change_mode())
        return;
    // The register is local here, so the dialog opens without a server filled in.
    const std::optional<ServerDialog::Values> values =
        ask_server(window_, QStringLiteral("Auf Server übertragen"), host_.current_register());
    if (!values)
        return;
    // Kept once for the question, the copy and use_server, so that the server switched to is the
    // one that received the data.
    const QString uri = values->address.uri();
    const QString password = password_of(*values);
    if (!Prompt::question(window_, QStringLiteral("Auf Server übertragen"),
                          QStringLiteral("Alle Lieferanten, Kontakte, Dokumente und Benutzerkonten werden auf den "
                                         "Server %1 kopiert. Die Datenbank dort muss leer sein; ihre Benutzerkonten "
                                         "werden durch die lokalen ersetzt. Die lokalen Daten bleiben unverändert.\n\n"
                                         "Fortfahren?")
                              .arg(uri)))
        return;
    try {
        // The leading :: is needed: inside this class the plain name finds the member function,
        // which takes no arguments. The source is the local data folder, and the current register
        // is not switched by the copy.
        Prompt::progress(window_, QStringLiteral("Auf Server übertragen"),
                         QStringLiteral("Die Daten werden auf den Server übertragen…"), [&](const Progress& progress) {
                             ::transfer_to_server(host_.current_register().location(), uri, password, progress);
                         });
    } catch (const OperationCancelled&) {
        // This text relies on the transfer leaving nothing behind on the server when it is
        // cancelled.
        Prompt::information(window_, QStringLiteral("Auf Server übertragen"),
                            QStringLiteral("Abgebrochen. Auf dem Server wurde nichts geändert."));
        return;
    } catch (const ConnectionFailed& e) {
        Prompt::critical(window_, QStringLiteral("Fehler"),
                         QStringLiteral("Verbindung fehlgeschlagen: ") + connection_problem_text(e));
        return;
    } catch (const std::exception& e) {
        host_.report_error(e, QStringLiteral("Übertragung fehlgeschlagen: "));
        return;
    }
    // Copying and switching are separate decisions. After a No the copy stays on the server, while
    // the program goes on with the local data and its setting is unchanged.
    if (!Prompt::question(window_, QStringLiteral("Auf Server übertragen"),
                          QStringLiteral("Die Daten wurden auf den Server übertragen. Jetzt mit dem Server arbeiten?")))
        return;
    // Opens a connection of its own with the same password. If that fails, use_server says so and
    // the local register stays in use, though the data has already been copied.
    use_server(uri, password, values->store_password);
}

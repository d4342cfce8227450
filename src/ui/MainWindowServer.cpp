// Choosing between the local data folder and a server, and moving the register onto one.
#include "ui/MainWindow.h"

#include "common/ConnectionFailed.h"
#include "services/ServerConnection.h"
#include "services/ServerTransfer.h"
#include "ui/AsyncTask.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ServerDialog.h"
#include "workspace/SettingsFile.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>

namespace {

QAction* server_action(const QString& text, const QString& object_name, QObject* parent)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(object_name);
    return action;
}

// The dialog, filled with the server of the session where there is one.
std::optional<ServerDialog::Values> ask_server(QWidget* parent, const QString& title, const Session& session)
{
    ServerDialog dialog(title, parent);
    if (session.is_on_server()) {
        const QString& uri = session.server_uri();
        if (const std::optional<ServerAddress> address = ServerAddress::from_uri(uri))
            dialog.set_values(ServerDialog::Values{*address, session.password_for(uri), false});
    }
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return std::nullopt;
    const ServerDialog::Values values = dialog.values();
    if (values.address.host.isEmpty() || values.address.database.isEmpty()) {
        Prompt::warning(parent, QStringLiteral("Fehler"), QStringLiteral("Bitte Server und Datenbank angeben."));
        return std::nullopt;
    }
    return values;
}

// Empty means: let libpq find the password itself.
QString password_of(const ServerDialog::Values& values)
{
    return values.password.isEmpty() ? QString() : values.password;
}

const QString relogin_note = QStringLiteral("Bitte erneut anmelden: es gelten die Benutzerkonten dieser Daten.");

} // namespace

void MainWindow::_build_server_actions(QMenu* menu)
{
    connect_server_action = server_action(QStringLiteral("Server verbinden…"), QStringLiteral("connect_server_action"), menu);
    work_locally_action = server_action(QStringLiteral("Lokal arbeiten"), QStringLiteral("work_locally_action"), menu);
    transfer_to_server_action = server_action(QStringLiteral("Auf Server übertragen…"),
                                              QStringLiteral("transfer_to_server_action"), menu);
    for (QAction* action : {connect_server_action, work_locally_action, transfer_to_server_action})
        menu->addAction(action);
    connect(connect_server_action, &QAction::triggered, this, [this] { connect_server(); });
    connect(work_locally_action, &QAction::triggered, this, [this] { work_locally(); });
    connect(transfer_to_server_action, &QAction::triggered, this, [this] { transfer_to_server(); });
}

void MainWindow::_update_server_actions()
{
    if (!connect_server_action)
        return;
    const bool on_server = session.is_on_server();
    connect_server_action->setEnabled(is_admin);
    work_locally_action->setVisible(on_server);
    work_locally_action->setEnabled(is_admin && on_server);
    transfer_to_server_action->setVisible(!on_server);
    transfer_to_server_action->setEnabled(is_admin && !on_server);
}

bool MainWindow::_may_change_mode()
{
    try {
        service->_ensure_admin();
    } catch (const std::exception& e) {
        _report_error(e, QString());
        return false;
    }
    return _may_replace_details(QStringLiteral("Trotzdem wechseln und die Änderungen verwerfen?"));
}

void MainWindow::connect_server()
{
    if (!_may_change_mode())
        return;
    const std::optional<ServerDialog::Values> values =
        ask_server(this, QStringLiteral("Server verbinden"), session);
    if (!values)
        return;
    _use_server(values->address.uri(), password_of(*values), values->store_password);
}

bool MainWindow::_use_server(const QString& uri, const QString& password, bool store_password)
{
    Session next_session = Session::on_server(location, uri, password);
    std::unique_ptr<SupplierService> next;
    try {
        Prompt::progress(this, QStringLiteral("Server verbinden"),
                         QStringLiteral("Verbindung zum Server wird hergestellt…"), [&](const Progress& progress) {
                             std::unique_ptr<SupplierService> opened = next_session.open_service();
                             progress.step(1, 1);
                             next = std::move(opened);
                         });
    } catch (const OperationCancelled&) {
        return false;
    } catch (const ConnectionFailed& e) {
        Prompt::critical(this, QStringLiteral("Fehler"),
                         QStringLiteral("Verbindung fehlgeschlagen: ") + connection_problem_text(e));
        return false;
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Verbindung fehlgeschlagen: "));
        return false;
    }

    settings["server"] = uri.toStdString();
    if (!SettingsFile::save(settings_path, settings))
        Prompt::warning(this, QStringLiteral("Einstellungen"),
                        QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: beim nächsten Start "
                                       "wird wieder mit den lokalen Daten gearbeitet."));
    if (!password.isNull() && store_password) {
        try {
            Keyring::instance().write(uri, password);
        } catch (const std::exception& e) {
            Prompt::warning(this, QStringLiteral("Schlüsselbund"),
                            QStringLiteral("Das Passwort konnte nicht im Schlüsselbund gespeichert werden: %1\n"
                                           "Es gilt bis zum Programmende; beim nächsten Start wird danach gefragt.")
                                .arg(QString::fromUtf8(e.what())));
        }
    }
    _switch_service(std::move(next_session), std::move(next));
    Prompt::information(this, QStringLiteral("Server"),
                        QStringLiteral("Das Programm arbeitet jetzt mit dem Server %1.\n").arg(uri) + relogin_note);
    return true;
}

void MainWindow::work_locally()
{
    if (!session.is_on_server() || !_may_change_mode())
        return;
    if (!Prompt::question(this, QStringLiteral("Lokal arbeiten"),
                          QStringLiteral("Mit den lokalen Daten im Datenordner arbeiten? Die Servereinstellung wird "
                                         "entfernt; die Daten auf dem Server bleiben unverändert.")))
        return;
    Session next_session = Session::local(location);
    std::unique_ptr<SupplierService> next;
    try {
        next = next_session.open_service();
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Lokale Daten konnten nicht geöffnet werden: "));
        return;
    }
    settings.erase("server");
    if (!SettingsFile::save(settings_path, settings))
        Prompt::warning(this, QStringLiteral("Einstellungen"),
                        QStringLiteral("Die Einstellungen konnten nicht gespeichert werden: beim nächsten Start "
                                       "wird wieder mit dem Server gearbeitet."));
    _switch_service(std::move(next_session), std::move(next));
    Prompt::information(this, QStringLiteral("Lokal arbeiten"),
                        QStringLiteral("Das Programm arbeitet jetzt mit den lokalen Daten.\n") + relogin_note);
}

void MainWindow::transfer_to_server()
{
    if (session.is_on_server() || !_may_change_mode())
        return;
    const std::optional<ServerDialog::Values> values =
        ask_server(this, QStringLiteral("Auf Server übertragen"), session);
    if (!values)
        return;
    const QString uri = values->address.uri();
    const QString password = password_of(*values);
    if (!Prompt::question(this, QStringLiteral("Auf Server übertragen"),
                          QStringLiteral("Alle Lieferanten, Kontakte, Dokumente und Benutzerkonten werden auf den "
                                         "Server %1 kopiert. Die Datenbank dort muss leer sein; ihre Benutzerkonten "
                                         "werden durch die lokalen ersetzt. Die lokalen Daten bleiben unverändert.\n\n"
                                         "Fortfahren?")
                              .arg(uri)))
        return;
    try {
        Prompt::progress(this, QStringLiteral("Auf Server übertragen"),
                         QStringLiteral("Die Daten werden auf den Server übertragen…"),
                         [&](const Progress& progress) { ::transfer_to_server(location, uri, password, progress); });
    } catch (const OperationCancelled&) {
        Prompt::information(this, QStringLiteral("Auf Server übertragen"),
                            QStringLiteral("Abgebrochen. Auf dem Server wurde nichts geändert."));
        return;
    } catch (const ConnectionFailed& e) {
        Prompt::critical(this, QStringLiteral("Fehler"),
                         QStringLiteral("Verbindung fehlgeschlagen: ") + connection_problem_text(e));
        return;
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Übertragung fehlgeschlagen: "));
        return;
    }
    if (!Prompt::question(this, QStringLiteral("Auf Server übertragen"),
                          QStringLiteral("Die Daten wurden auf den Server übertragen. Jetzt mit dem Server arbeiten?")))
        return;
    _use_server(uri, password, values->store_password);
}

void MainWindow::_switch_service(Session next_session, std::unique_ptr<SupplierService> next)
{
    // The old connection's notifier must go before its socket does.
    delete change_notifier;
    change_notifier = nullptr;
    delete change_watch_timer;
    change_watch_timer = nullptr;
    if (auto_save_timer)
        auto_save_timer->stop();
    _details_unsaved = false;
    _unsaved_kept = false;
    _autosave_error.clear();
    _change_notice_pending = false;
    session = std::move(next_session);
    service = std::move(next);
    current_supplier_id.reset();
    load_suppliers();
    // The accounts of the other data apply: nobody is logged in there yet.
    set_admin_mode(false);
    // As at start: others' changes on the server show without a restart,
    // and the search looks into the documents of the data now shown.
    _watch_server_changes();
    _start_indexer();
}

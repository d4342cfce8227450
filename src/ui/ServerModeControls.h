#pragma once

#include "services/RegisterLocation.h"

#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;
class SupplierService;

// What the server entries need of the window they belong to.
class ServerModeHost {
public:
    virtual ~ServerModeHost() = default;
    virtual const RegisterLocation& current_register() const = 0;
    // The admin check, then the unsaved texts; false when the mode must stay.
    virtual bool may_change_mode() = 0;
    // Sets (a value) or removes (none) the settings key "server"; false when
    // the settings file could not be written.
    virtual bool store_server_setting(const std::optional<QString>& uri) = 0;
    // Shows the register of the new location, in read-only mode.
    virtual void switch_register(RegisterLocation location, std::unique_ptr<SupplierService> service) = 0;
    virtual void report_error(const std::exception& error, const QString& prefix) = 0;
};

// The menu entries that choose between the data folder and a server, and
// move the local register onto one: admins only, each in the mode it
// belongs to. A new location and service are built whole and handed to the window, or the
// old one stays whole.
class ServerModeControls final : public QObject {
    Q_OBJECT
public:
    // Adds the entries to the end of `menu`; `window` parents the dialogs.
    ServerModeControls(ServerModeHost& host, QWidget* window, QMenu* menu);

    void update_actions(bool is_admin);
    void connect_server();
    void work_locally();
    void transfer_to_server();

private:
    // Connects, stores the URI under "server" and the password where wanted,
    // and switches; false when the connection failed or was cancelled.
    bool use_server(const QString& uri, const QString& password, bool store_password);

    ServerModeHost& host_;
    QWidget* window_;
    QAction* connect_server_action_;
    QAction* work_locally_action_;
    QAction* transfer_to_server_action_;
};

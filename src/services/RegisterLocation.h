#pragma once

#include "common/DataLocation.h"
#include "services/DocumentIndex.h"

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

class SupplierService;

// What the settings file says about where the register is kept, read once at start.
struct StartSettings {
    // The key "server": connection parameters; empty for the data folder.
    QString server;

    static StartSettings of(const nlohmann::ordered_json& settings);
    static StartSettings read(const DataLocation& location);
};

// One way of working with the register: the data folder, or a server with
// the password typed in for it during this run. Everything that opens the
// register (the service, the search index, the backup) learns the mode and
// the password from here; the mode is decided nowhere else.
class RegisterLocation {
public:
    static RegisterLocation local(const DataLocation& location);
    // `password`: a null string lets libpq find one itself.
    static RegisterLocation on_server(const DataLocation& location, const QString& uri,
                                      const QString& password = QString());
    // As the settings choose.
    static RegisterLocation of(const DataLocation& location, const StartSettings& settings,
                               const QString& password = QString());

    const DataLocation& location() const { return location_; }
    bool is_on_server() const { return !server_.isEmpty(); }
    const QString& server_uri() const { return server_; }
    // The password typed in for the server; a null string when libpq finds one.
    const QString& password() const { return password_; }
    // The password to offer again for `uri`: only this location's own.
    QString password_for(const QString& uri) const { return uri == server_ ? password_ : QString(); }

    // Opens the register and its documents: every call a new connection.
    std::unique_ptr<SupplierService> open_service() const;
    // Where the search index of this register is, for any thread.
    DocumentIndexSource index_source() const;

private:
    RegisterLocation(const DataLocation& location, const QString& server, const QString& password);

    DataLocation location_;
    QString server_;
    QString password_;
};

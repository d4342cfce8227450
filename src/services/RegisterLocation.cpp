/*
 * Decides where the register is kept and opens it there. The start settings yield a server text,
 * which goes with the data location and password into a RegisterLocation; from that come either
 * the service or the details for a document index.
 */
#include "services/RegisterLocation.h"

#include "services/SupplierService.h"
#include "workspace/SettingsFile.h"

// A missing or non-string "server" entry leaves the default in place; get would throw on another
// type.
StartSettings StartSettings::of(const nlohmann::ordered_json& settings)
{
    StartSettings start;
    const auto server = settings.find("server");
    if (server != settings.end() && server->is_string())
        start.server = QString::fromStdString(server->get<std::string>());
    return start;
}

StartSettings StartSettings::read(const DataLocation& location)
{
    return of(SettingsFile::load(location.settings_file()));
}

// Without a server the password is dropped, so a local location never carries one.
RegisterLocation::RegisterLocation(const DataLocation& location, const QString& server, const QString& password)
    : location_(location), server_(server), password_(server.isEmpty() ? QString() : password)
{
}

RegisterLocation RegisterLocation::local(const DataLocation& location)
{
    return RegisterLocation(location, QString(), QString());
}

RegisterLocation RegisterLocation::on_server(const DataLocation& location, const QString& uri, const QString& password)
{
    return RegisterLocation(location, uri, password);
}

RegisterLocation RegisterLocation::of(const DataLocation& location, const StartSettings& settings,
                                      const QString& password)
{
    return RegisterLocation(location, settings.server, password);
}

// Each call makes a new service, which the caller owns.
std::unique_ptr<SupplierService> RegisterLocation::open_service() const
{
    if (is_on_server())
        return SupplierService::on_server(server_, password_);
    return std::make_unique<SupplierService>(location_);
}

// The local paths are filled in even when a server is set.
DocumentIndexSource RegisterLocation::index_source() const
{
    DocumentIndexSource source;
    source.server = server_;
    source.password = password_;
    source.index_file = location_.search_index_file();
    source.database_file = location_.database_file();
    return source;
}

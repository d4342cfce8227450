/*
 * Holds where the register lives, a data folder or a server, and opens the matching service or
 * describes the source for the search index. The server text comes from the settings through
 * StartSettings or directly from the caller, and the factory functions all end in the one
 * constructor.
 */
#include "services/Session.h"

#include "services/SupplierService.h"
#include "workspace/SettingsFile.h"

StartSettings StartSettings::of(const nlohmann::ordered_json& settings)
{
    StartSettings start;
    const auto server = settings.find("server");
    // A missing entry or one of another type leaves the server unset; get<std::string>() on such a
    // value would throw.
    if (server != settings.end() && server->is_string())
        start.server = QString::fromStdString(server->get<std::string>());
    return start;
}

StartSettings StartSettings::read(const DataLocation& location)
{
    return of(SettingsFile::load(location.settings_file()));
}

// Without a server the password is dropped, so a local session never keeps one that was passed
// along.
Session::Session(const DataLocation& location, const QString& server, const QString& password)
    : location_(location), server_(server), password_(server.isEmpty() ? QString() : password)
{
}

Session Session::local(const DataLocation& location)
{
    return Session(location, QString(), QString());
}

Session Session::on_server(const DataLocation& location, const QString& uri, const QString& password)
{
    return Session(location, uri, password);
}

Session Session::of(const DataLocation& location, const StartSettings& settings, const QString& password)
{
    // An empty server in the settings gives a session like that of local().
    return Session(location, settings.server, password);
}

std::unique_ptr<SupplierService> Session::open_service() const
{
    if (is_on_server())
        return SupplierService::on_server(server_, password_);
    return std::make_unique<SupplierService>(location_);
}

DocumentIndexSource Session::index_source() const
{
    DocumentIndexSource source;
    source.server = server_;
    source.password = password_;
    source.index_file = location_.search_index_file();
    source.database_file = location_.database_file();
    return source;
}

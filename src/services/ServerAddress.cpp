/*
 * Translates a PostgreSQL server address between the fields of ServerAddress, the connection URI
 * and the comma-separated text of the host field. uri and from_uri convert to and from the URI,
 * host_field and set_host_field to and from the text. The first server lives in host and port, the
 * others in more_hosts, and their order is kept in each direction. Both parsers collect their
 * result aside and hand it over only when every server could be read. A password in the URI's user
 * part or its password parameter is dropped on reading.
 */
#include "services/ServerAddress.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

constexpr int kDefaultPort = 5432;

// Escapes everything but letters, digits and "-._~", so an "@" or "/" inside a user or database
// name cannot be taken for a delimiter of the URI. The result is plain ASCII.
QString encoded(const QString& part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

QString host_and_port(const QString& host, int port)
{
    // Only an IPv6 address holds colons.
    const QString name = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : encoded(host);
    // Always written: without it libpq would take PGPORT where that is set.
    return name + QLatin1Char(':') + QString::number(port);
}

// One server of the host field: "srv", "srv:5433", "fe80::1", "[fe80::1]:5433".
std::optional<QPair<QString, int>> typed_host(const QString& entry, int default_port)
{
    QString host = entry.trimmed();
    QString port;
    // Brackets mark where an IPv6 address ends, which its own colons cannot; after them only
    // nothing or ":port" may follow.
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        port = rest.mid(1);
        host = host.mid(1, close - 1);
        // "[fe80::1]:" announces a port without giving one.
        if (!rest.isEmpty() && port.isEmpty())
            return std::nullopt;
    } else if (host.count(QLatin1Char(':')) == 1) {
        // Exactly one colon parts host and port. With several, as in "fe80::1", the whole text is
        // the host and the default port applies.
        port = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    if (host.isEmpty())
        return std::nullopt;
    if (port.isEmpty())
        return qMakePair(host, default_port);
    bool ok = false;
    const int number = port.toInt(&ok);
    // Port 0 and anything above 65535 are refused, as is text that is no number.
    if (!ok || number < 1 || number > 65535)
        return std::nullopt;
    return qMakePair(host, number);
}

} // namespace

const QStringList& ServerAddress::sslmodes()
{
    static const QStringList modes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                      QStringLiteral("prefer"),    QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

QString ServerAddress::uri() const
{
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += encoded(user) + QLatin1Char('@');
    text += host_and_port(host, port);
    for (const auto& more : more_hosts)
        text += QLatin1Char(',') + host_and_port(more.first, more.second);
    text += QLatin1Char('/') + encoded(database);
    // The first parameter written takes the "?", each later one the "&", whether or not sslmode is
    // there.
    QChar separator = QLatin1Char('?');
    if (!sslmode.isEmpty()) {
        text += separator + QStringLiteral("sslmode=") + encoded(sslmode);
        separator = QLatin1Char('&');
    }
    for (const auto& parameter : parameters) {
        text += separator + encoded(parameter.first) + QLatin1Char('=') + encoded(parameter.second);
        separator = QLatin1Char('&');
    }
    // libpq's default "any" would as well settle for a standby, which refuses every save.
    const QString session_attrs = QStringLiteral("target_session_attrs");
    // A value given by hand wins. This also keeps a URI that was read back, and so already holds
    // the parameter, from getting it twice.
    const bool attrs_given = std::any_of(parameters.begin(), parameters.end(),
                                         [&](const auto& parameter) { return parameter.first == session_attrs; });
    if (!more_hosts.isEmpty() && !attrs_given)
        text += separator + session_attrs + QStringLiteral("=read-write");
    return text;
}

std::optional<ServerAddress> ServerAddress::from_uri(const QString& uri)
{
    if (!uri.startsWith(QLatin1String("postgresql://")) && !uri.startsWith(QLatin1String("postgres://")))
        return std::nullopt;
    // Several servers, host1:port1,host2:port2, are no URL to QUrl: it reads
    // the URI with the first one, each further one on its own.
    const int start = uri.indexOf(QLatin1String("://")) + 3;
    int end = uri.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = uri.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    // Searched backwards from the end of the server list, so an "@" in the path or query is not
    // taken for the end of the user part.
    const int at = uri.lastIndexOf(QLatin1Char('@'), end - 1);
    const int hosts_start = at >= start ? at + 1 : start;
    const QStringList entries = uri.mid(hosts_start, end - hosts_start).split(QLatin1Char(','));
    QVector<QPair<QString, int>> more_hosts;
    for (int i = 1; i < entries.size(); ++i) {
        const QUrl one(QStringLiteral("postgresql://") + entries.at(i) + QLatin1Char('/'), QUrl::StrictMode);
        // An empty entry, as in "a,,b", makes the whole URI unreadable.
        if (!one.isValid() || one.host().isEmpty())
            return std::nullopt;
        more_hosts.append({one.host(QUrl::FullyDecoded), one.port(kDefaultPort)});
    }
    const QUrl url(uri.left(hosts_start) + entries.first() + uri.mid(end), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    ServerAddress address;
    // Drops the channel_binding a new address starts with; otherwise a URI without it would gain
    // it on being read and written again.
    address.parameters.clear();
    address.more_hosts = more_hosts;
    address.host = url.host(QUrl::FullyDecoded);
    address.port = url.port(kDefaultPort);
    address.user = url.userName(QUrl::FullyDecoded);
    // The path begins with the slash that parts it from the servers: "/db" becomes "db", and no
    // path an empty name.
    address.database = url.path(QUrl::FullyDecoded).mid(1);
    const QUrlQuery query(url);
    // A URI without sslmode gets libpq's own default, not the "require" of a new address, so its
    // meaning stays the same.
    address.sslmode = query.hasQueryItem(QStringLiteral("sslmode"))
                          ? query.queryItemValue(QStringLiteral("sslmode"), QUrl::FullyDecoded)
                          : QStringLiteral("prefer");
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        // A password stays out of the settings file, where the URI is kept.
        if (item.first == QLatin1String("sslmode") || item.first == QLatin1String("password"))
            continue;
        address.parameters.append(item);
    }
    return address;
}

QString ServerAddress::parameter(const QString& name) const
{
    // The first match counts if a name is repeated.
    for (const auto& p : parameters)
        if (p.first == name)
            return p.second;
    return QString();
}

void ServerAddress::set_parameter(const QString& name, const QString& value)
{
    for (int i = 0; i < parameters.size(); ++i) {
        if (parameters.at(i).first != name)
            continue;
        if (value.isEmpty())
            parameters.remove(i);
        else
            parameters[i].second = value;
        // Stops at the first match, which also matters after remove: the later indexes have moved.
        return;
    }
    if (!value.isEmpty())
        parameters.append({name, value});
}

QString ServerAddress::host_field() const
{
    // A single server is shown without its port and without brackets, whatever the port is.
    if (more_hosts.isEmpty())
        return host;
    QStringList entries;
    for (const auto& one : QVector<QPair<QString, int>>{{host, port}} + more_hosts) {
        QString entry = one.first.contains(QLatin1Char(':')) ? QLatin1Char('[') + one.first + QLatin1Char(']')
                                                              : one.first;
        // Compared with the first server's port, not with 5432: with srv-a on 5433 and srv-b on
        // 5432 the text is "srv-a,srv-b:5432". Reading it back therefore needs `port` as the
        // default port.
        if (one.second != port)
            entry += QLatin1Char(':') + QString::number(one.second);
        entries << entry;
    }
    return entries.join(QLatin1Char(','));
}

bool ServerAddress::set_host_field(const QString& text, int default_port)
{
    // Collected here first, so a bad entry leaves the members untouched. There is at least one
    // entry: empty text splits into one empty string, which typed_host refuses.
    QVector<QPair<QString, int>> hosts;
    for (const QString& entry : text.split(QLatin1Char(','))) {
        const std::optional<QPair<QString, int>> one = typed_host(entry, default_port);
        if (!one)
            return false;
        hosts << *one;
    }
    host = hosts.first().first;
    port = hosts.first().second;
    more_hosts = hosts.mid(1);
    return true;
}

QStringList ServerAddress::host_names() const
{
    QStringList names{host};
    for (const auto& more : more_hosts)
        names << more.first;
    return names;
}

bool ServerAddress::operator==(const ServerAddress& other) const
{
    // Order counts for both lists: the same servers or parameters in another order make a
    // different address.
    return host == other.host && port == other.port && more_hosts == other.more_hosts && database == other.database &&
           user == other.user && sslmode == other.sslmode && parameters == other.parameters;
}

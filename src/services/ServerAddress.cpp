#include "services/ServerAddress.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr int kDefaultPort = 5432;

QString encoded(const QString& part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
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
    // Only an IPv6 address holds colons.
    if (host.contains(QLatin1Char(':')))
        text += QLatin1Char('[') + host + QLatin1Char(']');
    else
        text += encoded(host);
    // Always written: without it libpq would take PGPORT where that is set.
    text += QLatin1Char(':') + QString::number(port);
    text += QLatin1Char('/') + encoded(database);
    QChar separator = QLatin1Char('?');
    if (!sslmode.isEmpty()) {
        text += separator + QStringLiteral("sslmode=") + encoded(sslmode);
        separator = QLatin1Char('&');
    }
    for (const auto& parameter : parameters) {
        text += separator + encoded(parameter.first) + QLatin1Char('=') + encoded(parameter.second);
        separator = QLatin1Char('&');
    }
    return text;
}

std::optional<ServerAddress> ServerAddress::from_uri(const QString& uri)
{
    if (!uri.startsWith(QLatin1String("postgresql://")) && !uri.startsWith(QLatin1String("postgres://")))
        return std::nullopt;
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    ServerAddress address;
    address.parameters.clear();
    address.host = url.host(QUrl::FullyDecoded);
    address.port = url.port(kDefaultPort);
    address.user = url.userName(QUrl::FullyDecoded);
    address.database = url.path(QUrl::FullyDecoded).mid(1);
    const QUrlQuery query(url);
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
        return;
    }
    if (!value.isEmpty())
        parameters.append({name, value});
}

bool ServerAddress::operator==(const ServerAddress& other) const
{
    return host == other.host && port == other.port && database == other.database && user == other.user &&
           sslmode == other.sslmode && parameters == other.parameters;
}

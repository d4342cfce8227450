#include "services/ServerConnection.h"

#include "common/AppError.h"
#include "db/PgConnection.h"

#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <qt5keychain/keychain.h>

namespace {

constexpr int kDefaultPort = 5432;
// A keyring that does not answer (no secret service on the bus) must not hold up the start.
constexpr int kKeyringTimeoutMs = 5000;
const char* const kKeyringService = "Lieferantenregister";

QString encoded(const QString& part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

// Runs a keyring job to its end; false when it failed or took too long.
bool run_job(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished && job.error() == QKeychain::NoError;
}

class DesktopKeyring final : public Keyring {
public:
    std::optional<QString> read(const QString& key) override
    {
        QKeychain::ReadPasswordJob job(QString::fromLatin1(kKeyringService));
        job.setKey(key);
        if (!run_job(job))
            return std::nullopt;
        return job.textData();
    }
    void write(const QString& key, const QString& password) override
    {
        QKeychain::WritePasswordJob job(QString::fromLatin1(kKeyringService));
        job.setKey(key);
        job.setTextData(password);
        if (!run_job(job))
            throw AppError(job.errorString().isEmpty() ? QStringLiteral("Der Schlüsselbund antwortet nicht.")
                                                       : job.errorString());
    }
    void remove(const QString& key) override
    {
        QKeychain::DeletePasswordJob job(QString::fromLatin1(kKeyringService));
        job.setKey(key);
        run_job(job);
    }
};

std::unique_ptr<Keyring>& replaced_keyring()
{
    static std::unique_ptr<Keyring> keyring;
    return keyring;
}

QMutex passwords_mutex;
QHash<QString, QString>& passwords()
{
    static QHash<QString, QString> map;
    return map;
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
    if (!sslmode.isEmpty())
        text += QStringLiteral("?sslmode=") + encoded(sslmode);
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
    address.host = url.host(QUrl::FullyDecoded);
    address.port = url.port(kDefaultPort);
    address.user = url.userName(QUrl::FullyDecoded);
    address.database = url.path(QUrl::FullyDecoded).mid(1);
    const QUrlQuery query(url);
    address.sslmode = query.hasQueryItem(QStringLiteral("sslmode"))
                          ? query.queryItemValue(QStringLiteral("sslmode"), QUrl::FullyDecoded)
                          : QStringLiteral("prefer");
    return address;
}

bool ServerAddress::operator==(const ServerAddress& other) const
{
    return host == other.host && port == other.port && database == other.database && user == other.user &&
           sslmode == other.sslmode;
}

void test_server_connection(const QString& conninfo, const QString& password)
{
    PgConnection connection(conninfo, password);
}

void SessionPasswords::remember(const QString& uri, const QString& password)
{
    const QMutexLocker lock(&passwords_mutex);
    passwords().insert(uri, password);
}

QString SessionPasswords::lookup(const QString& uri)
{
    const QMutexLocker lock(&passwords_mutex);
    const auto it = passwords().constFind(uri);
    return it == passwords().constEnd() ? QString() : *it;
}

void SessionPasswords::forget(const QString& uri)
{
    const QMutexLocker lock(&passwords_mutex);
    passwords().remove(uri);
}

Keyring& Keyring::instance()
{
    if (replaced_keyring())
        return *replaced_keyring();
    static DesktopKeyring desktop;
    return desktop;
}

void Keyring::replace(std::unique_ptr<Keyring> keyring)
{
    replaced_keyring() = std::move(keyring);
}

#include "services/ServerConnection.h"

#include "common/AppError.h"
#include "db/PgConnection.h"

#include <QEventLoop>
#include <QTimer>

#include <qt5keychain/keychain.h>

namespace {

// A keyring that does not answer (no secret service on the bus) must not hold up the start.
constexpr int kKeyringTimeoutMs = 5000;
const char* const kKeyringService = "Lieferantenregister";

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

} // namespace

void test_server_connection(const QString& conninfo, const QString& password)
{
    PgConnection connection(conninfo, password);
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

// The desktop's password store through qt5keychain (lieferantenregister-keyring.so).
#include "services/KeyringModule.h"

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

std::optional<QString> read(const QString& key)
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kKeyringService));
    job.setKey(key);
    if (!run_job(job))
        return std::nullopt;
    return job.textData();
}

std::optional<QString> write(const QString& key, const QString& password)
{
    QKeychain::WritePasswordJob job(QString::fromLatin1(kKeyringService));
    job.setKey(key);
    job.setTextData(password);
    if (run_job(job))
        return std::nullopt;
    return job.errorString().isEmpty() ? QStringLiteral("Der Schlüsselbund antwortet nicht.") : job.errorString();
}

void remove(const QString& key)
{
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kKeyringService));
    job.setKey(key);
    run_job(job);
}

const KeyringModule kModule{&read, &write, &remove};

} // namespace

extern "C" Q_DECL_EXPORT const KeyringModule* lr_keyring_module_v1()
{
    return &kModule;
}

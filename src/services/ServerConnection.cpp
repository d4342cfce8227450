/*
 * Tries out server connections and hands out the password store, either a replacement set by
 * replace() or the desktop's keyring, which works through a module loaded on first use.
 */
#include "services/ServerConnection.h"
#include "services/KeyringModule.h"

#include "common/AppError.h"
#include "content/ProgramModule.h"
#include "db/PgConnection.h"

namespace {

// The desktop's store, from the library loaded on first use (services/KeyringModule.h).
const KeyringModule* keyring_module()
{
    // The lookup runs once and a null result is kept too, so a module missing then stays missing
    // until the program restarts.
    static const KeyringModule* const module =
        content::program_module_entry<const KeyringModule*>("lieferantenregister-keyring.so", "lr_keyring_module_v1");
    return module;
}

class DesktopKeyring final : public Keyring {
public:
    std::optional<QString> read(const QString& key) override
    {
        const KeyringModule* module = keyring_module();
        return module ? module->read(key) : std::nullopt;
    }
    void write(const QString& key, const QString& password) override
    {
        const KeyringModule* module = keyring_module();
        // Reading and removing pass over a missing module, but a password that was not kept must
        // be reported.
        if (!module)
            throw AppError(QStringLiteral("Der Schlüsselbund ist nicht erreichbar: Programmteil "
                                          "lieferantenregister-keyring.so fehlt."));
        if (const std::optional<QString> error = module->write(key, password))
            throw AppError(*error);
    }
    void remove(const QString& key) override
    {
        if (const KeyringModule* module = keyring_module())
            module->remove(key);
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
    // Connecting happens in the constructor, whose exception reaches the caller.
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
    // Destroys the previous replacement, so references to it from instance() must no longer be
    // used.
    replaced_keyring() = std::move(keyring);
}

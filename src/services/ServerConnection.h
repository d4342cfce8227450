#pragma once

#include "services/ServerAddress.h"

#include <QString>
#include <memory>
#include <optional>

// Connects once and disconnects; throws ConnectionFailed (or AppError) with
// the server's message. `password`: a null string lets libpq find one itself.
void test_server_connection(const QString& conninfo, const QString& password = QString());

// The desktop's password store. The real one talks to the keyring over
// D-Bus; tests put a fake in its place.
class Keyring {
public:
    virtual ~Keyring() = default;
    // The stored password, no value when there is none or the store cannot be reached.
    virtual std::optional<QString> read(const QString& key) = 0;
    // Throws AppError with the store's message when it cannot keep the password.
    virtual void write(const QString& key, const QString& password) = 0;
    // Quietly does nothing when there is nothing to remove.
    virtual void remove(const QString& key) = 0;

    // The one in use: the desktop's unless replaced.
    static Keyring& instance();
    // Takes the place of the desktop's store until replaced again; null restores it.
    static void replace(std::unique_ptr<Keyring> keyring);
};

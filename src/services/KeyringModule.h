#pragma once

// What the library lieferantenregister-keyring.so gives: qt5keychain with its
// D-Bus and secret-service libraries, loaded when a password is first looked up.
#include <QString>

#include <optional>

struct KeyringModule {
    // The stored password; no value when there is none or the store cannot be reached.
    std::optional<QString> (*read)(const QString& key);
    // No value when stored; else why not (the store's message, or that it does not answer).
    std::optional<QString> (*write)(const QString& key, const QString& password);
    // Quietly does nothing when there is nothing to remove.
    void (*remove)(const QString& key);
};

// The one symbol the library exports.
extern "C" const KeyringModule* lr_keyring_module_v1();

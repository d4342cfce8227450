/*
 * Picks the register a program start works on and builds the main window for it. With no server in
 * the settings the window opens on the local data straight away. Otherwise a password is found
 * first, and the window is built on the server with it. A failure in either step leads to an offer
 * to work locally, and accepting it removes the server from the settings before a local window is
 * built. The dialogs here have no parent, since they come up before any window exists.
 */
#include "ui/ServerStart.h"

#include "common/ConnectionFailed.h"
#include "common/DataLocation.h"
#include "services/DocumentCache.h"
#include "services/RecordStore.h"
#include "services/ServerConnection.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ServerDialog.h"
#include "workspace/SettingsFile.h"

#include <QDateTime>
#include <QTimer>
#include <QtConcurrent>

namespace {

constexpr int kCachePruneDelayMs = 3000;

// A working password for `uri`; a null string where libpq finds one itself.
QString find_password(const QString& uri)
{
    // The first attempt passes no password, so that libpq can use its own sources. Only a failure
    // that asks for a password goes on to the keyring and the dialog; an unreachable server, say,
    // is thrown to the caller, as no password would help.
    try {
        test_server_connection(uri);
        return QString();
    } catch (const ConnectionFailed& e) {
        if (!e.needs_password())
            throw;
    }
    QString problem;
    if (const std::optional<QString> stored = Keyring::instance().read(uri)) {
        try {
            test_server_connection(uri, *stored);
            return *stored;
        } catch (const ConnectionFailed& e) {
            problem = QStringLiteral("Das gespeicherte Passwort gilt nicht mehr: ") + e.server_message();
        }
    }
    // Repeats until a password connects. Each failure becomes the text shown in the next dialog,
    // and cancelling leaves the loop by an exception.
    for (;;) {
        ServerPasswordDialog dialog(uri, problem);
        if (Prompt::exec(dialog) != QDialog::Accepted)
            throw AppError(QStringLiteral("Kein Passwort für den Server eingegeben."));
        const ServerPasswordDialog::Values input = dialog.values();
        try {
            test_server_connection(uri, input.password);
        } catch (const ConnectionFailed& e) {
            problem = e.server_message();
            continue;
        }
        // Reached only after the password has connected, so a mistyped one is not stored. A
        // failing keyring costs just the storing: the password is still returned and used for this
        // run.
        if (input.store_password) {
            try {
                Keyring::instance().write(uri, input.password);
            } catch (const std::exception& e) {
                Prompt::warning(nullptr, QStringLiteral("Schlüsselbund"),
                                QStringLiteral("Das Passwort konnte nicht im Schlüsselbund gespeichert werden: %1\n"
                                               "Es gilt bis zum Programmende.")
                                    .arg(QString::fromUtf8(e.what())));
            }
        }
        return input.password;
    }
}

// True when the user chose the local data and the key "server" is gone.
bool offer_local_work(const DataLocation& location, const std::exception& error)
{
    QString text = QStringLiteral("Start fehlgeschlagen: ");
    if (const auto* failed = dynamic_cast<const ConnectionFailed*>(&error))
        text += failed->server_message() + QStringLiteral("\n\nBitte die Verbindung zum Server prüfen: Netzwerk, "
                                                          "Serveradresse und Passwort.");
    else
        text += QString::fromUtf8(error.what());
    Prompt::critical(nullptr, QStringLiteral("Fehler"), text);
    if (!Prompt::question(nullptr, QStringLiteral("Server"),
                          QStringLiteral("Stattdessen lokal arbeiten?\n\nDie Servereinstellung wird dann entfernt; "
                                         "die Daten auf dem Server bleiben unverändert. Mit „Server verbinden…“ "
                                         "lässt sich der Server später wieder eintragen.")))
        return false;
    // The whole file is loaded and written back without the one key, so the other settings
    // survive; the ordered type keeps their order.
    nlohmann::ordered_json settings = SettingsFile::load(location.settings_file());
    settings.erase("server");
    if (!SettingsFile::save(location.settings_file(), settings)) {
        Prompt::critical(nullptr, QStringLiteral("Fehler"),
                         QStringLiteral("Die Einstellungen konnten nicht geschrieben werden: %1")
                             .arg(location.settings_file()));
        return false;
    }
    Prompt::information(nullptr, QStringLiteral("Lokal arbeiten"),
                        QStringLiteral("Die Servereinstellung wurde entfernt. Das Programm arbeitet jetzt mit den "
                                       "lokalen Daten im Datenordner."));
    return true;
}

} // namespace

std::unique_ptr<MainWindow> build_main_window(const DataLocation& location)
{
    std::unique_ptr<MainWindow> window;
    const StartSettings start = StartSettings::read(location);
    if (start.server.isEmpty()) {
        window = std::make_unique<MainWindow>(RegisterLocation::local(location));
    } else {
        // The window is built inside the try as well, so a server that accepts the password but
        // fails while the register opens leads to the same offer. Errors from a local window are
        // not caught here and reach the caller.
        try {
            const QString password = find_password(start.server);
            window = std::make_unique<MainWindow>(RegisterLocation::of(location, start, password));
        } catch (const std::exception& e) {
            if (!offer_local_work(location, e))
                return nullptr;
            window = std::make_unique<MainWindow>(RegisterLocation::local(location));
        }
    }
    // Tidying the cache can wait until the window is up, off its thread; a
    // program closed before then tidies at its next start.
    QTimer::singleShot(kCachePruneDelayMs, window.get(), [] {
        // The task captures nothing, so it does not depend on the window still existing while it
        // runs.
        QtConcurrent::run(
            [] { prune_document_cache(document_cache_dir(), QDateTime::currentDateTime(), kDocumentCacheDays); });
    });
    return window;
}

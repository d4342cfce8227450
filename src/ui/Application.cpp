/*
 * Starts the program and opens its data in a fixed order. start_gui sets up the QApplication,
 * language, style and icon, then passes the data location to open_main_window. That function takes
 * the folder's lock, settles an interrupted restore, warns about a network drive and only then
 * builds the window. The lock ends up in the window, and a null window ends the program with
 * status 1.
 */
#include "ui/Application.h"
#include "ui/AppStyle.h"

#include "common/DataLocation.h"
#include "workspace/DataFolderGuard.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"
#include "ui/ServerStart.h"
#include "ui/ToolTipFilter.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>
#include <memory>

// Needs the QApplication to exist, because applicationDirPath() gives no usable path before that.
// Whether the file exists is not checked.
QString asset_path(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/") + name);
}

std::unique_ptr<MainWindow> open_main_window(const DataLocation& location)
{
    try {
        // One program per data folder: a second window would not see the
        // first one's changes, and a restore would pull the folder from under it.
        std::unique_ptr<InstanceLock> lock = InstanceLock::acquire(location);
        if (!lock) {
            Prompt::warning(nullptr, QStringLiteral("Bereits geöffnet"),
                            QStringLiteral("Die Daten werden bereits von einem anderen Programmfenster verwendet."));
            return nullptr;
        }
        // Runs with the lock held and before the window is built, so the window never opens on a
        // half-restored folder.
        const DataFolderGuard::Recovery recovery = DataFolderGuard::recover_interrupted_restore(location);
        DataFolderGuard::remove_stale_staging(location);
        if (recovery == DataFolderGuard::Recovery::Finished)
            Prompt::information(nullptr, QStringLiteral("Restore"),
                                QStringLiteral("Eine unterbrochene Wiederherstellung wurde abgeschlossen."));
        else if (recovery == DataFolderGuard::Recovery::Undone)
            Prompt::information(nullptr, QStringLiteral("Restore"),
                                QStringLiteral("Eine unterbrochene Wiederherstellung wurde rückgängig gemacht; "
                                               "die vorherigen Daten sind wieder da."));
        if (const std::optional<QString> kind = DataFolderGuard::network_filesystem_of(location))
            Prompt::warning(nullptr, QStringLiteral("Netzlaufwerk"),
                            QStringLiteral("Der Datenordner liegt auf einem Netzlaufwerk (%1). Arbeiten mehrere "
                                           "Computer gleichzeitig mit diesen Daten, kann die Datenbank beschädigt "
                                           "werden. Für mehrere Arbeitsplätze ist der Servermodus gedacht "
                                           "(README, Abschnitt „Mehrere Arbeitsplätze (Server)“).")
                                .arg(*kind));
        std::unique_ptr<MainWindow> window = build_main_window(location);
        if (!window)
            return nullptr;
        // On success the lock lives on in the window. On every other way out the local pointer
        // releases it, and after an exception that happens before the error box shows.
        window->instance_lock = std::move(lock);
        return window;
    } catch (const std::exception& e) {
        // Nothing is repaired or overwritten: the user sees why and the program ends.
        Prompt::critical(nullptr, QStringLiteral("Fehler"),
                         QStringLiteral("Start fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

int start_gui()
{
    // The program reads no command line, Qt's own options included.
    static int argc = 1;
    // QApplication keeps using argc and argv for its whole life, hence static storage; argv needs
    // writable characters, hence an array instead of a literal.
    static char name[] = "lieferantenregister";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTranslator qt_translator;
    if (qt_translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qt_translator);

    app.installEventFilter(new ToolTipFilter(&app));
    QApplication::setStyle(make_app_style());
    QApplication::setWindowIcon(QIcon(asset_path(QStringLiteral("logo.ico"))));

    const DataLocation location = DataLocation::in_working_directory();
    // Declared after `app`, so the window and its widgets are destroyed while the QApplication
    // still exists.
    std::unique_ptr<MainWindow> window = open_main_window(location);
    if (!window)
        return 1;
    window->show();
    app.exec();
    return 0;
}

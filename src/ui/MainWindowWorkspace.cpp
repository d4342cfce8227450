// Themes and settings, backup and restore, help and about.
#include "ui/MainWindow.h"

#include "common/PermissionDenied.h"
#include "services/ChangeLogCopy.h"
#include "ui/HelpDialog.h"
#include "ui/Prompt.h"
#include "ui/Theme.h"
#include "workspace/DataBackup.h"
#include "workspace/SettingsFile.h"

#include <QApplication>
#include <QDir>
#include <QStatusBar>
#include <QStyle>

namespace {

const QString zip_filter = QStringLiteral("ZIP (*.zip)");

} // namespace

Settings MainWindow::_load_settings()
{
    return SettingsFile::load(settings_path);
}

void MainWindow::_save_settings()
{
    // The theme is a convenience: a file that cannot be written is not worth a message.
    SettingsFile::save(settings_path, settings);
}

void MainWindow::apply_theme(const QString& theme, bool persist)
{
    current_theme = theme;
    if (theme == QLatin1String("dark")) {
        apply_dark_palette(qApp);
    } else {
        qApp->setPalette(qApp->style()->standardPalette());
        qApp->setStyleSheet(QString());
    }
    if (persist) {
        settings["theme"] = theme.toStdString();
        _save_settings();
    }
}

void MainWindow::backup_data()
{
    // On a server the register is read from there; the local folder holds none of it.
    if (!register_location.is_on_server() && !QDir(location.data_dir()).exists()) {
        Prompt::information(this, QStringLiteral("Backup"), QStringLiteral("Datenordner nicht gefunden."));
        return;
    }
    const QString target = Prompt::save_file(this, QStringLiteral("Backup speichern"),
                                             QDir::current().filePath(QStringLiteral("backup.zip")), zip_filter);
    if (target.isEmpty())
        return;
    try {
        const QString data_dir = location.data_dir();
        SupplierService* on_server = register_location.is_on_server() ? service.get() : nullptr;
        Prompt::progress(this, QStringLiteral("Backup"), QStringLiteral("Backup wird erstellt…"),
                         [&](const Progress& progress) {
                             if (on_server)
                                 on_server->backup_server(target, progress);
                             else
                                 DataBackup::backup(data_dir, target, progress);
                         });
    } catch (const OperationCancelled&) {
        statusBar()->showMessage(QStringLiteral("Backup abgebrochen."), 5000);
        return;
    } catch (const std::exception& e) {
        Prompt::critical(this, QStringLiteral("Fehler"),
                         QStringLiteral("Backup fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        return;
    }
    Prompt::information(this, QStringLiteral("Backup"), QStringLiteral("Backup erstellt."));
}

void MainWindow::restore_data()
{
    if (register_location.is_on_server()) {
        _restore_on_server();
        return;
    }
    const QString path = Prompt::open_file(this, QStringLiteral("Backup laden"), QString(), zip_filter);
    if (path.isEmpty())
        return;
    if (!Prompt::question(this, QStringLiteral("Restore"),
                          QStringLiteral("Bestehende Daten werden überschrieben. Fortfahren?")))
        return;
    try {
        // The change log of the restored folder names who restored it.
        const QString actor = service->current_user ? service->current_user->username : QString();
        Prompt::progress(this, QStringLiteral("Restore"), QStringLiteral("Daten werden wiederhergestellt…"),
                         [&](const Progress& progress) { restore_data_folder(path, location, actor, progress); });
    } catch (const OperationCancelled&) {
        statusBar()->showMessage(QStringLiteral("Restore abgebrochen."), 5000);
        return;
    } catch (const std::exception& e) {
        Prompt::critical(this, QStringLiteral("Fehler"),
                         QStringLiteral("Restore fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The open connection still points at the replaced database; changes
    // through it would be lost, so they are refused until the restart.
    service->mark_data_replaced();
    // The settings in memory are those of the replaced folder; a later theme
    // change must write into the restored file, not over it.
    settings = _load_settings();
    Prompt::information(this, QStringLiteral("Restore"),
                        QStringLiteral("Daten wiederhergestellt. Bitte Anwendung neu starten."));
}

void MainWindow::_restore_on_server()
{
    // Every workstation loses its state to the archive's: only an admin decides that.
    try {
        service->_ensure_admin();
    } catch (const std::exception& e) {
        _report_error(e, QString());
        return;
    }
    const QString path = Prompt::open_file(this, QStringLiteral("Backup laden"), QString(), zip_filter);
    if (path.isEmpty())
        return;
    if (!Prompt::question(this, QStringLiteral("Restore"),
                          QStringLiteral("Die Daten auf dem Server werden durch das Backup ersetzt. Alle "
                                         "Arbeitsplätze, die mit diesem Server arbeiten, sehen danach den Stand des "
                                         "Backups. Fortfahren?")))
        return;
    // Typed text goes to the server first, or the user lets it go.
    if (!_may_replace_details(QStringLiteral("Trotzdem wiederherstellen und die Änderungen verwerfen?")))
        return;
    try {
        SupplierService* on_server = service.get();
        Prompt::progress(this, QStringLiteral("Restore"), QStringLiteral("Daten werden wiederhergestellt…"),
                         [&](const Progress& progress) { on_server->restore_server(path, progress); });
    } catch (const OperationCancelled&) {
        statusBar()->showMessage(QStringLiteral("Restore abgebrochen."), 5000);
        return;
    } catch (const PermissionDenied& e) {
        _report_error(e, QString());
        return;
    } catch (const std::exception& e) {
        Prompt::critical(this, QStringLiteral("Fehler"),
                         QStringLiteral("Restore fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The server holds the new state at once: shown here without a restart.
    try {
        load_suppliers();
        if (current_supplier_id && *current_supplier_id != 0)
            render_details(*current_supplier_id);
    } catch (const std::exception& e) {
        statusBar()->showMessage(QString::fromUtf8(e.what()), 5000);
    }
    Prompt::information(this, QStringLiteral("Restore"), QStringLiteral("Daten auf dem Server wiederhergestellt."));
}

void MainWindow::show_help()
{
    HelpDialog dialog(this);
    Prompt::exec(dialog);
}

void MainWindow::show_about()
{
    const QStringList lines = {
        QStringLiteral("Kalmora Apps - Brendsal 2025"),
        QStringLiteral("Entwickler: Lukas Brendel"),
        QStringLiteral("Adresse: Lindenallee 14, 26121 Oldenburg"),
        QStringLiteral("Kontakt: info@kalmora-apps.de"),
        QStringLiteral("Web: https://www.kalmora-apps.de"),
    };
    Prompt::information(this, QStringLiteral("Über"), lines.join(QLatin1Char('\n')));
}

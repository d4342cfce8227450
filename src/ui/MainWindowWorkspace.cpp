// Themes and settings, backup and restore, help and about.
#include "ui/MainWindow.h"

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

namespace {

// The register lives on the server: an archive of the local folder would not
// hold it, and a restore into that folder would not reach it.
const QString server_backup_note = QStringLiteral(
    "Die Daten liegen auf dem PostgreSQL-Server. Sicherung und Wiederherstellung erfolgen dort "
    "(zum Beispiel mit pg_dump und pg_restore); der lokale Datenordner enthält sie nicht.");

} // namespace

void MainWindow::backup_data()
{
    if (service->is_on_server()) {
        Prompt::information(this, QStringLiteral("Backup"), server_backup_note);
        return;
    }
    if (!QDir(location.data_dir()).exists()) {
        Prompt::information(this, QStringLiteral("Backup"), QStringLiteral("Datenordner nicht gefunden."));
        return;
    }
    const QString target = Prompt::save_file(this, QStringLiteral("Backup speichern"),
                                             QDir::current().filePath(QStringLiteral("backup.zip")), zip_filter);
    if (target.isEmpty())
        return;
    try {
        const QString data_dir = location.data_dir();
        Prompt::progress(this, QStringLiteral("Backup"), QStringLiteral("Backup wird erstellt…"),
                         [&](const Progress& progress) { DataBackup::backup(data_dir, target, progress); });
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
    if (service->is_on_server()) {
        Prompt::information(this, QStringLiteral("Restore"), server_backup_note);
        return;
    }
    const QString path = Prompt::open_file(this, QStringLiteral("Backup laden"), QString(), zip_filter);
    if (path.isEmpty())
        return;
    if (!Prompt::question(this, QStringLiteral("Restore"),
                          QStringLiteral("Bestehende Daten werden überschrieben. Fortfahren?")))
        return;
    try {
        const QString data_dir = location.data_dir();
        Prompt::progress(this, QStringLiteral("Restore"), QStringLiteral("Daten werden wiederhergestellt…"),
                         [&](const Progress& progress) { DataBackup::restore_register(path, data_dir, progress); });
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

// The change log: the supplier's history pane, the whole register's view, its
// check, and the auditor package.
#include "ui/MainWindow.h"

#include "common/DateFormat.h"
#include "services/AuditorPackage.h"
#include "services/ChangeLog.h"
#include "services/ChangeLogText.h"
#include "ui/ChangeLogPane.h"
#include "ui/Prompt.h"
#include "ui/dialogs/AuditorExportDialog.h"
#include "ui/dialogs/ChangeLogDialog.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>

#include <algorithm>

namespace {

// Adds the change log entries and the auditor export to the menu and runs them: browsing the log
// of the whole register, verifying it, and writing a ZIP package for a chosen period. A ChangeLog
// is made from the service for each use and not kept between calls. Verifying and exporting run
// inside Prompt::progress, where cancelling gives a status bar line and other exceptions go to
// _report_error.
QAction* log_action(const QString& text, const QString& object_name, QObject* parent)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(object_name);
    return action;
}

} // namespace

void MainWindow::_build_change_log_actions(QMenu* menu)
{
    // The pane gets functions instead of a reference to the service, so each call reaches whatever
    // service the window holds at that moment. Its errors take the window's usual route.
    ChangeLogPane::Source source{
        [this]() -> SupplierService& { return *service; },
        [this](const std::exception& error, const QString& prefix) { _report_error(error, prefix); }};
    change_log_pane = new ChangeLogPane(this, std::move(source));
    change_log_action = change_log_pane->add_menu_entry(menu);

    change_log_register_action =
        log_action(QStringLiteral("Änderungsprotokoll…"), QStringLiteral("change_log_register_action"), menu);
    change_log_verify_action =
        log_action(QStringLiteral("Änderungsprotokoll prüfen"), QStringLiteral("change_log_verify_action"), menu);
    menu->addAction(change_log_register_action);
    menu->addAction(change_log_verify_action);
    connect(change_log_register_action, &QAction::triggered, this, [this] { show_change_log_register(); });
    connect(change_log_verify_action, &QAction::triggered, this, [this] { verify_change_log(); });
}

void MainWindow::_build_auditor_export_action(QMenu* menu)
{
    auditor_export_action =
        log_action(QStringLiteral("Prüferpaket exportieren…"), QStringLiteral("auditor_export_action"), menu);
    menu->addAction(auditor_export_action);
    connect(auditor_export_action, &QAction::triggered, this, [this] { export_auditor_package(); });
}

// Collects the people, suppliers and names for the dialog before it opens, so a log that cannot be
// read ends in one error and no half-filled dialog. The entries to display are read later, through
// the callback.
void MainWindow::show_change_log_register()
{
    QStringList people;
    QVector<QPair<qint64, QString>> suppliers;
    QHash<qint64, QString> names;
    try {
        ChangeLog log(*service);
        people = log.people();
        const QVector<SupplierRecord> records = service->list_suppliers();
        // Names come from two sources: the present supplier records and the log entries read with
        // a default filter.
        names = ChangeLogText::supplier_names(records, log.entries({}));
        // Deleted suppliers stay choosable: their entries remain in the log.
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            suppliers.append({it.key(), it.value()});
        // A QHash has no useful order, so the list is sorted by name in the user's locale. Equal
        // names fall back to the id: 7 "Müller" and 3 "Müller" compare as 0, and 3 comes first.
        // This keeps suppliers of the same name in a fixed order.
        std::sort(suppliers.begin(), suppliers.end(), [](const auto& a, const auto& b) {
            const int order = QString::localeAwareCompare(a.second, b.second);
            return order != 0 ? order < 0 : a.first < b.first;
        });
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Änderungsprotokoll nicht lesbar: "));
        return;
    }
    // Each filter the dialog passes in leads to a fresh read of the log, not to a search in the
    // entries loaded above.
    ChangeLogDialog dialog(this, people, suppliers, names,
                           [this](const ChangeLogFilter& filter) { return ChangeLog(*service).entries(filter); });
    Prompt::exec(dialog);
}

// A log that does not pass is a result and not an exception: check.ok is false and its message
// appears as a warning. The check is filled inside the progress callback and read only after a
// normal return, as both catch branches leave first.
void MainWindow::verify_change_log()
{
    ChangeLogCheck check;
    try {
        Prompt::progress(this, QStringLiteral("Änderungsprotokoll prüfen"),
                         QStringLiteral("Das Änderungsprotokoll wird geprüft…"),
                         [&](const Progress& progress) { check = ChangeLog(*service).verify(progress); });
    } catch (const OperationCancelled&) {
        statusBar()->showMessage(QStringLiteral("Prüfung abgebrochen."), 5000);
        return;
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Prüfung fehlgeschlagen: "));
        return;
    }
    if (check.ok)
        Prompt::information(this, QStringLiteral("Änderungsprotokoll"), check.message);
    else
        Prompt::warning(this, QStringLiteral("Änderungsprotokoll"), check.message);
}

// Asks for the period, then for the target file, and only then writes. Leaving either dialog
// creates nothing.
void MainWindow::export_auditor_package()
{
    AuditorExportDialog dialog(this);
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;
    const AuditorExportDialog::Values period = dialog.values();
    const QString proposed = QStringLiteral("Prüferpaket_%1_%2.zip").arg(iso_date(period.from), iso_date(period.to));
    QString target = Prompt::save_file(this, QStringLiteral("Prüferpaket speichern"),
                                       QDir::current().filePath(proposed), QStringLiteral("ZIP-Archiv (*.zip)"));
    if (target.isEmpty())
        return;
    // Only the part after the last dot counts, in upper or lower case: "paket.ZIP" stays as it is,
    // "paket" becomes "paket.zip" and "paket.tar" becomes "paket.tar.zip".
    if (QFileInfo(target).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        target += QStringLiteral(".zip");

    AuditorPackage::Request request;
    request.from = period.from;
    request.to = period.to;
    request.target = target;
    // The data folder is passed on in both cases. The server address is added only for a register
    // on a server and otherwise keeps its default.
    request.data_folder = location.data_dir();
    if (register_location.is_on_server())
        request.server_uri = register_location.server_uri();
    try {
        Prompt::progress(this, QStringLiteral("Prüferpaket exportieren"),
                         QStringLiteral("Das Prüferpaket wird erstellt…"),
                         [&](const Progress& progress) { AuditorPackage::write(*service, request, progress); });
    } catch (const OperationCancelled&) {
        statusBar()->showMessage(QStringLiteral("Prüferpaket abgebrochen."), 5000);
        return;
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Prüferpaket nicht erstellt: "));
        return;
    }
    // Reached only when the package was written without an exception. The path is converted for
    // display alone; the request keeps Qt's forward slashes.
    Prompt::information(this, QStringLiteral("Prüferpaket"),
                        QStringLiteral("Prüferpaket erstellt: %1").arg(QDir::toNativeSeparators(target)));
}

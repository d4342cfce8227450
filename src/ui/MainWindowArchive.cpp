// The archive check and the retention of documents.
#include "ui/MainWindow.h"

#include "common/AppError.h"
#include "services/ArchiveCheck.h"
#include "services/Retention.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ArchiveCheckDialog.h"
#include "ui/dialogs/RetentionDialog.h"
#include "ui/dialogs/RetentionExpiredDialog.h"

#include <QAction>
#include <QDate>
#include <QMenu>
#include <QStatusBar>

namespace {

// Builds the archive menu entries and carries out what they start: checking the archive, editing
// the retention policy and deleting documents whose retention has expired. _update_archive_actions
// makes the two retention entries follow is_admin, both when the menu is built and when the mode
// changes. The check and the deletion record their events through the sink from _event_log. Errors
// end in _report_error, while a cancelled check leaves only a line in the status bar.
QAction* archive_action(const QString& text, const QString& object_name, QObject* parent)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(object_name);
    return action;
}

} // namespace

// The menu is the parent of the actions and deletes them with itself, so the members only point to
// them. New actions start enabled, which is why the closing update is needed to apply the present
// mode.
void MainWindow::_build_archive_actions(QMenu* menu)
{
    archive_check_action =
        archive_action(QStringLiteral("Archiv prüfen…"), QStringLiteral("archive_check_action"), menu);
    retention_action = archive_action(QStringLiteral("Aufbewahrung…"), QStringLiteral("retention_action"), menu);
    retention_expired_action =
        archive_action(QStringLiteral("Aufbewahrung abgelaufen…"), QStringLiteral("retention_expired_action"), menu);
    for (QAction* action : {archive_check_action, retention_action, retention_expired_action})
        menu->addAction(action);
    connect(archive_check_action, &QAction::triggered, this, [this] { check_archive(); });
    connect(retention_action, &QAction::triggered, this, [this] { edit_retention(); });
    connect(retention_expired_action, &QAction::triggered, this, [this] { show_retention_expired(); });
    _update_archive_actions();
}

// Entries that are still null are skipped, so the call does no harm before the menu is built. The
// archive check is not touched, as it does not depend on admin mode.
void MainWindow::_update_archive_actions()
{
    // Admins only, as the service checks again.
    if (retention_action)
        retention_action->setEnabled(is_admin);
    if (retention_expired_action)
        retention_expired_action->setEnabled(is_admin);
}

EventSink MainWindow::_event_log()
{
    return change_log_of(*service);
}

void MainWindow::check_archive()
{
    ArchiveCheckResult result;
    // A login that may only read cannot write the log; the check's result still counts.
    QString not_logged;
    const EventSink log = _event_log();
    try {
        // Wraps the sink so that an AppError from writing the log does not reach the running
        // check. Each refusal overwrites the one before, so the last message is the one shown.
        // Other exceptions are not held back here.
        ArchiveCheck check(*service, [&](const QString& kind, std::optional<qint64> supplier_id, const QString& note) {
            try {
                log(kind, supplier_id, note);
            } catch (const AppError& e) {
                not_logged = e.message();
            }
        });
        Prompt::progress(this, QStringLiteral("Archiv prüfen"), QStringLiteral("Dokumente werden geprüft…"),
                         [&](const Progress& progress) { result = check.run(progress); });
    } catch (const OperationCancelled&) {
        // Cancelling is not an error. The return drops the result, which may be incomplete at this
        // point.
        statusBar()->showMessage(QStringLiteral("Archivprüfung abgebrochen."), 5000);
        return;
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Archivprüfung fehlgeschlagen: "));
        return;
    }
    if (!not_logged.isEmpty())
        statusBar()->showMessage(
            QStringLiteral("Die Archivprüfung wurde nicht im Änderungsprotokoll vermerkt: ") + not_logged, 10000);
    // The dialog with the details opens only when there is something to show; otherwise the
    // summary is enough.
    if (result.ok()) {
        Prompt::information(this, QStringLiteral("Archiv prüfen"), result.summary());
        return;
    }
    ArchiveCheckDialog dialog(this, result);
    Prompt::exec(dialog);
}

void MainWindow::edit_retention()
{
    try {
        RetentionDialog dialog(this, service->retention_policy());
        if (Prompt::exec(dialog) != QDialog::Accepted)
            return;
        const RetentionPolicy policy = dialog.policy();
        // The service comes first: if it throws, the settings and their file keep the old policy.
        service->set_retention_policy(policy);
        // Locally the settings file keeps it; on a server its table does.
        if (!service->is_on_server()) {
            policy.to_settings(settings);
            _save_settings();
        }
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Aufbewahrung nicht gespeichert: "));
    }
}

// Narrows the expired documents down to the user's choice and deletes them after a second
// confirmation. Leaving at any step before that deletes nothing.
void MainWindow::show_retention_expired()
{
    try {
        const RetentionPolicy policy = service->retention_policy();
        if (!policy.enabled) {
            Prompt::information(this, QStringLiteral("Aufbewahrung abgelaufen"),
                                QStringLiteral("Die Aufbewahrung ist nicht eingeschaltet (≡ → „Aufbewahrung…“)."));
            return;
        }
        QHash<qint64, QString> names;
        for (const SupplierRecord& s : service->list_suppliers())
            names.insert(s.id(), s.text_or_empty(QStringLiteral("name")));
        // Looks at the files of all suppliers, not just the one on display, and measures them
        // against this workstation's local date.
        const QVector<KeptDocument> expired =
            Retention(policy).expired(service->store().list_all_files(), QDate::currentDate());
        RetentionExpiredDialog dialog(this, expired, names);
        if (Prompt::exec(dialog) != QDialog::Accepted)
            return;
        const QVector<qint64> ids = dialog.chosen_ids();
        // Ends quietly, so that nobody is asked whether to delete 0 documents.
        if (ids.isEmpty())
            return;
        if (!Prompt::question(this, QStringLiteral("Löschen"),
                              QStringLiteral("%1 Dokumente endgültig löschen?").arg(ids.size())))
            return;
        const int deleted = delete_expired_documents(*service, ids, dialog.reason(), _event_log());
        // Shows the count the deletion returned, not the number of documents chosen.
        statusBar()->showMessage(QStringLiteral("%1 Dokumente gelöscht.").arg(deleted), 5000);
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Konnte nicht löschen: "), RefusedAction::Delete);
    }
    // Reached after an exception as well, since some documents may already be gone by then.
    // Without a current supplier, 0 is passed on.
    render_details(current_supplier_id.value_or(0));
    _document_index_changed();
}

// Saving the three free texts: 800 ms after the last change, or at once from the button.
#include "ui/MainWindow.h"

#include "common/PermissionDenied.h"
#include "common/SaveConflict.h"
#include "ui/AsyncTask.h"
#include "ui/ChangeLogPane.h"
#include "ui/ConflictRetry.h"
#include "ui/Prompt.h"

#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

namespace {

// Why the typed text is still unsaved after another workstation's change.
const QString kConflictReason = QStringLiteral("Ein anderer Arbeitsplatz hat diesen Lieferanten inzwischen geändert. "
                                               "„Änderungen speichern“ zeigt beide Fassungen.");

} // namespace

void MainWindow::_build_autosave()
{
    auto_save_timer = new QTimer(this);
    auto_save_timer->setObjectName(QStringLiteral("auto_save_timer"));
    auto_save_timer->setSingleShot(true);
    connect(auto_save_timer, &QTimer::timeout, this, [this] {
        // A long operation's worker uses the connection: save once it is done.
        if (AsyncTask::running()) {
            auto_save_timer->start(800);
            return;
        }
        save_supplier_info(true);
        _notice_after_autosave();
    });
    for (QTextEdit* edit : {notiz_edit, zahlung_edit, lieferung_edit})
        connect(edit, &QTextEdit::textChanged, this, [this] { _trigger_autosave(); });
}

void MainWindow::_trigger_autosave()
{
    if (_loading_details || !is_admin || !current_supplier_id || *current_supplier_id == 0)
        return;
    _details_unsaved = true;
    _unsaved_kept = false;
    auto_save_timer->start(800);
}

bool MainWindow::save_supplier_info(bool silent)
{
    if (_loading_details)
        return true;
    if (!current_supplier_id || *current_supplier_id == 0) {
        if (!silent)
            Prompt::warning(this, QStringLiteral("Kein Lieferant"), QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return true;
    }
    if (!is_admin)
        return true;

    const qint64 supplier_id = *current_supplier_id;
    bool saved = false;
    try {
        const auto store = [&] {
            service->update_supplier_details(supplier_id, notiz_edit->toPlainText(), zahlung_edit->toPlainText(),
                                             lieferung_edit->toPlainText());
        };
        if (silent) {
            store();
        } else {
            // The user decides, and keeping the own text saves it again.
            const ConflictRetry::Outcome outcome =
                ConflictRetry(this, *service).save(supplier_id, store, [this](const SaveConflict&) {
                    _autosave_error = kConflictReason;
                });
            if (outcome == ConflictRetry::Outcome::TookStored) {
                _details_unsaved = false;
                _autosave_error.clear();
                try {
                    render_details(supplier_id);
                } catch (const std::exception& render_error) {
                    _report_error(render_error, QStringLiteral("Konnte Daten nicht speichern: "));
                }
            }
            if (outcome != ConflictRetry::Outcome::Saved)
                return false;
        }
        saved = true;
        _details_unsaved = false;
        _unsaved_kept = false;
        _autosave_error.clear();
        if (silent) {
            statusBar()->showMessage(QStringLiteral("Auto-gespeichert"), 2000);
            if (change_log_pane)
                change_log_pane->show_supplier(supplier_id);
        } else {
            Prompt::information(this, QStringLiteral("Gespeichert"), QStringLiteral("Daten wurden aktualisiert."));
            render_details(supplier_id);
        }
    } catch (const SaveConflict&) {
        // Someone else's change of the same text is never passed over: the
        // typed text stays and counts as unsaved until the user decides,
        // which only the explicit save asks for. The reason names that route.
        _autosave_error = kConflictReason;
        statusBar()->showMessage(QStringLiteral("Nicht gespeichert: ein anderer Arbeitsplatz hat diesen "
                                                "Lieferanten geändert. „Änderungen speichern“ zeigt beide "
                                                "Fassungen."));
    } catch (const PermissionDenied& e) {
        // An account without write rights could never store the text: its
        // silent saves stay silent, as the refusal is no fault. The question
        // before the text is dropped still says why.
        _autosave_error = _error_text(e, RefusedAction::Save);
        if (!silent)
            _report_error(e, QStringLiteral("Konnte Daten nicht speichern: "), RefusedAction::Save);
    } catch (const std::exception& e) {
        if (silent) {
            // The text stays in the editors and counts as unsaved, so that a
            // switch or the close asks before it could be lost.
            _autosave_error = QString::fromUtf8(e.what());
            statusBar()->showMessage(QStringLiteral("Automatisches Speichern fehlgeschlagen: ") + _autosave_error);
        } else {
            _report_error(e, QStringLiteral("Konnte Daten nicht speichern: "));
        }
    }
    if (silent) {
        auto_save_timer->stop();
        _notice_after_autosave();
    }
    return saved;
}

bool MainWindow::_flush_pending_autosave()
{
    if (_loading_details || !auto_save_timer)
        return true;
    if (!auto_save_timer->isActive() && !_details_unsaved)
        return true;
    return save_supplier_info(true);
}

bool MainWindow::_may_replace_details(const QString& question)
{
    if (_flush_pending_autosave())
        return true;
    const QString text =
        QStringLiteral("Die Änderungen an Notizen, Zahlungskonditionen und Lieferung konnten nicht gespeichert werden:\n%1\n\n%2")
            .arg(_autosave_error, question);
    if (!Prompt::question(this, QStringLiteral("Nicht gespeichert"), text)) {
        _unsaved_kept = true;
        return false;
    }
    _details_unsaved = false;
    _unsaved_kept = false;
    _autosave_error.clear();
    return true;
}

// Saving the three free texts: 800 ms after the last change, or at once from the button.
#include "ui/MainWindow.h"

#include "common/SaveConflict.h"
#include "ui/Prompt.h"

#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

void MainWindow::_build_autosave()
{
    auto_save_timer = new QTimer(this);
    auto_save_timer->setObjectName(QStringLiteral("auto_save_timer"));
    auto_save_timer->setSingleShot(true);
    connect(auto_save_timer, &QTimer::timeout, this, [this] { save_supplier_info(true); });
    for (QTextEdit* edit : {notiz_edit, zahlung_edit, lieferung_edit})
        connect(edit, &QTextEdit::textChanged, this, [this] { _trigger_autosave(); });
}

void MainWindow::_trigger_autosave()
{
    if (_loading_details || !is_admin || !current_supplier_id || *current_supplier_id == 0)
        return;
    auto_save_timer->start(800);
}

void MainWindow::save_supplier_info(bool silent)
{
    if (_loading_details)
        return;
    if (!current_supplier_id || *current_supplier_id == 0) {
        if (!silent)
            Prompt::warning(this, QStringLiteral("Kein Lieferant"), QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return;
    }
    if (!is_admin)
        return;

    const qint64 supplier_id = *current_supplier_id;
    try {
        service->update_supplier_details(supplier_id, notiz_edit->toPlainText(), zahlung_edit->toPlainText(),
                                         lieferung_edit->toPlainText());
        if (silent) {
            statusBar()->showMessage(QStringLiteral("Auto-gespeichert"), 2000);
        } else {
            Prompt::information(this, QStringLiteral("Gespeichert"), QStringLiteral("Daten wurden aktualisiert."));
            render_details(supplier_id);
        }
    } catch (const std::exception& e) {
        // Someone else's change of the same text is never passed over in silence.
        if (!silent || dynamic_cast<const SaveConflict*>(&e))
            _report_error(e, QStringLiteral("Konnte Daten nicht speichern: "));
    }
    if (silent)
        auto_save_timer->stop();
}

void MainWindow::_flush_pending_autosave()
{
    if (auto_save_timer && auto_save_timer->isActive() && !_loading_details)
        save_supplier_info(true);
}

// The upload dialog.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"
#include "ui/dialogs/UploadDialog.h"

#include <QFileInfo>
#include <QStatusBar>

void MainWindow::open_upload_dialog()
{
    if (!current_supplier_id || *current_supplier_id == 0) {
        Prompt::warning(this, QStringLiteral("Kein Lieferant"),
                        QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return;
    }

    UploadDialog dialog(this);
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const UploadDialog::Values input = dialog.values();
    if (input.paths.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Keine Datei"), QStringLiteral("Bitte wähle mindestens eine Datei aus."));
        return;
    }
    if (input.label.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Pflichtfeld"), QStringLiteral("Bitte ein Label angeben."));
        return;
    }

    const OptText user = service->current_user ? OptText(service->current_user->username) : OptText();
    const qint64 supplier_id = current_supplier_id.value_or(0);
    // The worker uses the database; typed notes are saved before, not during it.
    _flush_pending_autosave();
    qint64 total = 0;
    for (const QString& path : input.paths)
        total += QFileInfo(path).size();
    try {
        SupplierService& files = *service;
        Prompt::progress(this, QStringLiteral("Datei hochladen"), QStringLiteral("Dateien werden hochgeladen…"),
                         [&](const Progress& progress) {
                             qint64 done = 0;
                             for (const QString& path : input.paths) {
                                 // A stop asked for during the previous file ends the batch here.
                                 progress.step(done, total);
                                 files.upload_file(supplier_id, input.typ, path, input.gueltig_ab, user,
                                                   input.label, progress.part(done, total));
                                 done += QFileInfo(path).size();
                             }
                         });
        render_details(supplier_id);
    } catch (const OperationCancelled&) {
        // Files stored before the stop stay, as after a failure.
        statusBar()->showMessage(QStringLiteral("Hochladen abgebrochen."), 5000);
        return;
    } catch (const std::exception& e) {
        // Files stored before the failure stay; the next render shows them.
        _report_error(e, QStringLiteral("Konnte Dateien nicht speichern: "));
        return;
    }
    Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Dateien gespeichert."));
}

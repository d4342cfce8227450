// The upload dialog.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"
#include "ui/dialogs/UploadDialog.h"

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
    try {
        for (const QString& path : input.paths)
            service->upload_file(current_supplier_id.value_or(0), input.typ, path, input.gueltig_ab, user, input.label);
        render_details(current_supplier_id.value_or(0));
    } catch (const std::exception& e) {
        // Files stored before the failure stay; the next render shows them.
        _report_error(e, QStringLiteral("Konnte Dateien nicht speichern: "));
        return;
    }
    Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Dateien gespeichert."));
}

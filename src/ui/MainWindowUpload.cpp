// The upload dialog.
#include "ui/MainWindow.h"

#include "common/DateFormat.h"
#include "common/DocumentTypes.h"
#include "services/Expiry.h"
#include "services/InvoiceCheck.h"
#include "services/RecordStore.h"
#include "ui/Prompt.h"
#include "ui/dialogs/UploadDialog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Only local files and folders; the refusals come with the drop.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    for (const QUrl& url : urls)
        if (!url.isLocalFile())
            return;
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    _upload_dropped(urls);
}

void MainWindow::_upload_dropped(const QList<QUrl>& urls)
{
    if (!is_admin || !service->current_user) {
        Prompt::warning(this, QStringLiteral("Keine Berechtigung"), QStringLiteral("Bitte zuerst als Admin anmelden."));
        return;
    }
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (info.isDir()) {
            Prompt::warning(this, QStringLiteral("Ordner"),
                            QStringLiteral("Ordner können nicht hochgeladen werden: ") + info.fileName());
            return;
        }
        paths << path;
    }
    if (!paths.isEmpty())
        open_upload_dialog(paths);
}

QStringList MainWindow::_skip_duplicates(const QStringList& paths)
{
    QStringList accepted;
    for (const QString& path : paths) {
        QVector<FileRecord> same;
        try {
            same = service->find_identical(path);
        } catch (const std::exception&) {
            // The check only warns; the upload itself reports what is wrong.
        }
        if (same.isEmpty()) {
            accepted << path;
            continue;
        }
        const FileRecord& first = same.first();
        const qint64 owner_id = first.integer(QStringLiteral("supplier_id")).value_or(0);
        QString owner;
        for (const SupplierRecord& supplier : _suppliers_cache)
            if (supplier.id() == owner_id)
                owner = supplier.text_or_empty(QStringLiteral("name"));
        if (owner.isEmpty()) {
            // Read past what the editors count as seen.
            const std::optional<SupplierRecord> supplier = service->store().get_supplier(owner_id);
            if (supplier)
                owner = supplier->text_or_empty(QStringLiteral("name"));
        }
        const OptText valid = first.text(QStringLiteral("gueltig_ab"));
        const QString date = format_date(valid ? valid : first.text(QStringLiteral("hochgeladen_am")));
        const QString text = QStringLiteral("Diese Datei ist bereits gespeichert: ") + owner + QStringLiteral(", ") +
                             document_type(first.text_or_empty(QStringLiteral("typ"))).display_name +
                             QStringLiteral(", ") + first.text_or_empty(QStringLiteral("label")) +
                             QStringLiteral(", gültig ab ") + date + QStringLiteral(". Trotzdem hochladen?");
        if (Prompt::question(this, QStringLiteral("Doppelte Datei"), text))
            accepted << path;
    }
    return accepted;
}

void MainWindow::open_upload_dialog(const QStringList& dropped)
{
    if (!current_supplier_id || *current_supplier_id == 0) {
        Prompt::warning(this, QStringLiteral("Kein Lieferant"),
                        QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return;
    }

    UploadDialog dialog(this);
    if (!dropped.isEmpty()) {
        // The separator of the browse button: the dialog keeps blanks as part of a path.
        dialog.path_edit->setText(dropped.join(QLatin1Char(';')));
        dialog.label_edit->setText(QFileInfo(dropped.first()).completeBaseName());
    }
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
    // Both are "yyyy-MM-dd": the text order is the date order.
    if (input.gueltig_bis && *input.gueltig_bis < input.gueltig_ab) {
        Prompt::warning(this, QStringLiteral("Gültig bis"), Expiry::range_refusal());
        return;
    }

    // Asked here, on the window's thread, before the worker copies anything.
    const QStringList paths = _skip_duplicates(input.paths);
    if (paths.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("Keine Datei hochgeladen."), 5000);
        return;
    }

    const OptText user = service->current_user ? OptText(service->current_user->username) : OptText();
    const qint64 supplier_id = current_supplier_id.value_or(0);
    // The worker uses the database; typed notes are saved before, not during it.
    _flush_pending_autosave();
    qint64 total = 0;
    for (const QString& path : paths)
        total += QFileInfo(path).size();
    // What was stored, also before a stop or a failure, goes into the search index.
    struct Reindex {
        MainWindow* window;
        ~Reindex() { window->_document_index_changed(); }
    } reindex{this};
    // An e-invoice among the files is compared with the supplier's data; a
    // strange IBAN is said once, after the upload.
    std::optional<einvoice::SupplierFacts> facts;
    try {
        facts = invoice_supplier_facts(service->store(), supplier_id);
    } catch (const std::exception&) {
        // Only the warning is lost; the upload reports its own failures.
    }
    QStringList invoice_warnings;
    QVector<FileRecord> uploaded;
    try {
        SupplierService& files = *service;
        Prompt::progress(this, QStringLiteral("Datei hochladen"), QStringLiteral("Dateien werden hochgeladen…"),
                         [&](const Progress& progress) {
                             qint64 done = 0;
                             for (const QString& path : paths) {
                                 // A stop asked for during the previous file ends the batch here.
                                 progress.step(done, total);
                                 uploaded << files.upload_file(supplier_id, input.typ, path, input.gueltig_ab,
                                                               user, input.label, progress.part(done, total),
                                                               input.gueltig_bis);
                                 if (facts)
                                     for (const QString& warning : invoice_upload_warnings(path, *facts))
                                         invoice_warnings << QFileInfo(path).fileName() + QStringLiteral(": ") + warning;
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
        _report_error(e, QStringLiteral("Konnte Dateien nicht speichern: "), RefusedAction::Upload);
        return;
    }
    Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Dateien gespeichert."));
    if (!invoice_warnings.isEmpty())
        Prompt::warning(this, QStringLiteral("E-Rechnung prüfen"), invoice_warnings.join(QStringLiteral("\n\n")));
    _price_changes_after_upload(supplier_id, input.typ, input.label, uploaded);
}

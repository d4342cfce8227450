// The supplier dialog for creating and editing master data.
#include "ui/MainWindow.h"

#include "ui/ConflictRetry.h"
#include "ui/Prompt.h"
#include "ui/dialogs/SupplierDialog.h"

#include <QListWidget>

namespace {

// A column without value gives an empty field.
SupplierDialog::Values stored_values(const SupplierRecord& supplier)
{
    SupplierDialog::Values v;
    v.name = supplier.text_or_empty(QStringLiteral("name"));
    v.nummer = supplier.text(QStringLiteral("nummer"));
    v.adresse = supplier.text(QStringLiteral("adresse"));
    v.stadt = supplier.text(QStringLiteral("stadt"));
    v.land = supplier.text(QStringLiteral("land"));
    v.steuernr = supplier.text(QStringLiteral("steuernr"));
    v.website = supplier.text(QStringLiteral("website"));
    return v;
}

} // namespace

// Needs no selection, so it goes straight to the shared dialog without an id.
void MainWindow::create_supplier_dialog()
{
    _open_supplier_dialog(QStringLiteral("create"));
}

// An id of 0 counts as no selection, just like an empty optional. That has to be settled here,
// because _open_supplier_dialog() only refuses a missing id and would go on to load supplier 0.
void MainWindow::edit_supplier_dialog()
{
    if (!current_supplier_id || *current_supplier_id == 0) {
        Prompt::warning(this, QStringLiteral("Kein Lieferant"),
                        QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return;
    }
    _open_supplier_dialog(QStringLiteral("edit"), current_supplier_id);
}

// Serves both modes; a mode other than "edit" creates. The steps are pre-fill, modal dialog, name
// check, write and refresh, and nothing is written before the name check has passed. Each early
// return also skips the success message at the end.
void MainWindow::_open_supplier_dialog(const QString& mode, std::optional<qint64> supplier_id)
{
    const bool editing = mode == QLatin1String("edit");
    if (editing && !supplier_id) {
        Prompt::warning(this, QStringLiteral("Kein Lieferant"),
                        QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return;
    }

    SupplierDialog dialog(editing ? SupplierDialog::Mode::Edit : SupplierDialog::Mode::Create, this);
    if (editing) {
        // Pre-fill from the database: the list may still hold names from its last load.
        // Only the dialog's fields count as seen; the notes editors keep theirs.
        try {
            const std::optional<SupplierRecord> supplier = service->load_supplier_base(*supplier_id);
            if (supplier)
                dialog.set_values(stored_values(*supplier));
        } catch (const std::exception& e) {
            // Leaving before the dialog opens keeps a failed load from showing empty fields that a
            // save would then write over the stored values.
            _report_error(e, QStringLiteral("Aktion fehlgeschlagen: "));
            return;
        }
    }

    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const SupplierDialog::Values input = dialog.values();
    // The name is the one field required here; the others are handed on as entered, empty or not.
    if (input.name.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Pflichtfeld"), QStringLiteral("Name darf nicht leer sein."));
        return;
    }

    try {
        if (editing) {
            // The write is passed as a lambda so that ConflictRetry decides when it runs. Saved
            // goes on to the refresh and the success message. TookStored redraws the details from
            // the stored record and ends without that message; other outcomes leave the display
            // untouched.
            const ConflictRetry::Outcome outcome = ConflictRetry(this, *service).save(*supplier_id, [&] {
                service->update_supplier_base(*supplier_id, input.name, input.nummer, input.adresse, input.stadt,
                                              input.land, input.steuernr, input.website);
            });
            if (outcome != ConflictRetry::Outcome::Saved) {
                if (outcome == ConflictRetry::Outcome::TookStored)
                    render_details(*supplier_id);
                return;
            }
            render_details(*supplier_id);
        } else {
            // The free texts are not part of this dialog and stay without value.
            const qint64 new_id = service->create_supplier(input.name, input.nummer, input.adresse, input.stadt,
                                                           input.land, input.steuernr, std::nullopt, input.website);
            // The reload comes first, since the loop can only find the new supplier once its row
            // is in the list. Rows are matched by the id in UserRole, because names may occur
            // twice.
            load_suppliers();
            // A search that hides the new supplier leaves the reload's selection alone.
            for (int row = 0; row < supplier_list->count(); ++row) {
                if (supplier_list->item(row)->data(Qt::UserRole).toLongLong() == new_id) {
                    supplier_list->setCurrentRow(row);
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        // The refused action follows the mode, so a refusal can be reported as a failed save or a
        // failed creation.
        _report_error(e, QStringLiteral("Aktion fehlgeschlagen: "),
                      editing ? RefusedAction::Save : RefusedAction::Create);
        return;
    }
    Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Lieferant gespeichert."));
}

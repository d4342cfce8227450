// Adding, editing and deleting contact persons.
#include "ui/MainWindow.h"

#include "ui/ConflictRetry.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ConflictDialog.h"
#include "ui/dialogs/ContactDialog.h"

#include <QTableWidget>

namespace {

// Why a delete was refused, and what differs from what the table showed.
QString refused_delete_text(const SaveConflict& conflict)
{
    QString text = conflict.message();
    // One line per differing field, such as "Telefon: vorher „123“, jetzt „456“"; a missing value
    // appears as empty quotes. All three arguments are filled in one pass, so a "%2" inside a
    // stored text is not taken for a placeholder. Without fields the message stands alone.
    for (const SaveConflict::Field& field : conflict.fields())
        text += QStringLiteral("\n%1: vorher „%2“, jetzt „%3“")
                    .arg(ConflictDialog::field_label(field.column), field.own.value_or(QString()),
                         field.stored.value_or(QString()));
    return text;
}

// A table has no item for a cell that was never set; such a cell reads as empty text.
QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

// The id lives only in the user data of the first column, where render_details puts it. No current
// row, no item or no id all give an empty result, which callers answer with a prompt to choose a
// contact.
std::optional<qint64> MainWindow::_selected_contact_id() const
{
    // The current row, not the highlight: leaving admin mode clears only the highlight.
    const int row = contacts_table->currentRow();
    if (row < 0)
        return std::nullopt;
    const QTableWidgetItem* item = contacts_table->item(row, 0);
    if (!item)
        return std::nullopt;
    // An invalid value would convert to 0 and pass for a contact's id, so validity is tested
    // first.
    const QVariant id = item->data(Qt::UserRole);
    if (!id.isValid())
        return std::nullopt;
    return id.toLongLong();
}

void MainWindow::contact_add_dialog()
{
    // An id of 0 counts as no supplier, just like an unset one.
    if (!current_supplier_id || *current_supplier_id == 0) {
        Prompt::warning(this, QStringLiteral("Kein Lieferant"), QStringLiteral("Bitte wähle einen Lieferanten aus."));
        return;
    }
    _open_contact_dialog(QStringLiteral("create"));
}

void MainWindow::contact_edit_dialog()
{
    const std::optional<qint64> contact_id = _selected_contact_id();
    if (!contact_id) {
        Prompt::warning(this, QStringLiteral("Kein Kontakt"),
                        QStringLiteral("Bitte einen Kontakt in der Tabelle wählen."));
        return;
    }
    _open_contact_dialog(QStringLiteral("edit"), contact_id);
}

void MainWindow::contact_delete()
{
    const std::optional<qint64> contact_id = _selected_contact_id();
    if (!contact_id) {
        Prompt::warning(this, QStringLiteral("Kein Kontakt"),
                        QStringLiteral("Bitte einen Kontakt in der Tabelle wählen."));
        return;
    }
    if (!Prompt::question(this, QStringLiteral("Löschen"), QStringLiteral("Kontakt wirklich löschen?")))
        return;
    // The inner try deals with a conflict and then goes on to the refresh, while other errors skip
    // the refresh and reach the outer handler. An error thrown by the refresh itself is reported
    // there as well.
    try {
        try {
            service->delete_contact(*contact_id);
        } catch (const SaveConflict& conflict) {
            // Nothing was deleted: the box says what changed, the table shows it.
            Prompt::warning(this, QStringLiteral("Gleichzeitige Änderung"), refused_delete_text(conflict));
        }
        // Reached after a deletion and after a refused one, so the table catches up with the
        // stored data in both cases, unless render_details turns back because of pending edits.
        render_details(current_supplier_id.value_or(0));
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Konnte nicht löschen: "), RefusedAction::Delete);
    }
}

// Serves both creating and editing: only the exact word "edit" means editing, any other mode
// creates. Editing needs an id, and nothing is written until the dialog was accepted with a name.
void MainWindow::_open_contact_dialog(const QString& mode, std::optional<qint64> contact_id)
{
    const bool editing = mode == QLatin1String("edit");
    if (editing && !contact_id) {
        Prompt::warning(this, QStringLiteral("Kein Kontakt"),
                        QStringLiteral("Bitte einen Kontakt in der Tabelle wählen."));
        return;
    }

    ContactDialog dialog(editing ? ContactDialog::Mode::Edit : ContactDialog::Mode::Create, this);
    if (editing) {
        // Pre-filled from the table; the stored note is not shown there, so its field starts empty.
        for (int row = 0; row < contacts_table->rowCount(); ++row) {
            const QTableWidgetItem* item = contacts_table->item(row, 0);
            // The row is found by its id and not by the current row, so the values shown belong to
            // the contact that will be updated.
            if (item && item->data(Qt::UserRole).isValid() && item->data(Qt::UserRole).toLongLong() == *contact_id) {
                ContactDialog::Values shown;
                // The column numbers follow the order in which render_details fills the table:
                // name, telefon, email, rolle. A change there has to be made here too.
                shown.name = cell_text(contacts_table, row, 0);
                shown.telefon = cell_text(contacts_table, row, 1);
                shown.email = cell_text(contacts_table, row, 2);
                shown.rolle = cell_text(contacts_table, row, 3);
                dialog.set_values(shown);
                break;
            }
        }
    }

    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const ContactDialog::Values input = dialog.values();
    if (input.name.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Pflichtfeld"), QStringLiteral("Name darf nicht leer sein."));
        return;
    }

    try {
        if (editing) {
            const qint64 supplier_id = current_supplier_id.value_or(0);
            // The write is passed as a callback, so ConflictRetry controls when it runs and can
            // run it again after a conflict.
            const ConflictRetry::Outcome outcome = ConflictRetry(this, *service).save(supplier_id, [&] {
                service->update_contact(*contact_id, input.name, input.telefon, input.email, input.rolle,
                                        input.notizen);
            });
            // Only a completed save goes on to the common refresh below. If the stored version was
            // taken, the table is refreshed here because it still shows the older one; with any
            // other outcome it stays untouched.
            if (outcome != ConflictRetry::Outcome::Saved) {
                if (outcome == ConflictRetry::Outcome::TookStored)
                    render_details(supplier_id);
                return;
            }
        } else
            service->add_contact(current_supplier_id.value_or(0), input.name, input.telefon, input.email, input.rolle,
                                 input.notizen);
        render_details(current_supplier_id.value_or(0));
    } catch (const std::exception& e) {
        // The kind of action goes along, so that a refusal is reported as a failed save or a
        // failed creation.
        _report_error(e, QStringLiteral("Aktion fehlgeschlagen: "),
                      editing ? RefusedAction::Save : RefusedAction::Create);
    }
}

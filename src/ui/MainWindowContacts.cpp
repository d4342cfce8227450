// Adding, editing and deleting contact persons.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextEdit>

namespace {

// Empty after trimming means "no value", so an update keeps the stored one.
OptText optional_text(const QString& raw)
{
    const QString text = raw.trimmed();
    return text.isEmpty() ? OptText() : OptText(text);
}

QString cell_text(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

std::optional<qint64> MainWindow::_selected_contact_id() const
{
    // The current row, not the highlight: leaving admin mode clears only the highlight.
    const int row = contacts_table->currentRow();
    if (row < 0)
        return std::nullopt;
    const QTableWidgetItem* item = contacts_table->item(row, 0);
    if (!item)
        return std::nullopt;
    const QVariant id = item->data(Qt::UserRole);
    if (!id.isValid())
        return std::nullopt;
    return id.toLongLong();
}

void MainWindow::contact_add_dialog()
{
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
    try {
        service->delete_contact(*contact_id);
        render_details(current_supplier_id.value_or(0));
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Konnte nicht löschen: "));
    }
}

void MainWindow::_open_contact_dialog(const QString& mode, std::optional<qint64> contact_id)
{
    const bool editing = mode == QLatin1String("edit");
    if (editing && !contact_id) {
        Prompt::warning(this, QStringLiteral("Kein Kontakt"),
                        QStringLiteral("Bitte einen Kontakt in der Tabelle wählen."));
        return;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("contact_dialog"));
    dialog.setWindowTitle(editing ? QStringLiteral("Kontakt bearbeiten") : QStringLiteral("Kontakt anlegen"));
    auto* form = new QFormLayout(&dialog);

    const auto add_line = [&dialog, form](const QString& label, const QString& object_name) {
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName(object_name);
        form->addRow(label, edit);
        return edit;
    };
    QLineEdit* name_edit = add_line(QStringLiteral("Name*"), QStringLiteral("name_edit"));
    QLineEdit* tel_edit = add_line(QStringLiteral("Telefon"), QStringLiteral("tel_edit"));
    QLineEdit* email_edit = add_line(QStringLiteral("E-Mail"), QStringLiteral("email_edit"));
    QLineEdit* rolle_edit = add_line(QStringLiteral("Rolle"), QStringLiteral("rolle_edit"));
    auto* note_edit = new QTextEdit(&dialog);
    note_edit->setObjectName(QStringLiteral("notiz_edit"));
    note_edit->setAcceptRichText(false);
    note_edit->setFixedHeight(80);
    form->addRow(QStringLiteral("Notiz"), note_edit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    if (editing) {
        // Pre-filled from the table; the stored note is not shown there, so its field starts empty.
        for (int row = 0; row < contacts_table->rowCount(); ++row) {
            const QTableWidgetItem* item = contacts_table->item(row, 0);
            if (item && item->data(Qt::UserRole).isValid() && item->data(Qt::UserRole).toLongLong() == *contact_id) {
                name_edit->setText(cell_text(contacts_table, row, 0));
                tel_edit->setText(cell_text(contacts_table, row, 1));
                email_edit->setText(cell_text(contacts_table, row, 2));
                rolle_edit->setText(cell_text(contacts_table, row, 3));
                break;
            }
        }
    }

    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const QString name = name_edit->text().trimmed();
    if (name.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Pflichtfeld"), QStringLiteral("Name darf nicht leer sein."));
        return;
    }
    const OptText telefon = optional_text(tel_edit->text());
    const OptText email = optional_text(email_edit->text());
    const OptText rolle = optional_text(rolle_edit->text());
    const OptText notizen = optional_text(note_edit->toPlainText());

    try {
        if (editing)
            service->update_contact(*contact_id, name, telefon, email, rolle, notizen);
        else
            service->add_contact(current_supplier_id.value_or(0), name, telefon, email, rolle, notizen);
        render_details(current_supplier_id.value_or(0));
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Aktion fehlgeschlagen: "));
    }
}

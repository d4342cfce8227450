// The supplier dialog for creating and editing master data.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>

namespace {

// Empty after trimming means "no value", so an update keeps the stored one.
OptText optional_text(const QLineEdit* edit)
{
    const QString text = edit->text().trimmed();
    return text.isEmpty() ? OptText() : OptText(text);
}

} // namespace

void MainWindow::create_supplier_dialog()
{
    _open_supplier_dialog(QStringLiteral("create"));
}

void MainWindow::edit_supplier_dialog()
{
    if (!current_supplier_id || *current_supplier_id == 0) {
        Prompt::warning(this, QStringLiteral("Kein Lieferant"),
                        QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return;
    }
    _open_supplier_dialog(QStringLiteral("edit"), current_supplier_id);
}

void MainWindow::_open_supplier_dialog(const QString& mode, std::optional<qint64> supplier_id)
{
    const bool editing = mode == QLatin1String("edit");
    if (editing && !supplier_id) {
        Prompt::warning(this, QStringLiteral("Kein Lieferant"),
                        QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("supplier_dialog"));
    dialog.setWindowTitle(editing ? QStringLiteral("Lieferant bearbeiten") : QStringLiteral("Lieferant anlegen"));
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(&dialog);

    struct Field {
        const char* label;
        const char* object_name;
        const char* column;
    };
    static const Field fields[] = {
        {"Name*", "name_edit", "name"},          {"Kundennummer", "nummer_edit", "nummer"},
        {"Adresse", "adresse_edit", "adresse"},  {"Stadt", "stadt_edit", "stadt"},
        {"Land", "land_edit", "land"},           {"Steuernr.", "steuernr_edit", "steuernr"},
        {"Webseite", "website_edit", "website"},
    };
    QList<QLineEdit*> edits;
    for (const Field& field : fields) {
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName(QString::fromLatin1(field.object_name));
        form->addRow(QString::fromUtf8(field.label), edit);
        edits << edit;
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    dialog.resize(520, 0);

    if (editing) {
        // Pre-fill from the database: the list may still hold names from its last load.
        try {
            const SupplierDetail detail = service->get_supplier_detail(*supplier_id);
            if (detail.supplier)
                for (int i = 0; i < edits.size(); ++i)
                    edits.at(i)->setText(detail.supplier->text_or_empty(QString::fromLatin1(fields[i].column)));
        } catch (const std::exception& e) {
            _report_error(e, QStringLiteral("Aktion fehlgeschlagen: "));
            return;
        }
    }

    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    const QString name = edits.at(0)->text().trimmed();
    if (name.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Pflichtfeld"), QStringLiteral("Name darf nicht leer sein."));
        return;
    }
    const OptText nummer = optional_text(edits.at(1));
    const OptText adresse = optional_text(edits.at(2));
    const OptText stadt = optional_text(edits.at(3));
    const OptText land = optional_text(edits.at(4));
    const OptText steuernr = optional_text(edits.at(5));
    const OptText website = optional_text(edits.at(6));

    try {
        if (editing) {
            service->update_supplier_base(*supplier_id, name, nummer, adresse, stadt, land, steuernr, website);
            render_details(*supplier_id);
        } else {
            const qint64 new_id =
                service->create_supplier(name, nummer, adresse, stadt, land, steuernr, std::nullopt, website);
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
        _report_error(e, QStringLiteral("Aktion fehlgeschlagen: "));
        return;
    }
    Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Lieferant gespeichert."));
}

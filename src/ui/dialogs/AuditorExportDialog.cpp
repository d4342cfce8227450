/*
 * Asks for a period of two dates and hands it to the caller, who reads it after the dialog was
 * accepted. The dialog exports nothing itself. The dates live only in the two edit fields; they
 * can be preset from outside and are checked when the user confirms.
 */
#include "ui/dialogs/AuditorExportDialog.h"

#include "ui/Prompt.h"
#include "ui/Theme.h"
#include "ui/dialogs/DialogParts.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>

namespace {

QDateEdit* date_edit(QWidget* parent, const QString& name, const QDate& date)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setCalendarPopup(true);
    return edit;
}

} // namespace

AuditorExportDialog::AuditorExportDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("auditor_export_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Prüferpaket exportieren"));
    setModal(true);

    auto* form = new QFormLayout(this);
    auto* note = new QLabel(QStringLiteral("Das Paket enthält die Dokumente, deren Gültigkeitsdatum oder "
                                           "Hochladedatum im Zeitraum liegt, und das Änderungsprotokoll des "
                                           "Zeitraums."),
                            this);
    note->setWordWrap(true);
    form->addRow(note);
    // The last full year: what an audit usually asks for.
    const int last_year = QDate::currentDate().year() - 1;
    // Opened at any time in 2025, for example, the fields start with 01.01.2024 and 31.12.2024.
    from_edit = date_edit(this, QStringLiteral("from_edit"), QDate(last_year, 1, 1));
    to_edit = date_edit(this, QStringLiteral("to_edit"), QDate(last_year, 12, 31));
    form->addRow(QStringLiteral("Von"), from_edit);
    form->addRow(QStringLiteral("Bis"), to_edit);
    DialogParts::add_buttons(form, this);
}

AuditorExportDialog::Values AuditorExportDialog::values() const
{
    return {from_edit->date(), to_edit->date()};
}

// Takes the dates without comparing them; a reversed period is noticed only in accept().
void AuditorExportDialog::set_values(const Values& values)
{
    from_edit->setDate(values.from);
    to_edit->setDate(values.to);
}

// Overrides the slot that confirms a dialog, so the check stands before the closing. Equal dates
// pass and give a period of one day, since only an end before the start is refused.
void AuditorExportDialog::accept()
{
    if (to_edit->date() < from_edit->date()) {
        Prompt::warning(this, QStringLiteral("Ungültiger Zeitraum"),
                        QStringLiteral("Das Ende des Zeitraums liegt vor seinem Anfang."));
        return;
    }
    // The base class closes the dialog and sets the Accepted result.
    QDialog::accept();
}

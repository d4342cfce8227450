/*
 * Collects the files for an upload with their type, validity and label. The path field is the
 * single store for the selection: pick_file() writes the chosen files into it joined by ";", and
 * values() splits the text at ";" again, so picked and typed paths take the same way. The two
 * places must agree on that separator.
 */
#include "ui/dialogs/UploadDialog.h"

#include "common/DateFormat.h"
#include "common/DocumentTypes.h"

#include "ui/Prompt.h"
#include "ui/dialogs/DialogParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

UploadDialog::UploadDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("upload_dialog"));
    setWindowTitle(QStringLiteral("Datei hochladen"));
    auto* form = new QFormLayout(this);

    typ_combo = new QComboBox(this);
    typ_combo->setObjectName(QStringLiteral("typ_combo"));
    // The entry shows upload_text but carries the key as item data, which is what values()
    // returns.
    for (const DocumentType& type : document_types())
        typ_combo->addItem(type.upload_text, type.key);
    form->addRow(QStringLiteral("Typ"), typ_combo);

    path_row = new QWidget(this);
    path_row->setObjectName(QStringLiteral("path_row"));
    auto* path_layout = new QHBoxLayout(path_row);
    // Without this the nested layout adds its own margins and the row no longer lines up with the
    // others.
    path_layout->setContentsMargins(0, 0, 0, 0);
    path_edit = new QLineEdit(path_row);
    path_edit->setObjectName(QStringLiteral("path_edit"));
    path_edit->setPlaceholderText(QStringLiteral("Pfad zur Datei"));
    browse_btn = new QPushButton(QStringLiteral("Datei wählen"), path_row);
    browse_btn->setObjectName(QStringLiteral("browse_btn"));
    path_layout->addWidget(path_edit);
    path_layout->addWidget(browse_btn);
    form->addRow(QStringLiteral("Datei"), path_row);
    connect(browse_btn, &QPushButton::clicked, this, &UploadDialog::pick_file);

    gueltig_edit = new QDateEdit(QDate::currentDate(), this);
    gueltig_edit->setObjectName(QStringLiteral("gueltig_edit"));
    gueltig_edit->setCalendarPopup(true);
    form->addRow(QStringLiteral("Gültig ab"), gueltig_edit);

    gueltig_bis_row = new QWidget(this);
    gueltig_bis_row->setObjectName(QStringLiteral("gueltig_bis_row"));
    auto* end_layout = new QHBoxLayout(gueltig_bis_row);
    end_layout->setContentsMargins(0, 0, 0, 0);
    gueltig_bis_check = new QCheckBox(QStringLiteral("befristet"), gueltig_bis_row);
    gueltig_bis_check->setObjectName(QStringLiteral("gueltig_bis_check"));
    // Suggests an end one year from today; 29 February becomes 28 February, since addYears() falls
    // back to the last valid day.
    gueltig_bis_edit = new QDateEdit(QDate::currentDate().addYears(1), gueltig_bis_row);
    gueltig_bis_edit->setObjectName(QStringLiteral("gueltig_bis_edit"));
    gueltig_bis_edit->setCalendarPopup(true);
    // Set by hand because the box starts unticked and toggled() fires only on a change.
    gueltig_bis_edit->setEnabled(false);
    end_layout->addWidget(gueltig_bis_check);
    end_layout->addWidget(gueltig_bis_edit, 1);
    form->addRow(QStringLiteral("Gültig bis"), gueltig_bis_row);
    // The signal's bool goes straight into setEnabled(), so ticking opens the date and unticking
    // closes it while keeping the day chosen.
    connect(gueltig_bis_check, &QCheckBox::toggled, gueltig_bis_edit, &QWidget::setEnabled);

    label_edit = new QLineEdit(this);
    label_edit->setObjectName(QStringLiteral("label_edit"));
    label_edit->setPlaceholderText(QStringLiteral("Label (erforderlich)"));
    form->addRow(QStringLiteral("Flag/Label"), label_edit);

    buttons = DialogParts::add_buttons(form, this);
}

UploadDialog::Values UploadDialog::values() const
{
    Values v;
    v.typ = typ_combo->currentData().toString();
    // Paths stay exactly as written: a blank may be part of a file name.
    const QStringList pieces = path_edit->text().split(QLatin1Char(';'));
    // "a.pdf; ;b c.pdf;" splits into "a.pdf", " ", "b c.pdf" and "", of which the first and third
    // remain. Trimming serves the test alone: in "a.pdf; b.pdf" the second path keeps its leading
    // blank.
    for (const QString& piece : pieces)
        if (!piece.trimmed().isEmpty())
            v.paths << piece;
    v.gueltig_ab = iso_date(gueltig_edit->date());
    v.label = label_edit->text().trimmed();
    // The date field holds a day even while disabled, so the box decides; unticked, gueltig_bis
    // stays without a value.
    if (gueltig_bis_check->isChecked())
        v.gueltig_bis = iso_date(gueltig_bis_edit->date());
    return v;
}

void UploadDialog::pick_file()
{
    const QStringList files =
        Prompt::open_files(this, QStringLiteral("Dateien auswählen"), QString(),
                           QStringLiteral("Dokumente (*.pdf *.xls *.xlsx *.csv *.txt *.msg);;Alle Dateien (*.*)"));
    // Two files give "/a/x.pdf;/a/y.pdf", the form values() takes apart again.
    if (!files.isEmpty())
        path_edit->setText(files.join(QLatin1Char(';')));
}

// The upload dialog.
#include "ui/MainWindow.h"

#include "ui/Prompt.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

void MainWindow::open_upload_dialog()
{
    if (!current_supplier_id || *current_supplier_id == 0) {
        Prompt::warning(this, QStringLiteral("Kein Lieferant"),
                        QStringLiteral("Bitte wähle zuerst einen Lieferanten aus."));
        return;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("upload_dialog"));
    dialog.setWindowTitle(QStringLiteral("Datei hochladen"));
    auto* form = new QFormLayout(&dialog);

    auto* typ_combo = new QComboBox(&dialog);
    typ_combo->setObjectName(QStringLiteral("typ_combo"));
    typ_combo->addItem(QStringLiteral("Allgemein"), QStringLiteral("allgemein"));
    typ_combo->addItem(QStringLiteral("Einkaufspreisliste"), QStringLiteral("preisliste_einkauf"));
    typ_combo->addItem(QStringLiteral("Verkaufspreisliste"), QStringLiteral("preisliste_verkauf"));
    form->addRow(QStringLiteral("Typ"), typ_combo);

    auto* path_row = new QWidget(&dialog);
    path_row->setObjectName(QStringLiteral("path_row"));
    auto* path_layout = new QHBoxLayout(path_row);
    path_layout->setContentsMargins(0, 0, 0, 0);
    auto* path_edit = new QLineEdit(path_row);
    path_edit->setObjectName(QStringLiteral("path_edit"));
    path_edit->setPlaceholderText(QStringLiteral("Pfad zur Datei"));
    auto* browse_btn = new QPushButton(QStringLiteral("Datei wählen"), path_row);
    browse_btn->setObjectName(QStringLiteral("browse_btn"));
    path_layout->addWidget(path_edit);
    path_layout->addWidget(browse_btn);
    form->addRow(QStringLiteral("Datei"), path_row);

    const auto pick_file = [&dialog, path_edit] {
        const QStringList files =
            Prompt::open_files(&dialog, QStringLiteral("Dateien auswählen"), QString(),
                               QStringLiteral("Dokumente (*.pdf *.xls *.xlsx *.csv *.txt *.msg);;Alle Dateien (*.*)"));
        // Cancelling the file dialog keeps whatever was typed.
        if (!files.isEmpty())
            path_edit->setText(files.join(QLatin1Char(';')));
    };
    connect(browse_btn, &QPushButton::clicked, &dialog, pick_file);

    auto* gueltig_edit = new QDateEdit(QDate::currentDate(), &dialog);
    gueltig_edit->setObjectName(QStringLiteral("gueltig_edit"));
    gueltig_edit->setCalendarPopup(true);
    form->addRow(QStringLiteral("Gültig ab"), gueltig_edit);

    auto* label_edit = new QLineEdit(&dialog);
    label_edit->setObjectName(QStringLiteral("label_edit"));
    label_edit->setPlaceholderText(QStringLiteral("Label (erforderlich)"));
    form->addRow(QStringLiteral("Flag/Label"), label_edit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    if (Prompt::exec(dialog) != QDialog::Accepted)
        return;

    // Paths are handed over exactly as written: a blank may be part of a file name.
    QStringList paths;
    const QStringList pieces = path_edit->text().split(QLatin1Char(';'));
    for (const QString& piece : pieces)
        if (!piece.trimmed().isEmpty())
            paths << piece;
    if (paths.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Keine Datei"), QStringLiteral("Bitte wähle mindestens eine Datei aus."));
        return;
    }
    const QString label = label_edit->text().trimmed();
    if (label.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Pflichtfeld"), QStringLiteral("Bitte ein Label angeben."));
        return;
    }

    const QString typ = typ_combo->currentData().toString();
    const QString gueltig_ab = gueltig_edit->date().toString(QStringLiteral("yyyy-MM-dd"));
    const OptText user = service->current_user ? OptText(service->current_user->username) : OptText();
    try {
        for (const QString& path : qAsConst(paths))
            service->upload_file(current_supplier_id.value_or(0), typ, path, gueltig_ab, user, label);
        render_details(current_supplier_id.value_or(0));
    } catch (const std::exception& e) {
        // Files stored before the failure stay; the next render shows them.
        _report_error(e, QStringLiteral("Konnte Dateien nicht speichern: "));
        return;
    }
    Prompt::information(this, QStringLiteral("Erfolg"), QStringLiteral("Dateien gespeichert."));
}

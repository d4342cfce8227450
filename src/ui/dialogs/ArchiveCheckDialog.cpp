/*
 * Shows the result of an archive check as a summary line above a read-only table with one row per
 * finding. Everything is copied into the widgets while the dialog is constructed, so it keeps no
 * reference to the result and does not follow later changes. The only action is closing.
 */
#include "ui/dialogs/ArchiveCheckDialog.h"

#include "common/DocumentTypes.h"
#include "ui/Theme.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ArchiveCheckDialog::ArchiveCheckDialog(QWidget* parent, const ArchiveCheckResult& result) : QDialog(parent)
{
    setObjectName(QStringLiteral("archive_check_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Archiv prüfen"));
    setModal(true);
    resize(900, 460);

    auto* layout = new QVBoxLayout(this);
    summary_label = new QLabel(result.summary(), this);
    summary_label->setObjectName(QStringLiteral("summary_label"));
    summary_label->setWordWrap(true);
    layout->addWidget(summary_label);

    // The table gets its full number of rows at once, so the loop below only has to set the cells.
    const QVector<ArchiveFinding> findings = result.findings();
    findings_table = new QTableWidget(findings.size(), 5, this);
    findings_table->setObjectName(QStringLiteral("findings_table"));
    findings_table->setHorizontalHeaderLabels({QStringLiteral("Lieferant"), QStringLiteral("Typ"),
                                               QStringLiteral("Label"), QStringLiteral("Datei"),
                                               QStringLiteral("Befund")});
    findings_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    findings_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    findings_table->verticalHeader()->setVisible(false);
    findings_table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < findings.size(); ++row) {
        const ArchiveFinding& f = findings.at(row);
        // An unknown document has no record: only where it lies is known.
        const QString typ = f.file_id ? document_type(f.typ).display_name : QString();
        // The order must match the header labels above. A finding with a file id shows its type
        // and file name; one without leaves the type empty and shows the path instead.
        const QStringList texts{f.supplier_name, typ, f.label, f.file_id ? f.filename : f.path,
                                ArchiveFinding::kind_text(f.kind)};
        for (int column = 0; column < texts.size(); ++column)
            findings_table->setItem(row, column, new QTableWidgetItem(texts.at(column)));
    }
    // Measures the cell texts, so it has to come after the rows are filled.
    findings_table->resizeColumnsToContents();
    layout->addWidget(findings_table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    layout->addWidget(buttons);
    // Close has the reject role, so the button box emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

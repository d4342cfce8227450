/*
 * Shows the documents that a supplied function computes for a number of warning days. Each change
 * of the spin box runs refresh(), which asks that function again, keeps the result in documents_
 * and redraws the table and the summary from it. Table rows and documents_ share the same index,
 * and choose_row() relies on that to find the supplier of a double-clicked row. The caller reads
 * days(), check_at_start() and chosen_supplier_id after the dialog closes.
 */
#include "ui/dialogs/ExpiringDocumentsDialog.h"

#include "common/DocumentTypes.h"
#include "ui/Theme.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

ExpiringDocumentsDialog::ExpiringDocumentsDialog(QWidget* parent, int days, bool check_at_start, Compute compute)
    : QDialog(parent), compute_(std::move(compute))
{
    setObjectName(QStringLiteral("expiring_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Ablaufende Dokumente"));
    setModal(true);
    resize(900, 420);

    auto* layout = new QVBoxLayout(this);
    auto* days_row = new QHBoxLayout();
    auto* days_label = new QLabel(QStringLiteral("Vorwarnung"), this);
    days_spin = new QSpinBox(this);
    days_spin->setObjectName(QStringLiteral("days_spin"));
    days_spin->setRange(0, ExpirySettings::kMaxDays);
    days_spin->setSuffix(QStringLiteral(" Tage"));
    // A value outside the range is pulled to the nearest limit: -5 becomes 0.
    days_spin->setValue(qBound(0, days, ExpirySettings::kMaxDays));
    days_label->setBuddy(days_spin);
    days_row->addWidget(days_label);
    days_row->addWidget(days_spin);
    days_row->addStretch(1);
    layout->addLayout(days_row);

    summary_label = new QLabel(this);
    summary_label->setObjectName(QStringLiteral("summary_label"));
    summary_label->setWordWrap(true);
    layout->addWidget(summary_label);

    // Sorting stays off. Sorting by a column would move the table rows but not documents_, and a
    // double-click would then pick the wrong supplier.
    documents_table = new QTableWidget(0, headers().size(), this);
    documents_table->setObjectName(QStringLiteral("documents_table"));
    documents_table->setHorizontalHeaderLabels(headers());
    documents_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    documents_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    documents_table->setSelectionMode(QAbstractItemView::SingleSelection);
    documents_table->verticalHeader()->setVisible(false);
    documents_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(documents_table, 1);

    start_check_box = new QCheckBox(QStringLiteral("Beim Programmstart prüfen (einmal am Tag)"), this);
    start_check_box->setObjectName(QStringLiteral("start_check_box"));
    start_check_box->setChecked(check_at_start);
    layout->addWidget(start_check_box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    layout->addWidget(buttons);

    // Close has the reject role, so closing this way ends with Rejected and leaves
    // chosen_supplier_id as it was.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the start value is set, so setValue() above does not trigger a computation
    // while the table and labels are still missing.
    connect(days_spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { refresh(); });
    connect(documents_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { choose_row(row); });
    // The first fill comes last because it writes to the summary label and the table created
    // above.
    refresh();
}

int ExpiringDocumentsDialog::days() const
{
    return days_spin->value();
}

bool ExpiringDocumentsDialog::check_at_start() const
{
    return start_check_box->isChecked();
}

QStringList ExpiringDocumentsDialog::headers()
{
    return {QStringLiteral("Lieferant"), QStringLiteral("Datei"), QStringLiteral("Typ"), QStringLiteral("Label"),
            QStringLiteral("Gültig bis"), QStringLiteral("Status")};
}

// Static and free of dialog state, so another table can use it too. The table needs its columns
// set up beforehand to match headers(), because only the rows are created here.
void ExpiringDocumentsDialog::fill_table(QTableWidget* table, const QVector<ExpiringDocument>& documents)
{
    // Going through zero rows deletes the old items before the new ones are added.
    table->setRowCount(0);
    table->setRowCount(documents.size());
    for (int row = 0; row < documents.size(); ++row) {
        const ExpiringDocument& d = documents.at(row);
        // The order must match headers(), and the status must stay last because the colouring
        // below looks for the last column.
        const QStringList texts{d.supplier_name,
                                d.record.text_or_empty(QStringLiteral("filename")),
                                document_type(d.record.text_or_empty(QStringLiteral("typ"))).display_name,
                                d.record.text_or_empty(QStringLiteral("label")),
                                d.gueltig_bis.toString(QStringLiteral("dd.MM.yyyy")),
                                Expiry::status_text(d.days_left)};
        // Red marks a document whose date has passed, orange one that is still valid: -1 days left
        // is red, 0 is orange.
        const QColor colour = d.days_left < 0 ? QColor(0xd3, 0x2f, 0x2f) : QColor(0xef, 0x6c, 0x00);
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts.at(column));
            if (column == texts.size() - 1)
                item->setForeground(QBrush(colour));
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
}

void ExpiringDocumentsDialog::refresh()
{
    // Without a compute function the list is empty and the dialog shows the text for no documents.
    documents_ = compute_ ? compute_(days()) : QVector<ExpiringDocument>();
    fill_table(documents_table, documents_);
    // The list mixes expired and soon expiring documents, so the second number is the remainder:
    // with 5 documents, 2 of them below zero days, the summary says 2 expired and 3 expiring.
    int expired = 0;
    for (const ExpiringDocument& d : qAsConst(documents_))
        if (d.days_left < 0)
            ++expired;
    if (documents_.isEmpty())
        summary_label->setText(
            QStringLiteral("Kein aktuelles Dokument läuft in den nächsten %1 Tagen ab.").arg(days()));
    else
        summary_label->setText(QStringLiteral("%1 abgelaufen, %2 laufen in den nächsten %3 Tagen ab. "
                                              "Doppelklick zeigt den Lieferanten.")
                                   .arg(expired)
                                   .arg(documents_.size() - expired)
                                   .arg(days()));
}

void ExpiringDocumentsDialog::choose_row(int row)
{
    // The check keeps a row number from outside the list from reading past it; the dialog then
    // stays open and nothing is chosen.
    if (row < 0 || row >= documents_.size())
        return;
    // Stored before accept(), so the id is there when the caller sees Accepted.
    chosen_supplier_id = documents_.at(row).record.integer(QStringLiteral("supplier_id"));
    accept();
}

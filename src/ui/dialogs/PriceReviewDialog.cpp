/*
 * Shows the entries that a function given by the caller computes for a number of months, and lets
 * one be picked. A change of the spin box runs refresh(), which asks that function again and
 * rebuilds both the table and the summary line. Table row and index in entries_ are the same
 * number, and choose_row() relies on this to find the supplier. The result is chosen_supplier_id,
 * which stays empty when the dialog is closed without a choice.
 */
#include "ui/dialogs/PriceReviewDialog.h"

#include "common/DateFormat.h"
#include "services/PriceChanges.h"
#include "ui/MainWindow.h"
#include "ui/Theme.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

PriceReviewDialog::PriceReviewDialog(QWidget* parent, int months, Compute compute)
    : QDialog(parent), compute_(std::move(compute))
{
    setObjectName(QStringLiteral("review_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Preislisten prüfen"));
    setModal(true);
    resize(900, 460);

    auto* layout = new QVBoxLayout(this);
    auto* months_row = new QHBoxLayout();
    auto* months_label = new QLabel(QStringLiteral("Gültig ab älter als"), this);
    months_spin = new QSpinBox(this);
    months_spin->setObjectName(QStringLiteral("months_spin"));
    months_spin->setRange(1, 120);
    months_spin->setSuffix(QStringLiteral(" Monate"));
    // Bounded to the range of the spin box: 0 becomes 1 and 500 becomes 120.
    months_spin->setValue(qBound(1, months, 120));
    months_label->setBuddy(months_spin);
    months_row->addWidget(months_label);
    months_row->addWidget(months_spin);
    months_row->addStretch(1);
    layout->addLayout(months_row);

    review_table = new QTableWidget(0, 6, this);
    review_table->setObjectName(QStringLiteral("review_table"));
    review_table->setHorizontalHeaderLabels({QStringLiteral("Lieferant"), QStringLiteral("Typ"),
                                             QStringLiteral("Label"), QStringLiteral("Gültig ab"),
                                             QStringLiteral("Hinweis"), QStringLiteral("Median-Änderung")});
    review_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    review_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    review_table->setSelectionMode(QAbstractItemView::SingleSelection);
    review_table->verticalHeader()->setVisible(false);
    review_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(review_table, 1);

    summary_label = new QLabel(this);
    summary_label->setObjectName(QStringLiteral("summary_label"));
    layout->addWidget(summary_label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after setValue(), so the starting value does not call refresh() while the table
    // and the summary do not exist yet. The explicit call below does the first fill.
    connect(months_spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { refresh(); });
    connect(review_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { choose_row(row); });
    refresh();
}

int PriceReviewDialog::months() const
{
    return months_spin->value();
}

void PriceReviewDialog::refresh()
{
    // An empty function would throw std::bad_function_call when called, so it counts as no
    // entries.
    entries_ = compute_ ? compute_(months()) : QVector<ReviewEntry>();
    // Going through zero rows deletes the old items before the new rows are made.
    review_table->setRowCount(0);
    review_table->setRowCount(entries_.size());
    const QString older = QStringLiteral("älter als %1 Monate").arg(months());
    int missing = 0;
    for (int row = 0; row < entries_.size(); ++row) {
        const ReviewEntry& entry = entries_.at(row);
        // The texts are gathered in the order of the six column headers, so both branches below
        // must add exactly four to keep the last one in place.
        QStringList texts{entry.supplier_name};
        if (entry.file) {
            texts << MainWindow::_display_typ(entry.file->text_or_empty(QStringLiteral("typ")))
                  << entry.file->text_or_empty(QStringLiteral("label")) << format_date(entry.effective_date)
                  << older;
        } else {
            // An entry without a file stands for a supplier that has no current purchase price
            // list. Type and note are filled, label and date stay blank, and it is counted apart
            // from the due lists.
            ++missing;
            texts << MainWindow::_display_typ(QStringLiteral("preisliste_einkauf")) << QString() << QString()
                  << QStringLiteral("keine aktuelle Einkaufspreisliste");
        }
        texts << (entry.median_change ? PriceChanges::percent_text(*entry.median_change) : QString());
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts.at(column));
            // Each cell carries the supplier's id, so it can be read from whichever cell of the
            // row is at hand.
            item->setData(Qt::UserRole, entry.supplier_id);
            review_table->setItem(row, column, item);
        }
    }
    review_table->resizeColumnsToContents();
    // Each entry is either due or without a list: of 5 entries with 2 lacking a file, 3 are due.
    // Both numbers pick their own singular or plural below.
    const int due = entries_.size() - missing;
    summary_label->setText(QString::number(due) +
                           (due == 1 ? QStringLiteral(" fällige Preisliste, ") : QStringLiteral(" fällige Preislisten, ")) +
                           QString::number(missing) +
                           (missing == 1 ? QStringLiteral(" Lieferant ohne Einkaufspreisliste. ")
                                         : QStringLiteral(" Lieferanten ohne Einkaufspreisliste. ")) +
                           QStringLiteral("Doppelklick wählt den Lieferanten."));
}

// The row indexes entries_ directly, so the table must keep the order refresh() gave it; sorting
// it would pick the wrong supplier. A row out of range leaves the dialog open.
void PriceReviewDialog::choose_row(int row)
{
    if (row < 0 || row >= entries_.size())
        return;
    // Set before accept(), so that the choice is there for code that reacts to the dialog closing.
    chosen_supplier_id = entries_.at(row).supplier_id;
    accept();
}

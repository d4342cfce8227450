/*
 * Lets the user match the columns of a price list to their meanings, next to a sample of its rows.
 * The constructor fills one combo per meaning and preselects what the guess holds; each entry
 * carries its zero-based column, or -1 for none. accept() refuses to close while article number
 * and price share a column, and columns() turns the combos' data back into a PriceColumns. The
 * entry texts are for reading alone, so they can change without touching the result.
 */
#include "ui/dialogs/PriceColumnsDialog.h"

#include "ui/Prompt.h"
#include "ui/Theme.h"
#include "ui/dialogs/DialogParts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

namespace {

constexpr int kSampleRows = 12;

// "A", "B", ... "AA" as spreadsheets name columns.
QString column_letter(int column)
{
    QString name;
    // Counts from 1 because this numbering has no zero digit. Column 27 starts as n = 28: 27 % 26
    // = 1 gives "B", then n = 27 / 26 = 1 gives "A" in front, so "AB".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar('A' + (n - 1) % 26));
    return name;
}

QComboBox* column_combo(QWidget* parent, const QString& object_name, const QStringList& headers, int selected,
                        bool optional)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(object_name);
    // The -1 here is also what columns() returns for a column the list does not have, so a guess
    // of -1 finds this entry by itself.
    if (optional)
        combo->addItem(QStringLiteral("(keine)"), -1);
    for (int column = 0; column < headers.size(); ++column) {
        // simplified() folds line breaks and runs of blanks within a header cell, which keeps each
        // entry on one line.
        const QString header = headers.at(column).simplified();
        combo->addItem(header.isEmpty() ? QStringLiteral("Spalte %1").arg(column_letter(column))
                                        : QStringLiteral("Spalte %1: %2").arg(column_letter(column), header),
                       column);
    }
    const int index = combo->findData(selected);
    // A required combo has no -1 entry, so an unknown guess falls back to the first column. If
    // article and price are both unknown, both land there, and accept() insists on a choice.
    combo->setCurrentIndex(index >= 0 ? index : 0);
    return combo;
}

} // namespace

PriceColumnsDialog::PriceColumnsDialog(QWidget* parent, const QString& supplier, const QString& label,
                                       const QVector<QStringList>& rows, const PriceColumnGuess& guess)
    : QDialog(parent), per_fixed_(guess.columns.per_fixed)
{
    setObjectName(QStringLiteral("price_columns_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Spalten der Preisliste"));
    setModal(true);
    resize(720, 480);

    int width = 0;
    // Rows may differ in length, so the widest of the first 200 sets the number of table columns.
    for (int r = 0; r < std::min(int(rows.size()), 200); ++r)
        width = std::max(width, int(rows.at(r).size()));
    QStringList headers = guess.headers;
    // Columns beyond the known headers get an empty one, so that the combos offer them as a bare
    // "Spalte" with its letter.
    while (headers.size() < width)
        headers << QString();

    auto* form = new QFormLayout(this);
    question_label = new QLabel(QStringLiteral("In welchen Spalten stehen Artikelnummer und Preis der Preisliste "
                                               "„%1“ von %2? Die Antwort gilt für alle Preislisten dieses Lieferanten "
                                               "mit diesem Label.")
                                    .arg(label, supplier),
                                this);
    question_label->setObjectName(QStringLiteral("question_label"));
    question_label->setWordWrap(true);
    form->addRow(question_label);

    sample_table = new QTableWidget(0, width, this);
    sample_table->setObjectName(QStringLiteral("sample_table"));
    sample_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList letters;
    // The same letters as in the combos, so that an entry can be found in the sample.
    for (int column = 0; column < width; ++column)
        letters << column_letter(column);
    sample_table->setHorizontalHeaderLabels(letters);
    const int shown = std::min(int(rows.size()), kSampleRows);
    sample_table->setRowCount(shown);
    for (int r = 0; r < shown; ++r)
        for (int column = 0; column < rows.at(r).size() && column < width; ++column)
            sample_table->setItem(r, column, new QTableWidgetItem(rows.at(r).at(column)));
    form->addRow(sample_table);

    header_combo = new QComboBox(this);
    header_combo->setObjectName(QStringLiteral("header_combo"));
    header_combo->addItem(QStringLiteral("(keine Kopfzeile)"), -1);
    // The text counts from 1 and the data from 0: "Zeile 3" carries 2.
    for (int r = 0; r < std::min(int(rows.size()), 40); ++r)
        header_combo->addItem(QStringLiteral("Zeile %1").arg(r + 1), r);
    // A guessed row that is not among the first 40 is not found, and the combo then stands on
    // "(keine Kopfzeile)".
    header_combo->setCurrentIndex(std::max(0, header_combo->findData(guess.columns.header_row)));
    form->addRow(QStringLiteral("Kopfzeile"), header_combo);

    article_combo = column_combo(this, QStringLiteral("article_combo"), headers, guess.columns.article, false);
    name_combo = column_combo(this, QStringLiteral("name_combo"), headers, guess.columns.name, true);
    price_combo = column_combo(this, QStringLiteral("price_combo"), headers, guess.columns.price, false);
    unit_combo = column_combo(this, QStringLiteral("unit_combo"), headers, guess.columns.unit, true);
    per_combo = column_combo(this, QStringLiteral("per_combo"), headers, guess.columns.per, true);
    form->addRow(QStringLiteral("Artikelnummer"), article_combo);
    form->addRow(QStringLiteral("Bezeichnung"), name_combo);
    form->addRow(QStringLiteral("Preis"), price_combo);
    form->addRow(QStringLiteral("Einheit"), unit_combo);
    form->addRow(QStringLiteral("Preiseinheit"), per_combo);
    DialogParts::add_buttons(form, this);
}

PriceColumns PriceColumnsDialog::columns() const
{
    PriceColumns c;
    c.header_row = header_combo->currentData().toInt();
    c.article = article_combo->currentData().toInt();
    c.name = name_combo->currentData().toInt();
    c.price = price_combo->currentData().toInt();
    c.unit = unit_combo->currentData().toInt();
    c.per = per_combo->currentData().toInt();
    // A chosen column gives the price unit row by row, so the fixed one becomes 1. Without a
    // column the fixed value from the guess is passed on unchanged, since no control shows it.
    c.per_fixed = c.per < 0 ? per_fixed_ : 1;
    return c;
}

// Overridden so that the dialog stays open with its choices intact when they cannot be used.
// Without any columns both combos return an invalid QVariant; two of these compare equal, so that
// case is refused too.
void PriceColumnsDialog::accept()
{
    if (article_combo->currentData().toInt() < 0 || price_combo->currentData().toInt() < 0 ||
        article_combo->currentData() == price_combo->currentData()) {
        Prompt::warning(this, QStringLiteral("Spalten"),
                        QStringLiteral("Bitte verschiedene Spalten für Artikelnummer und Preis wählen."));
        return;
    }
    QDialog::accept();
}

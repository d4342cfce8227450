/*
 * Lets the user assign file columns to supplier fields and shows what the import would do with
 * that assignment. Every changed combo box leads to refresh(), which reads mapping() from the
 * combo boxes, has the planner compute a new plan_ and rebuilds the preview, the summary and the
 * state of the import button. The dialog writes no supplier itself: on acceptance the caller finds
 * the last plan in plan() and its columns in mapping().
 */
#include "ui/dialogs/ImportSuppliersDialog.h"

#include "ui/Theme.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using SupplierImport::Field;
using Kind = SupplierImport::PlannedRow::Kind;

namespace {

// The preview shows at most this many rows; the summary counts all of them.
constexpr int kPreviewRows = 2000;

// The switch has no default branch, so a compiler can warn when a new kind is added without a
// text. The empty string after it covers a value outside the enum.
QString kind_text(Kind kind)
{
    switch (kind) {
    case Kind::New:
        return QStringLiteral("neu");
    case Kind::Match:
        return QStringLiteral("vorhanden");
    case Kind::Conflict:
        return QStringLiteral("Konflikt");
    case Kind::Duplicate:
        return QStringLiteral("doppelt");
    case Kind::Unreadable:
        return QStringLiteral("nicht lesbar");
    }
    return QString();
}

} // namespace

ImportSuppliersDialog::ImportSuppliersDialog(QWidget* parent, const QString& file_name, const QStringList& header,
                                             const QVector<Field>& mapping, Planner planner)
    : QDialog(parent), planner_(std::move(planner))
{
    setObjectName(QStringLiteral("import_suppliers_dialog"));
    style_dialog_controls(this);
    setWindowTitle(QStringLiteral("Lieferanten importieren"));
    setModal(true);
    resize(980, 620);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Datei: %1. Spalten zuordnen und die Vorschau prüfen. Vorhandene "
                                            "Lieferanten werden nur in leeren Feldern ergänzt.")
                                 .arg(file_name),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    // One table row per column of the file, so a row number here is also the column index used by
    // combo(), mapping() and set_field().
    mapping_table = new QTableWidget(header.size(), 2, splitter);
    mapping_table->setObjectName(QStringLiteral("mapping_table"));
    mapping_table->setHorizontalHeaderLabels({QStringLiteral("Spalte in der Datei"), QStringLiteral("Feld")});
    mapping_table->verticalHeader()->setVisible(false);
    mapping_table->horizontalHeader()->setStretchLastSection(true);
    mapping_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < header.size(); ++column) {
        mapping_table->setItem(column, 0, new QTableWidgetItem(header.at(column)));
        auto* box = new QComboBox(mapping_table);
        box->setObjectName(QStringLiteral("field_combo_%1").arg(column));
        // The field travels as the item's data, so mapping() does not depend on the displayed text
        // or the order of the entries.
        for (Field f : SupplierImport::fields())
            box->addItem(SupplierImport::field_text(f), int(f));
        // The guess may be shorter than the header; columns beyond its end start as Field::None.
        // With 5 header cells and 3 guesses, columns 3 and 4 are unassigned.
        box->setCurrentIndex(box->findData(int(column < mapping.size() ? mapping.at(column) : Field::None)));
        // Connected only after the box is filled and preselected, since both steps change the
        // index. An earlier connection would call refresh() before the preview table, the summary
        // and the button exist.
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { refresh(); });
        mapping_table->setCellWidget(column, 1, box);
    }
    mapping_table->resizeColumnToContents(0);

    preview_table = new QTableWidget(0, 4, splitter);
    preview_table->setObjectName(QStringLiteral("preview_table"));
    preview_table->setHorizontalHeaderLabels({QStringLiteral("Zeile"), QStringLiteral("Name"),
                                              QStringLiteral("Ergebnis"), QStringLiteral("Hinweis")});
    preview_table->verticalHeader()->setVisible(false);
    preview_table->horizontalHeader()->setStretchLastSection(true);
    preview_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    splitter->addWidget(mapping_table);
    splitter->addWidget(preview_table);
    layout->addWidget(splitter, 1);

    summary_label = new QLabel(this);
    summary_label->setObjectName(QStringLiteral("summary_label"));
    summary_label->setWordWrap(true);
    layout->addWidget(summary_label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // AcceptRole makes a click emit accepted from the button box, which is connected to accept()
    // below.
    import_button = buttons->addButton(QStringLiteral("Importieren"), QDialogButtonBox::AcceptRole);
    import_button->setObjectName(QStringLiteral("import_button"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The first plan is made once all widgets exist, so the preview already reflects the guessed
    // mapping when the window opens.
    refresh();
}

// Gives null for a column without a cell widget, such as one outside the table. set_field() checks
// for that; mapping() visits only existing rows, which all got a combo box in the constructor.
QComboBox* ImportSuppliersDialog::combo(int column) const
{
    return qobject_cast<QComboBox*>(mapping_table->cellWidget(column, 1));
}

QVector<Field> ImportSuppliersDialog::mapping() const
{
    QVector<Field> result;
    for (int column = 0; column < mapping_table->rowCount(); ++column)
        result << Field(combo(column)->currentData().toInt());
    return result;
}

// The plan is renewed through the combo box signal, not by a direct call. Setting the field a
// column already has changes no index and therefore plans nothing.
void ImportSuppliersDialog::set_field(int column, Field field)
{
    if (QComboBox* box = combo(column))
        box->setCurrentIndex(box->findData(int(field)));
}

// Runs the planner over the current mapping each time, so its cost is paid on every combo box
// change. Without a planner the plan is a default-constructed one.
void ImportSuppliersDialog::refresh()
{
    plan_ = planner_ ? planner_(mapping()) : SupplierImport::Plan();
    // Limits only the table; plan_ keeps every row. A plan with 5000 rows shows 2000 and gets the
    // extra sentence below, one with 300 shows all of them.
    const int shown = std::min(int(plan_.rows.size()), kPreviewRows);
    preview_table->setRowCount(0);
    preview_table->setRowCount(shown);
    for (int row = 0; row < shown; ++row) {
        const SupplierImport::PlannedRow& p = plan_.rows.at(row);
        const QStringList texts{QString::number(p.line), p.value(QStringLiteral("name")), kind_text(p.kind), p.text};
        // An invalid variant means no special colour, so new and matching rows keep the normal
        // text colour.
        QVariant colour;
        if (p.kind == Kind::Conflict || p.kind == Kind::Unreadable)
            colour = QBrush(QColor(0xd3, 0x2f, 0x2f));
        else if (p.kind == Kind::Duplicate)
            colour = QBrush(QColor(0xef, 0x6c, 0x00));
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts.at(column));
            if (colour.isValid())
                item->setForeground(colour.value<QBrush>());
            preview_table->setItem(row, column, item);
        }
    }
    preview_table->resizeColumnsToContents();
    QString summary = plan_.summary() + QStringLiteral(".");
    if (plan_.rows.size() > shown)
        summary += QStringLiteral(" Die Vorschau zeigt die ersten %1 Zeilen.").arg(shown);
    // Any column may supply the name, and without one the button stays disabled whatever the plan
    // contains.
    const bool has_name = mapping().contains(Field::Name);
    if (!has_name)
        summary += QStringLiteral(" Bitte eine Spalte als „Name“ zuordnen.");
    summary_label->setText(summary);
    // The plan must also have something to write, so a file that would change nothing cannot be
    // imported.
    import_button->setEnabled(has_name && plan_.writes() > 0);
}

/*
 * Shows a price comparison as a sortable table with a summary line in a bottom dock, and writes
 * that table out as CSV. The constructor makes only the dock; label, table and button follow on
 * the first opening, comparison, message or export. Once the menu entry exists, opening and
 * closing run through its checked state into _set_open, which also remembers the height and
 * announces an opening. The rows live only in the table, so the export reads them back from its
 * cells.
 */
#include "ui/PriceChangesPane.h"

#include "common/AppError.h"
#include "common/Csv.h"
#include "ui/BottomDock.h"
#include "ui/Prompt.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order is the column order: show_comparison fills cells 0 to 5 to match, and the export uses
// the same list as its first row.
const QStringList kHeaders = {QStringLiteral("Artikel"),     QStringLiteral("Bezeichnung"),
                              QStringLiteral("alter Preis"), QStringLiteral("neuer Preis"),
                              QStringLiteral("Änderung %"),  QStringLiteral("Status")};

// Sorts by the number it carries, not its text; no number sorts first.
class NumberItem final : public QTableWidgetItem {
public:
    NumberItem(const QString& text, std::optional<double> value) : QTableWidgetItem(text)
    {
        // Without a value the role stays unset, and operator< recognises a missing number by that
        // invalid QVariant.
        if (value)
            setData(Qt::UserRole, *value);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    bool operator<(const QTableWidgetItem& other) const override
    {
        const QVariant a = data(Qt::UserRole), b = other.data(Qt::UserRole);
        // Two items without a number compare as equal, false both ways, which keeps the ordering
        // consistent for the sort. A missing value against 0.0 gives true, so it comes before
        // every real number.
        if (!a.isValid() || !b.isValid())
            return !a.isValid() && b.isValid();
        return a.toDouble() < b.toDouble();
    }
};

QString optional_price(const std::optional<double>& price)
{
    return price ? PriceChanges::price_text(*price) : QString();
}

} // namespace

PriceChangesPane::PriceChangesPane(QMainWindow* window,
                                   std::function<void(const std::exception&, const QString&)> report_error)
    : QObject(window), window_(window), report_error_(std::move(report_error))
{
    setObjectName(QStringLiteral("price_changes_pane"));
    // What it holds is made when it is first needed (_ensure_contents).
    dock = add_bottom_dock(window_, QStringLiteral("Preisänderungen"), QStringLiteral("price_changes_dock"), [this] {
        // Unchecking the entry emits toggled, which leads to _set_open(false); an entry already
        // unchecked emits nothing.
        if (action)
            action->setChecked(false);
    });
}

void PriceChangesPane::_ensure_contents()
{
    // The table stands for all the contents: they are made together, so repeated calls return
    // here.
    if (table)
        return;
    auto* body = new QWidget(dock);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout();
    summary = new QLabel(body);
    summary->setObjectName(QStringLiteral("price_changes_summary"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    export_button = new QPushButton(QStringLiteral("CSV exportieren…"), body);
    export_button->setObjectName(QStringLiteral("price_changes_export_button"));
    export_button->setEnabled(false);
    top->addWidget(summary, 1);
    top->addWidget(export_button);
    layout->addLayout(top);
    table = new QTableWidget(0, kHeaders.size(), body);
    table->setObjectName(QStringLiteral("price_changes"));
    table->setHorizontalHeaderLabels(kHeaders);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
    table->setSortingEnabled(true);
    layout->addWidget(table, 1);
    dock->setWidget(body);
    connect(export_button, &QPushButton::clicked, this, [this] { export_csv(); });
    summary->setText(QStringLiteral("Keine Preisliste gewählt."));
}

QAction* PriceChangesPane::add_menu_entry(QMenu* menu)
{
    action = new QAction(QStringLiteral("Preisänderungen"), menu);
    action->setObjectName(QStringLiteral("price_changes_action"));
    action->setCheckable(true);
    action->setChecked(false);
    menu->addAction(action);
    connect(action, &QAction::toggled, this, [this](bool on) { _set_open(on); });
    return action;
}

bool PriceChangesPane::is_open() const
{
    // Asks whether the dock itself was hidden, not whether it is on screen, so an open pane counts
    // as open even while the window is not shown.
    return !dock->isHidden();
}

void PriceChangesPane::open()
{
    // With an entry, the check mark and the dock change together. An entry that is already checked
    // emits no signal, so nothing happens then.
    if (action)
        action->setChecked(true);
    else
        _set_open(true);
}

void PriceChangesPane::_set_open(bool open)
{
    // Stops repeated requests, so opened() is emitted only when the pane goes from hidden to open.
    if (open == is_open())
        return;
    // Read before the dock is hidden, and only in a visible window, where the height comes from a
    // real layout.
    if (!open && dock->height() > 0 && window_->isVisible())
        height_ = dock->height();
    if (open)
        _ensure_contents();
    dock->setVisible(open);
    if (open) {
        // A height of 0 means none is known yet, and the layout chooses.
        if (height_ > 0)
            window_->resizeDocks({dock}, {height_}, Qt::Vertical);
        // Comes last, so that a receiver finds the contents made and the dock open.
        emit opened();
    }
}

void PriceChangesPane::show_comparison(const QString& heading, const PriceComparison& comparison)
{
    _ensure_contents();
    // With sorting on, setting a cell in the sort column could move its row at once, and the
    // remaining cells of that change would land in another row.
    table->setSortingEnabled(false);
    // Going through zero rows deletes the old items before the new ones are set.
    table->setRowCount(0);
    table->setRowCount(comparison.rows.size());
    for (int row = 0; row < comparison.rows.size(); ++row) {
        const PriceChange& change = comparison.rows.at(row);
        table->setItem(row, 0, new QTableWidgetItem(change.article));
        table->setItem(row, 1, new QTableWidgetItem(change.name));
        table->setItem(row, 2, new NumberItem(optional_price(change.old_price), change.old_price));
        table->setItem(row, 3, new NumberItem(optional_price(change.new_price), change.new_price));
        table->setItem(
            row, 4,
            new NumberItem(change.percent ? PriceChanges::percent_text(*change.percent) : QString(), change.percent));
        table->setItem(row, 5, new QTableWidgetItem(PriceChanges::status_text(change.status)));
    }
    // Sorts at once by the column and direction the header shows, so the user's chosen order
    // survives a new comparison.
    table->setSortingEnabled(true);
    table->resizeColumnsToContents();
    const QString none = QStringLiteral("–");
    summary->setText(QStringLiteral("%1: %2 Artikel verglichen, %3 geändert, %4 neu, %5 entfallen, %6 nicht lesbar. "
                                    "Median %7, gewichteter Durchschnitt %8.")
                         .arg(heading)
                         .arg(comparison.compared)
                         .arg(comparison.changed)
                         .arg(comparison.added)
                         .arg(comparison.dropped)
                         .arg(comparison.unreadable)
                         .arg(comparison.median ? PriceChanges::percent_text(*comparison.median) : none,
                              comparison.weighted ? PriceChanges::percent_text(*comparison.weighted) : none));
    export_button->setEnabled(comparison.rows.size() > 0);
}

void PriceChangesPane::show_message(const QString& text)
{
    _ensure_contents();
    table->setRowCount(0);
    summary->setText(text);
    export_button->setEnabled(false);
}

void PriceChangesPane::export_csv()
{
    // An export may come before the pane was ever opened; the table then exists with no rows, and
    // the file holds just the headers.
    _ensure_contents();
    const QString target = Prompt::save_file(window_, QStringLiteral("Preisänderungen exportieren"),
                                             QDir::current().filePath(QStringLiteral("Preisänderungen.csv")),
                                             QStringLiteral("CSV (*.csv)"));
    if (target.isEmpty())
        return;
    // Rows are read in the order the table has now, so the file follows the user's sorting.
    QVector<QStringList> rows{kHeaders};
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        // A cell without an item becomes an empty text, which keeps later cells in their columns.
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        rows << cells;
    }
    try {
        QSaveFile file(target);
        // The steps run in order and stop at the first failure. QSaveFile replaces the target only
        // in commit(), so a failed write leaves an existing file as it was. The throw ends in the
        // handler just below.
        if (!file.open(QIODevice::WriteOnly) || file.write(Csv::document(rows)) < 0 || !file.commit())
            throw AppError(file.errorString());
    } catch (const std::exception& e) {
        report_error_(e, QStringLiteral("Export fehlgeschlagen: "));
        return;
    }
    Prompt::information(window_, QStringLiteral("Erfolg"),
                        QStringLiteral("Preisänderungen exportiert: %1.").arg(QDir::toNativeSeparators(target)));
}

void PriceChangesPane::restore_sizes(const nlohmann::ordered_json& settings)
{
    const auto it = settings.find("price_changes_height");
    if (it == settings.end() || !it->is_number_integer())
        return;
    const auto stored = it->get<long long>();
    // Checked as long long before narrowing to int. A stored 39 or 100001 is ignored and height_
    // keeps its value; 40 is accepted.
    if (stored >= 40 && stored <= 100000)
        height_ = static_cast<int>(stored);
}

nlohmann::ordered_json PriceChangesPane::sizes()
{
    // A closed pane keeps the height noted when it was closed or restored.
    if (is_open() && window_->isVisible())
        height_ = dock->height();
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    // With no height known the object stays empty, so no 0 is stored.
    if (height_ > 0)
        kept["price_changes_height"] = height_;
    return kept;
}

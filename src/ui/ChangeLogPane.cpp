/*
 * Shows one supplier's change log in a bottom dock whose menu action holds the open state.
 * Toggling the action leads to _set_open, which makes the table on first use, applies the
 * remembered height and refreshes. The dock's own close button only unchecks the action and so
 * takes the same path. Choosing a supplier while the pane is closed just stores the id, which the
 * next opening reads.
 */
#include "ui/ChangeLogPane.h"

#include "services/ChangeLog.h"
#include "services/ChangeLogText.h"
#include "services/SupplierService.h"
#include "ui/BottomDock.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QTableWidget>

void fill_change_log_table(QTableWidget* table, const QVector<QStringList>& rows)
{
    const QStringList headers = rows.isEmpty() ? QStringList() : rows.first();
    table->setRowCount(0);
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    // Three lists give a header and two table rows; an empty `rows` would give -1, which qMax
    // turns into 0.
    table->setRowCount(qMax(0, rows.size() - 1));
    for (int row = 1; row < rows.size(); ++row)
        for (int column = 0; column < headers.size(); ++column) {
            // value() gives an empty text where a row is shorter than the headers, while at()
            // would be out of range.
            const QString text = rows.at(row).value(column);
            auto* item = new QTableWidgetItem(text);
            item->setToolTip(text);
            table->setItem(row - 1, column, item);
        }
}

ChangeLogPane::ChangeLogPane(QMainWindow* window, Source source)
    : QObject(window), window_(window), source_(std::move(source))
{
    setObjectName(QStringLiteral("change_log_pane"));
    // Its table is made when it first opens (_ensure_table).
    dock_ = add_bottom_dock(window_, QStringLiteral("Änderungsverlauf"), QStringLiteral("change_log_dock"), [this] {
        // Null until add_menu_entry has run.
        if (action_)
            action_->setChecked(false);
    });
}

void ChangeLogPane::_ensure_table()
{
    if (table_)
        return;
    table_ = new QTableWidget(0, 0, dock_);
    table_->setObjectName(QStringLiteral("change_log"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    fill_change_log_table(table_, {ChangeLogText::headers(false)});
    dock_->setWidget(table_);
}

QAction* ChangeLogPane::add_menu_entry(QMenu* menu)
{
    action_ = new QAction(QStringLiteral("Änderungsverlauf"), menu);
    action_->setObjectName(QStringLiteral("change_log_action"));
    action_->setCheckable(true);
    action_->setChecked(false);
    menu->addAction(action_);
    connect(action_, &QAction::toggled, this, [this](bool on) { _set_open(on); });
    return action_;
}

bool ChangeLogPane::is_open() const
{
    // isHidden() reads the dock's own flag, so an opened pane counts as open even while the main
    // window is not shown yet; isVisible() would say no.
    return !dock_->isHidden();
}

void ChangeLogPane::_set_open(bool open)
{
    if (open == is_open())
        return;
    // Must come before setVisible(false): the height is taken while the dock is still laid out in
    // a visible window.
    if (!open && dock_->height() > 0 && window_->isVisible())
        height_ = dock_->height();
    if (open)
        _ensure_table();
    dock_->setVisible(open);
    if (open) {
        if (height_ > 0)
            window_->resizeDocks({dock_}, {height_}, Qt::Vertical);
        refresh();
    }
}

void ChangeLogPane::restore_sizes(const nlohmann::ordered_json& settings)
{
    const auto it = settings.find("change_log_height");
    if (it == settings.end() || !it->is_number_integer())
        return;
    const auto stored = it->get<long long>();
    // Anything outside 40 to 100000 leaves height_ as it was: a stored 20 is ignored, 250 is used.
    // The check on the wide type also keeps the cast to int from overflowing.
    if (stored >= 40 && stored <= 100000)
        height_ = static_cast<int>(stored);
}

nlohmann::ordered_json ChangeLogPane::sizes()
{
    if (is_open() && window_->isVisible())
        height_ = dock_->height();
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    if (height_ > 0)
        kept["change_log_height"] = height_;
    return kept;
}

void ChangeLogPane::show_supplier(std::optional<qint64> supplier_id)
{
    supplier_id_ = supplier_id;
    if (is_open())
        refresh();
}

void ChangeLogPane::refresh()
{
    _ensure_table();
    QVector<QStringList> rows{ChangeLogText::headers(false)};
    if (supplier_id_) {
        try {
            ChangeLog log(source_.service());
            for (const ChangeLogEntry& entry : log.supplier_entries(*supplier_id_))
                rows << ChangeLogText::row(entry, false);
        } catch (const std::exception& e) {
            // Replaces the earlier supplier's rows before the error is reported, so they cannot
            // pass for the present one's.
            fill_change_log_table(table_, rows);
            source_.report_error(e, QStringLiteral("Änderungsverlauf: "));
            return;
        }
    }
    fill_change_log_table(table_, rows);
}

// Price changes: a price list against the one current before it, in the
// pane "Preisänderungen", and the columns asked where headers do not say.
#include "ui/MainWindow.h"

#include "common/DateFormat.h"
#include "services/PriceChanges.h"
#include "ui/CurrentFileRows.h"
#include "ui/PriceChangesPane.h"
#include "ui/Prompt.h"
#include "ui/dialogs/PriceColumnsDialog.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Lists larger than this together are read on a worker thread.
constexpr qint64 kLargeBytes = 256 * 1024;

// Builds the settings key under which a list's columns are kept, such as
// "7|preisliste_einkauf|Standard". Lists that share supplier, type and label share one entry; a
// changed format would orphan the entries already saved.
std::string columns_key(const FileRecord& file)
{
    return QStringLiteral("%1|%2|%3")
        .arg(file.integer(QStringLiteral("supplier_id")).value_or(0))
        .arg(file.text_or_empty(QStringLiteral("typ")), file.text_or_empty(QStringLiteral("label")))
        .toStdString();
}

// The date is formatted apart from the name and appended, so a "%1" inside a file name stays as it
// is.
QString list_name(const FileRecord& file)
{
    const QString valid = file.text_or_empty(QStringLiteral("gueltig_ab"));
    const QString name = QStringLiteral("„%1“").arg(file.text_or_empty(QStringLiteral("filename")));
    return valid.isEmpty() ? name : name + QStringLiteral(" (gültig ab %1)").arg(format_date(valid));
}

} // namespace

// Opening the pane and changing the selection in either view all end in show_price_changes(),
// which works out the list anew each time.
void MainWindow::_build_price_changes_actions(QMenu* menu)
{
    price_changes_pane = new PriceChangesPane(
        this, [this](const std::exception& error, const QString& prefix) { _report_error(error, prefix); });
    price_changes_action = price_changes_pane->add_menu_entry(menu);
    connect(price_changes_pane, &PriceChangesPane::opened, this, [this] { show_price_changes(); });
    // A closed pane does no work here, so merely clicking through documents reads no price lists.
    connect(current_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (price_changes_pane->is_open())
            show_price_changes();
    });
    connect(history_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (price_changes_pane->is_open())
            show_price_changes();
    });
}

// The history selection wins while the tree has the focus, then the selected row of the current
// table, then the history selection without focus. The record may be of any type; the caller
// checks that it is a price list.
std::optional<FileRecord> MainWindow::_selected_price_list()
{
    std::optional<qint64> id;
    const QList<QTreeWidgetItem*> history = history_tree->selectedItems();
    if (history_tree->hasFocus() && !history.isEmpty()) {
        id = history.first()->data(1, Qt::UserRole).toLongLong();
    } else if (current_table->currentRow() >= 0 && !current_table->selectedItems().isEmpty()) {
        // A current row can exist without being selected, and a cell can have no item, so both are
        // checked before the id is read.
        if (const QTableWidgetItem* first = current_table->item(current_table->currentRow(), 0))
            id = first->data(current_rows::kIdRole).toLongLong();
    } else if (!history.isEmpty()) {
        id = history.first()->data(1, Qt::UserRole).toLongLong();
    }
    if (!id || !current_supplier_id)
        return std::nullopt;
    // The id is looked up again among the supplier's files, so one left in a view after a deletion
    // or a change of supplier yields nothing.
    for (const FileRecord& file : service->all_files(*current_supplier_id))
        if (file.id() == *id)
            return file;
    return std::nullopt;
}

void MainWindow::show_price_changes()
{
    try {
        std::optional<FileRecord> file = _selected_price_list();
        const std::optional<FileRecord> shown = price_changes_pane->shown_file;
        // The fallback applies only while the same supplier is shown; otherwise the pane would go
        // on showing another supplier's list.
        if (!file && shown && current_supplier_id &&
            shown->integer(QStringLiteral("supplier_id")).value_or(0) == *current_supplier_id) {
            // Nothing selected after the views were filled again (a deletion,
            // an upload): the label's list current now.
            for (const FileRecord& current :
                 SupplierService::current_files_by_label(service->all_files(*current_supplier_id)))
                if (current.text_or_empty(QStringLiteral("typ")) == shown->text_or_empty(QStringLiteral("typ")) &&
                    current.text_or_empty(QStringLiteral("label")) == shown->text_or_empty(QStringLiteral("label")))
                    file = current;
        }
        if (!file || !PriceChanges::is_price_list(*file)) {
            // Forgetting the shown list keeps a later empty selection from bringing it back
            // through the fallback above.
            price_changes_pane->shown_file.reset();
            price_changes_pane->show_message(QStringLiteral("Keine Preisliste gewählt."));
            return;
        }
        _show_price_comparison(*file, true);
    } catch (const std::exception& e) {
        // The pane is emptied first, so that an older comparison does not stand there as the
        // result of the failed one.
        price_changes_pane->show_message(QString());
        _report_error(e, QStringLiteral("Preisänderungen: "));
    }
}

// Reads the entry written by _remember_price_columns(). Each level is checked for its type, and an
// entry of the wrong shape counts as not remembered.
std::optional<PriceColumns> MainWindow::_remembered_price_columns(const FileRecord& file) const
{
    const auto all = settings.find("price_list_columns");
    if (all == settings.end() || !all->is_object())
        return std::nullopt;
    const auto entry = all->find(columns_key(file));
    if (entry == all->end() || !entry->is_object())
        return std::nullopt;
    // Clamped as long long before narrowing to int: 5000000000 becomes 100000 and -7 becomes -1. A
    // text or a fraction such as 2.5 gives the fallback.
    const auto number = [&](const char* key, int fallback) {
        const auto it = entry->find(key);
        return it != entry->end() && it->is_number_integer()
                   ? int(std::clamp<long long>(it->get<long long>(), -1, 100000))
                   : fallback;
    };
    PriceColumns c;
    c.header_row = number("header_row", -1);
    c.article = number("article", -1);
    c.name = number("name", -1);
    c.price = number("price", -1);
    c.unit = number("unit", -1);
    c.per = number("per", -1);
    // Zero, negative or non-numeric values are passed over, leaving the default of PriceColumns.
    const auto fixed = entry->find("per_fixed");
    if (fixed != entry->end() && fixed->is_number() && fixed->get<double>() > 0)
        c.per_fixed = fixed->get<double>();
    // Unusable columns are dropped here, so the caller goes on to the guess or the dialog instead
    // of applying them.
    if (!c.usable())
        return std::nullopt;
    return c;
}

void MainWindow::_remember_price_columns(const FileRecord& file, const PriceColumns& c)
{
    if (!settings.is_object())
        settings = Settings::object();
    // A reference into settings: what is written through it is what _save_settings() then finds
    // there. An earlier entry with the same key is replaced.
    Settings& all = settings["price_list_columns"];
    if (!all.is_object())
        all = Settings::object();
    all[columns_key(file)] = {{"header_row", c.header_row}, {"article", c.article}, {"name", c.name},
                              {"price", c.price},           {"unit", c.unit},       {"per", c.per},
                              {"per_fixed", c.per_fixed}};
    _save_settings();
}

// Returns true when the source can be compared. Remembered columns come before the guess, even a
// sure one; the dialog is the last resort and opens only if ask is set.
bool MainWindow::_settle_price_columns(PriceSource& source, bool ask)
{
    // Without a table there are no columns to settle, and the list is used as it was loaded.
    if (!source.table)
        return true;
    if (const std::optional<PriceColumns> remembered = _remembered_price_columns(source.file)) {
        PriceChanges::apply_columns(source, *remembered);
        return true;
    }
    if (!source.guess.unsure)
        return true;
    // A file of single cells is no table to ask about (a text saved as .csv or .txt).
    const bool table_like =
        std::any_of(source.rows.begin(), source.rows.end(), [](const QStringList& row) { return row.size() >= 2; });
    if (!ask || !table_like)
        return false;
    QString supplier;
    const qint64 supplier_id = source.file.integer(QStringLiteral("supplier_id")).value_or(0);
    // The supplier's name is taken from the visible list by id; it stays empty when no entry
    // matches.
    for (int row = 0; row < supplier_list->count(); ++row)
        if (supplier_list->item(row)->data(Qt::UserRole).toLongLong() == supplier_id)
            supplier = supplier_list->item(row)->text();
    PriceColumnsDialog dialog(this, supplier, source.file.text_or_empty(QStringLiteral("label")), source.rows,
                              source.guess);
    // A cancelled dialog stores nothing, so the next attempt asks again.
    if (Prompt::exec(dialog) != QDialog::Accepted)
        return false;
    _remember_price_columns(source.file, dialog.columns());
    PriceChanges::apply_columns(source, dialog.columns());
    return true;
}

// Compares the file with its predecessor and returns true only if a comparison was shown;
// otherwise the pane holds a message saying why. has_changes is written only on true, so callers
// must initialise it. Errors from loading or comparing are left to the caller to catch.
bool MainWindow::_show_price_comparison(const FileRecord& file, bool ask, bool* has_changes)
{
    // Set before anything can fail, so show_price_changes() can come back to this supplier, type
    // and label even when no comparison was reached.
    price_changes_pane->shown_file = file;
    const qint64 supplier_id = file.integer(QStringLiteral("supplier_id")).value_or(0);
    const std::optional<FileRecord> before = PriceChanges::predecessor(service->all_files(supplier_id), file);
    if (!before) {
        price_changes_pane->show_message(
            QStringLiteral("%1: keine frühere Preisliste mit diesem Label.").arg(list_name(file)));
        return false;
    }
    PriceSource now;
    PriceSource then;
    PriceComparison comparison;
    // A missing size counts as 0. Lists of 200 KB and 100 KB give 307200 bytes, above the limit of
    // 262144; a sum of exactly 262144 still runs directly.
    const bool large = file.integer(QStringLiteral("size_bytes")).value_or(0) +
                           before->integer(QStringLiteral("size_bytes")).value_or(0) >
                       kLargeBytes;
    // The work fills local variables by reference and they are used right after the call, so run()
    // must not return before the work has finished.
    const auto run = [&](const QString& label, const std::function<void()>& work) {
        if (large)
            Prompt::progress(this, QStringLiteral("Preisänderungen"), label, [&](const Progress&) { work(); });
        else
            work();
    };
    SupplierService& files = *service;
    // Only reading happens in here; settling the columns may open a dialog and therefore stays
    // outside, on the calling thread.
    run(QStringLiteral("Die Preislisten werden gelesen…"), [&] {
        now = PriceChanges::load(files, file);
        then = PriceChanges::load(files, *before);
    });
    // One answer serves both: they share supplier, type and label.
    if (!_settle_price_columns(now, ask) || !_settle_price_columns(then, ask)) {
        price_changes_pane->show_message(
            QStringLiteral("%1: die Spalten für Artikelnummer und Preis sind nicht bekannt.").arg(list_name(file)));
        return false;
    }
    // The earlier list goes first, the newer second; swapping them would turn the direction of the
    // comparison round.
    run(QStringLiteral("Die Preislisten werden verglichen…"),
        [&] { comparison = PriceChanges::compare(then.list, now.list); });
    QString heading = list_name(file) + QStringLiteral(" gegen ") + list_name(*before);
    // Gaps in either list are named in the heading, for example " [preise.csv: 3 Zeilen nicht
    // lesbar]", so that the comparison is not taken for complete.
    for (const PriceSource* source : {&now, &then}) {
        if (!source->list.skipped.isEmpty())
            heading += QStringLiteral(" [%1: %2]")
                           .arg(source->file.text_or_empty(QStringLiteral("filename")), source->list.skipped);
        if (source->list.unreadable_lines > 0)
            heading += QStringLiteral(" [%1: %2 Zeilen nicht lesbar]")
                           .arg(source->file.text_or_empty(QStringLiteral("filename")))
                           .arg(source->list.unreadable_lines);
    }
    price_changes_pane->show_comparison(heading, comparison);
    if (has_changes)
        *has_changes = comparison.has_changes();
    return true;
}

// Runs the comparison after an upload and opens the pane only if prices differ. Errors are
// reported here and do not reach the caller.
void MainWindow::_price_changes_after_upload(qint64 supplier_id, const QString& typ, const QString& label,
                                             const QVector<FileRecord>& uploaded)
{
    if (typ != QLatin1String("preisliste_einkauf") && typ != QLatin1String("preisliste_verkauf"))
        return;
    try {
        std::optional<FileRecord> current;
        for (const FileRecord& file : SupplierService::current_files_by_label(service->all_files(supplier_id)))
            if (file.text_or_empty(QStringLiteral("typ")) == typ &&
                file.text_or_empty(QStringLiteral("label")) == label)
                current = file;
        if (!current)
            return;
        // An upload that did not become the label's current list, because another one still is,
        // leaves the pane untouched.
        const bool new_current = std::any_of(uploaded.begin(), uploaded.end(),
                                             [&](const FileRecord& file) { return file.id() == current->id(); });
        if (!new_current)
            return;
        // Shown in the pane only: its own "opened" would fill it for the selection.
        const QSignalBlocker quiet(price_changes_pane);
        // Stays false unless a comparison was shown, so a missing predecessor or unknown columns
        // never open the pane.
        bool changes = false;
        const bool was_open = price_changes_pane->is_open();
        if (!_show_price_comparison(*current, true, &changes) && !was_open)
            return;
        if (changes)
            price_changes_pane->open();
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Preisänderungen: "));
    }
}

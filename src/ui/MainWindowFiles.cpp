// Current files per type and label, and the whole history of a supplier's documents.
#include "ui/MainWindow.h"

#include "ui/CurrentFileRows.h"
#include "ui/EventWatch.h"

#include "common/DateFormat.h"
#include "common/DocumentTypes.h"
#include "common/SaveConflict.h"
#include "services/Expiry.h"
#include "ui/Prompt.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// The record a row's buttons stand for.
const char* const kPathProperty = "record_path";
// The click handlers read these properties when the button is pressed, not when it is made. That
// is why a button kept from an earlier fill acts on the record it was last given.
const char* const kIdProperty = "record_id";

// Anything that cannot be read as a date counts as no date.
std::optional<QDate> validity_date(const std::optional<QString>& text)
{
    return text ? parse_date(*text) : std::nullopt;
}

bool file_exists(const std::optional<QString>& path)
{
    // A null or empty path counts as missing. True also guarantees that the optional holds a
    // value, which open_pricelist relies on when it dereferences the path afterwards.
    return path && !path->isEmpty() && QFileInfo::exists(*path);
}

void open_local(const QString& path)
{
    // A file URL needs a full path, so a relative one is first resolved against the working
    // directory.
    Prompt::open_url(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

// The views show "Gültig bis" only where a document of the supplier has an
// end: without one they keep their usual columns.
bool any_end(const QVector<FileRecord>& records)
{
    // An end made only of spaces counts as none, and the first real one settles the answer.
    const RecordColumn end(QStringLiteral("gueltig_bis"));
    for (const FileRecord& r : records)
        if (!end.text_or_empty(r).trimmed().isEmpty())
            return true;
    return false;
}

// Red once passed, orange within the warning days; the tool tip says which.
struct EndMark {
    // An invalid variant means no mark, and users of the struct test isValid() before they colour
    // anything. Otherwise it holds a QBrush, which is what Qt::ForegroundRole expects, so
    // HistoryItem can hand it on unchanged.
    QVariant colour;
    QString tip;
};

// today is read once per view: each reading of the clock asks the system for the time zone.
EndMark end_mark(const FileRecord& record, int days, const QDate& today)
{
    const Expiry::State state = Expiry::state_of(record, today, days);
    if (state == Expiry::State::None)
        return {};
    const QDate end = QDate::fromString(record.text_or_empty(QStringLiteral("gueltig_bis")).trimmed(),
                                        QStringLiteral("yyyy-MM-dd"));
    const QColor colour = state == Expiry::State::Expired ? QColor(0xd3, 0x2f, 0x2f) : QColor(0xef, 0x6c, 0x00);
    // The day count is signed: with today at 4 March and an end of 1 March, status_text gets -3;
    // with an end of 10 March it gets 6.
    return {QBrush(colour), QStringLiteral("Gültig bis %1: %2")
                                .arg(end.toString(QStringLiteral("dd.MM.yyyy")),
                                     Expiry::status_text(int(today.daysTo(end))))};
}

// A history entry that reads its texts from its record when asked: a history
// of thousands of entries is filled at every render, but only the few rows on
// screen are ever shown. Texts and item data are those the entry would carry.
class HistoryItem final : public QTreeWidgetItem {
public:
    // Each item holds a share of the one record vector, so the records live until the last item is
    // gone. The index is the position in that vector, not the row in the tree, which _fill_history
    // sorts differently.
    HistoryItem(std::shared_ptr<const QVector<FileRecord>> records, int index, EndMark mark)
        : records_(std::move(records)), index_(index), mark_(std::move(mark))
    {
    }

    // Answers are computed on every request and nothing is stored in the base item, so a setText
    // on the first six columns would not show. The mark ignores the column and therefore covers
    // the whole row. Roles not handled here fall through to the base class.
    QVariant data(int column, int role) const override
    {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < 6)
            return display_text(column);
        if (role == Qt::ForegroundRole && mark_.colour.isValid())
            return mark_.colour;
        if (role == Qt::ToolTipRole && !mark_.tip.isEmpty())
            return mark_.tip;
        // The path hangs on column 0 and the id on column 1. _open_history_item and
        // delete_history_selection ask for exactly these columns, so the three places must change
        // together.
        if (role == Qt::UserRole && (column == 0 || column == 1)) {
            return record().value(column == 0 ? QStringLiteral("path") : QStringLiteral("id"));
        }
        return QTreeWidgetItem::data(column, role);
    }

private:
    const FileRecord& record() const { return records_->at(index_); }

    // The case numbers follow the header labels set in _build_file_views_into; case 5 is the extra
    // column that _fill_history adds when a document has an end.
    QString display_text(int column) const
    {
        const FileRecord& r = record();
        switch (column) {
        case 0:
            return MainWindow::_display_typ(r.text_or_empty(QStringLiteral("typ")));
        case 1:
            return r.text_or_empty(QStringLiteral("filename"));
        case 2:
            return r.text_or_empty(QStringLiteral("label"));
        case 3:
            return MainWindow::_format_date(r.text(QStringLiteral("gueltig_ab")));
        case 4:
            return MainWindow::_format_date(r.text(QStringLiteral("hochgeladen_am")));
        case 5:
            return MainWindow::_format_date(r.text(QStringLiteral("gueltig_bis")));
        default:
            return QString();
        }
    }

    std::shared_ptr<const QVector<FileRecord>> records_;
    int index_;
    // Worked out once at fill time with that day's date. It does not age by itself: a new day or
    // other warning days show only after the tree is filled again.
    EndMark mark_;
};

} // namespace

// Both layouts must already sit on a widget, because the new controls take their parent from it.
// The tables are created empty here; the fill methods supply rows and the optional end column.
void MainWindow::_build_file_views_into(QVBoxLayout* current_content, QVBoxLayout* history_content)
{
    QWidget* current_parent = current_content->parentWidget();
    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(new QLabel(QStringLiteral("Typ-Filter:"), current_parent));
    current_filter = new QComboBox(current_parent);
    current_filter->setObjectName(QStringLiteral("current_filter"));
    // The invalid variant is the sign for no filter that _fill_current_files checks; the other
    // entries carry the type's key.
    current_filter->addItem(QStringLiteral("Alle"), QVariant());
    for (const DocumentType& type : document_types())
        current_filter->addItem(type.display_name, type.key);
    current_filter->setCurrentIndex(0);
    filter_row->addWidget(current_filter);
    auto* filter_btn = new QPushButton(QStringLiteral("Filtern"), current_parent);
    filter_btn->setObjectName(QStringLiteral("filter_btn"));
    filter_btn->setMinimumHeight(28);
    // Changing the box alone does not refill the table. The choice is read on this click, and also
    // by any other fill that happens in the meantime.
    connect(filter_btn, &QPushButton::clicked, this, [this] { apply_current_filter(); });
    filter_row->addWidget(filter_btn);
    filter_row->addStretch();
    current_content->addLayout(filter_row);

    // Columns 5 and 6 hold buttons instead of text and are addressed by number in the row button
    // methods. Moving a column means changing those numbers as well.
    current_table = new QTableWidget(0, 7, current_parent);
    current_table->setObjectName(QStringLiteral("current_table"));
    current_table->setHorizontalHeaderLabels({QStringLiteral("Typ"), QStringLiteral("Label"), QStringLiteral("Datei"),
                                              QStringLiteral("Gültig ab"), QStringLiteral("Hochgeladen"),
                                              QStringLiteral("Öffnen"), QStringLiteral("Löschen")});
    QHeaderView* header = current_table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The call for the whole header comes first, since it would overwrite the modes set for single
    // columns.
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    current_table->setColumnWidth(0, 90);
    current_table->setColumnWidth(1, 140);
    current_table->setColumnWidth(5, 110);
    current_table->setColumnWidth(6, 110);
    current_table->verticalHeader()->hide();
    connect(current_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _row_buttons_in_view(); });
    // A taller window uncovers rows without necessarily moving the scroll bar, so the scroll
    // signal alone would leave them without buttons.
    current_table->viewport()->installEventFilter(
        new EventWatch(current_table->viewport(), QEvent::Resize, [this] { _row_buttons_in_view(); }));
    current_content->addWidget(current_table);

    QWidget* history_parent = history_content->parentWidget();
    history_tree = new QTreeWidget(history_parent);
    history_tree->setObjectName(QStringLiteral("history_tree"));
    history_tree->setColumnCount(5);
    history_tree->setHeaderLabels({QStringLiteral("Typ"), QStringLiteral("Datei"), QStringLiteral("Flag"),
                                   QStringLiteral("Gültig ab"), QStringLiteral("Hochgeladen")});
    history_tree->setRootIsDecorated(false);
    // The view measures one row and applies its height to all of them, so it need not ask every
    // HistoryItem for its texts just to lay out the tree.
    history_tree->setUniformRowHeights(true);
    // The order comes from _fill_history. Sorting by the displayed text would compare formatted
    // dates as strings.
    history_tree->setSortingEnabled(false);
    connect(history_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { _open_history_item(item); });
    history_content->addWidget(history_tree);
    history_delete_btn = new QPushButton(QStringLiteral("Auswahl Löschen"), history_parent);
    history_delete_btn->setObjectName(QStringLiteral("history_delete_btn"));
    history_delete_btn->setMinimumHeight(30);
    connect(history_delete_btn, &QPushButton::clicked, this, [this] { delete_history_selection(); });
    history_content->addWidget(history_delete_btn);
}

void MainWindow::populate_current_files(qint64 supplier_id)
{
    SupplierDetail detail;
    service->files_of(supplier_id, detail);
    _fill_current_files(detail.current_files);
}

// Rows are grouped in the order of document_types() and keep the order of the given records within
// a type. A record whose type is not in that list gets no row. Existing rows and their buttons are
// reused, and column sizing is suspended until all cells are written.
void MainWindow::_fill_current_files(const QVector<FileRecord>& current)
{
    const QVariant filter = current_filter->currentData();
    QVector<FileRecord> rows;
    for (const DocumentType& type : document_types()) {
        const QString& typ = type.key;
        if (filter.isValid() && !filter.isNull() && filter.toString() != typ)
            continue;
        for (const FileRecord& record : current)
            if (record.text_or_empty(QStringLiteral("typ")) == typ)
                rows << record;
    }

    // Sizing the columns once, not after every cell.
    QHeaderView* header = current_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Judged on the filtered rows, so the end column can vanish when the filter leaves only types
    // without an end.
    const bool with_end = any_end(rows);
    current_table->setColumnCount(with_end ? 8 : 7);
    if (with_end)
        current_table->setHorizontalHeaderItem(7, new QTableWidgetItem(QStringLiteral("Gültig bis")));
    const int days = ExpirySettings::from_settings(settings).days;
    const QDate today = QDate::currentDate();
    // Surplus rows go together with their buttons, remaining rows keep theirs, and added rows
    // start without items or buttons.
    current_table->setRowCount(rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        const FileRecord& record = rows.at(row);
        const QStringList cells = {_display_typ(record.text_or_empty(QStringLiteral("typ"))),
                                   record.text_or_empty(QStringLiteral("label")),
                                   record.text_or_empty(QStringLiteral("filename")),
                                   _format_date(record.text(QStringLiteral("gueltig_ab"))),
                                   _format_date(record.text(QStringLiteral("hochgeladen_am")))};
        const EndMark mark = end_mark(record, days, today);
        const auto put = [&](int col, const QString& text) {
            // A fresh item per cell replaces and deletes the old one, so no colour or tool tip
            // from the previous record stays behind.
            auto* item = new QTableWidgetItem(text);
            if (mark.colour.isValid()) {
                item->setForeground(mark.colour.value<QBrush>());
                item->setToolTip(mark.tip);
            }
            current_table->setItem(row, col, item);
        };
        for (int col = 0; col < cells.size(); ++col)
            put(col, cells.at(col));
        if (with_end)
            put(7, _format_date(record.text(QStringLiteral("gueltig_bis"))));
        // The first cell carries the id and path for the whole row. They must be set before
        // _row_buttons runs, because it copies them from here onto the buttons.
        QTableWidgetItem* first = current_table->item(row, 0);
        first->setData(current_rows::kIdRole, record.id());
        first->setData(current_rows::kPathRole, record.value(QStringLiteral("path")));
        // A row that kept its buttons from an earlier fill gets this record.
        if (current_table->cellWidget(row, 5) || current_table->cellWidget(row, 6))
            _row_buttons(row);
    }
    _row_buttons_in_view();
    // The modes return only after every cell and button is in place, so the contents are measured
    // in their final state.
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    if (with_end)
        header->setSectionResizeMode(7, QHeaderView::ResizeToContents);
}

void MainWindow::_row_buttons(int row)
{
    // A row just added by setRowCount has no items until the fill reaches it. A scroll or resize
    // in between skips it, and the call at the end of the fill catches up.
    const QTableWidgetItem* first = current_table->item(row, 0);
    if (!first)
        return;
    _row_button(row, 5, QStringLiteral("Öffnen"))->setProperty(kPathProperty, first->data(current_rows::kPathRole));
    _row_button(row, 6, QStringLiteral("Löschen"))->setProperty(kIdProperty, first->data(current_rows::kIdRole));
}

void MainWindow::_row_buttons_in_view()
{
    // Each styled button costs; a busy supplier has hundreds of rows, of
    // which a few fit the view. Rows further down get theirs when they come
    // into view (a scroll, a larger window).
    constexpr int kAhead = 30;
    const int rows = current_table->rowCount();
    if (rows == 0)
        return;
    // rowAt gives -1 where no row lies. At the top that becomes row 0; at the bottom it means the
    // rows end above the edge, so the last row is taken. With 500 rows and 100 to 119 in view,
    // rows 70 to 149 get buttons; with 8 rows all in view, rows 0 to 7 do.
    const int top = std::max(current_table->rowAt(0), 0);
    const int bottom_in_view = current_table->rowAt(std::max(current_table->viewport()->height() - 1, 0));
    const int bottom = std::min(rows - 1, (bottom_in_view < 0 ? rows - 1 : bottom_in_view) + kAhead);
    for (int row = std::max(top - kAhead, 0); row <= bottom; ++row)
        if (!current_table->cellWidget(row, 5) || !current_table->cellWidget(row, 6))
            _row_buttons(row);
}

QPushButton* MainWindow::_row_button(int row, int column, const QString& text)
{
    // A row that had buttons keeps them and only their record changes:
    // creating and styling hundreds of buttons at every render is slow.
    if (auto* existing = qobject_cast<QPushButton*>(current_table->cellWidget(row, column)))
        return existing;
    auto* button = new QPushButton(text);
    button->setMinimumHeight(26);
    button->setMinimumWidth(90);
    if (column == 5)
        connect(button, &QPushButton::clicked, this, [this, button] {
            // A null path is passed on as no path, so open_pricelist answers with its box about
            // the missing file.
            const QVariant path = button->property(kPathProperty);
            open_pricelist(path.isNull() ? std::nullopt : std::optional<QString>(path.toString()));
        });
    else
        connect(button, &QPushButton::clicked, this,
                [this, button] { delete_file(button->property(kIdProperty).toLongLong()); });
    // The button was made without a parent; the table takes ownership here and deletes it with its
    // row.
    current_table->setCellWidget(row, column, button);
    return button;
}

void MainWindow::apply_current_filter()
{
    // Reads the files from the service again instead of hiding rows. Without a chosen supplier the
    // id passed is 0.
    populate_current_files(current_supplier_id.value_or(0));
}

void MainWindow::open_pricelist(const std::optional<QString>& stored_path)
{
    // A null or empty path skips the service and ends in the same box as a file that has vanished.
    // Otherwise local_document supplies the path to open, and an exception from it is reported and
    // ends the attempt.
    std::optional<QString> path = stored_path;
    if (path && !path->isEmpty()) {
        try {
            path = service->local_document(*path);
        } catch (const std::exception& e) {
            _report_error(e, QString());
            return;
        }
    }
    if (!file_exists(path)) {
        Prompt::warning(this, QStringLiteral("Nicht gefunden"), QStringLiteral("Datei nicht mehr vorhanden."));
        return;
    }
    open_local(*path);
}

void MainWindow::delete_file(std::optional<qint64> file_id)
{
    if (!file_id)
        return;
    if (!Prompt::question(this, QStringLiteral("Löschen"), QStringLiteral("Datei wirklich löschen?")))
        return;
    try {
        // The inner try keeps a conflict from skipping the render below, so the views are
        // refreshed after a refusal too. Any other error, including one from the render, goes to
        // the outer catch.
        try {
            service->delete_file(*file_id);
        } catch (const SaveConflict& conflict) {
            // Nothing was deleted: the box says why, the views show what is stored now.
            Prompt::warning(this, QStringLiteral("Gleichzeitige Änderung"), conflict.message());
        }
        render_details(current_supplier_id.value_or(0));
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Konnte nicht löschen: "), RefusedAction::Delete);
    }
    _document_index_changed();
}

void MainWindow::populate_history(qint64 supplier_id)
{
    // Files, current files and generation come from one read, so the marks and the remembered
    // generation belong to the same records.
    SupplierDetail detail;
    service->files_of(supplier_id, detail);
    _fill_history(detail.files, detail.current_files, detail.files_generation);
}

// The records are taken by value so that they can be moved into the vector the items share,
// without a second copy.
void MainWindow::_fill_history(QVector<FileRecord> records, const QVector<FileRecord>& current, quint64 generation)
{
    history_tree->clear();
    const bool with_end = any_end(records);
    history_tree->setColumnCount(with_end ? 6 : 5);
    if (with_end)
        history_tree->headerItem()->setText(5, QStringLiteral("Gültig bis"));
    // Only the current document of a type and label is marked: a replaced one no longer counts.
    const int days = ExpirySettings::from_settings(settings).days;
    const QDate today = QDate::currentDate();
    const RecordColumn id_col(QStringLiteral("id")), label_col(QStringLiteral("label")),
        valid_col(QStringLiteral("gueltig_ab"));
    QSet<qint64> current_ids;
    for (const FileRecord& r : current)
        current_ids.insert(id_col.value(r).toLongLong());
    // Newest validity date first; equal dates keep the latest-upload-first order,
    // entries without a readable date go last. Dates are read once per record.
    QVector<QPair<QDate, int>> order;
    order.reserve(records.size());
    for (int i = 0; i < records.size(); ++i)
        order.append({validity_date(valid_col.text(records.at(i))).value_or(QDate()), i});
    // Two unreadable dates compare as equal, which keeps the ordering consistent and leaves them
    // in their given order. Records dated 2024-05-01, none, 2025-01-10 and 2024-05-01 at positions
    // 0 to 3 come out as 2, 0, 3, 1.
    std::stable_sort(order.begin(), order.end(), [](const QPair<QDate, int>& a, const QPair<QDate, int>& b) {
        if (a.first.isValid() && b.first.isValid())
            return a.first > b.first;
        return a.first.isValid() && !b.first.isValid();
    });
    // From here on records is emptied and only shared may be read. The indices in order stay
    // valid, since the move keeps the positions.
    const auto shared = std::make_shared<const QVector<FileRecord>>(std::move(records));
    QList<QTreeWidgetItem*> items;
    items.reserve(shared->size());
    for (const auto& entry : qAsConst(order)) {
        const FileRecord& r = shared->at(entry.second);
        // A record without a label is marked whether or not it is current. A labelled one needs
        // its id in current_ids, so an expired, replaced version stays uncoloured.
        const bool counts = current_ids.contains(id_col.value(r).toLongLong()) || label_col.text_or_empty(r).isEmpty();
        items << new HistoryItem(shared, entry.second, counts ? end_mark(r, days, today) : EndMark{});
    }
    // One insertion for all items, so the view is notified once; the tree owns them afterwards and
    // deletes them at the next clear().
    history_tree->addTopLevelItems(items);
    // Notes which records, warning days and day this content was built from, the values its rows
    // and marks depend on.
    history_shown = {generation, days, today.toJulianDay()};
}

void MainWindow::_open_history_item(QTreeWidgetItem* item)
{
    if (!item)
        return;
    QVariant path = item->data(0, Qt::UserRole);
    if (path.isNull() || path.toString().isEmpty())
        return;
    try {
        path = service->local_document(path.toString());
    } catch (const std::exception& e) {
        _report_error(e, QString());
        return;
    }
    if (!QFileInfo::exists(path.toString())) {
        Prompt::warning(this, QStringLiteral("Nicht gefunden"), QStringLiteral("Datei nicht mehr vorhanden."));
        return;
    }
    open_local(path.toString());
}

void MainWindow::delete_history_selection()
{
    const QList<QTreeWidgetItem*> selected = history_tree->selectedItems();
    if (selected.isEmpty()) {
        Prompt::information(this, QStringLiteral("Auswahl"), QStringLiteral("Bitte einen Eintrag wählen."));
        return;
    }
    // Only the ids are carried forward, because the item pointers become invalid as soon as
    // _fill_history clears the tree.
    QVector<qint64> ids;
    for (QTreeWidgetItem* item : selected) {
        const QVariant id = item->data(1, Qt::UserRole);
        if (!id.isNull())
            ids << id.toLongLong();
    }
    if (ids.isEmpty())
        return;
    if (!Prompt::question(this, QStringLiteral("Löschen"), QStringLiteral("Ausgewählte Dateien löschen?")))
        return;
    try {
        // A conflict ends the loop. With ids 4, 7 and 9 and a conflict at 7, the call for 4 has
        // already gone through and 9 is not tried; the render then shows what is left.
        try {
            for (qint64 id : qAsConst(ids))
                service->delete_file(id);
        } catch (const SaveConflict& conflict) {
            Prompt::warning(this, QStringLiteral("Gleichzeitige Änderung"), conflict.message());
        }
        render_details(current_supplier_id.value_or(0));
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Löschen fehlgeschlagen: "), RefusedAction::Delete);
    }
    // Runs after a failure as well, since some of the selected files may have been deleted before
    // the error came.
    _document_index_changed();
}

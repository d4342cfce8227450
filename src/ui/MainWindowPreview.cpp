// The preview of the selected document beside the detail panel.
#include "ui/MainWindow.h"

#include "ui/AsyncTask.h"
#include "ui/PreviewPane.h"

#include <QAction>
#include <QFileInfo>
#include <QResizeEvent>
#include <QItemSelectionModel>
#include <QLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

// The splitter of the detail side, which tells when its size changes: the
// preview goes beside or below the details by the room there is.
class PreviewSplitter final : public QSplitter {
public:
    PreviewSplitter(std::function<void()> resized) : QSplitter(Qt::Horizontal), resized_(std::move(resized)) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QSplitter::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

// Beside the details only when it gets at least this much of the width.
constexpr int kPreviewBesideWidth = 320;

} // namespace

QWidget* MainWindow::_build_preview_side(QWidget* details)
{
    preview_splitter = new PreviewSplitter([this] { _arrange_preview(false); });
    preview_splitter->setObjectName(QStringLiteral("preview_splitter"));
    preview_splitter->setChildrenCollapsible(false);
    preview_splitter->addWidget(details);
    preview = new PreviewPane(preview_splitter);
    preview_splitter->addWidget(preview);
    // The preview gives way first when the window gets smaller: the details keep their size.
    preview_splitter->setStretchFactor(0, 0);
    preview_splitter->setStretchFactor(1, 1);
    preview->hide();
    connect(preview_splitter, &QSplitter::splitterMoved, this, [this] {
        if (preview->isHidden())
            return;
        if (preview_splitter->orientation() == Qt::Horizontal)
            _preview_width = preview->width();
        else
            _preview_height = preview->height();
    });

    connect(preview, &PreviewPane::open_requested, this, [this] {
        if (!_preview_stored_path.isEmpty())
            open_pricelist(_preview_stored_path);
    });
    connect(current_table, &QTableWidget::itemSelectionChanged, this,
            [this] { _preview_selection_changed(current_table); });
    connect(history_tree, &QTreeWidget::itemSelectionChanged, this,
            [this] { _preview_selection_changed(history_tree); });
    return preview_splitter;
}

void MainWindow::_arrange_preview(bool opened)
{
    if (!preview || preview->isHidden())
        return;
    // Beside the details when they keep what their widest row needs and the
    // preview still gets a useful width; else below them, at their full width.
    const int needed = _detail_usable_width();
    const bool beside = preview_splitter->width() >= needed + preview_splitter->handleWidth() + kPreviewBesideWidth;
    const Qt::Orientation orientation = beside ? Qt::Horizontal : Qt::Vertical;
    if (!opened && preview_splitter->orientation() == orientation)
        return;
    preview_splitter->setOrientation(orientation);
    const int total = qMax(2, beside ? preview_splitter->width() : preview_splitter->height());
    const int kept = beside ? _preview_width : _preview_height;
    const int room = beside ? total - needed : total - PreviewPane::kMinimumWidth;
    const int size = qMax(PreviewPane::kMinimumWidth, qMin(kept > 0 ? kept : total / 2, room));
    preview_splitter->setSizes({total - size, size});
}

void MainWindow::_build_preview_action(QMenu* menu)
{
    preview_action = new QAction(QStringLiteral("Vorschau"), menu);
    preview_action->setObjectName(QStringLiteral("preview_action"));
    preview_action->setCheckable(true);
    preview_action->setChecked(false);
    menu->addAction(preview_action);
    connect(preview_action, &QAction::toggled, this, [this](bool on) {
        _preview_closed_by_user = !on;
        _set_preview_open(on);
        if (on)
            _show_preview_of(_preview_wanted_id);
        else
            _show_preview_of(std::nullopt);
    });
}

void MainWindow::_set_preview_open(bool open)
{
    if (open == !preview->isHidden())
        return;
    {
        const QSignalBlocker blocker(preview_action);
        preview_action->setChecked(open);
    }
    if (!open) {
        if (preview_splitter->orientation() == Qt::Horizontal)
            _preview_width = preview->width();
        else
            _preview_height = preview->height();
        preview->hide();
        return;
    }
    preview->show();
    _arrange_preview(true);
    // The first page is fitted to the width the pane has now, not at the next layout.
    if (QLayout* layout = preview->layout())
        layout->activate();
}

int MainWindow::_detail_usable_width() const
{
    const int bar = detail_scroll->verticalScrollBar()->sizeHint().width();
    return detail_panel->minimumSizeHint().width() + 2 * detail_scroll->frameWidth() + bar;
}

std::optional<qint64> MainWindow::_selected_document_id(QWidget* view) const
{
    if (view == history_tree) {
        const QList<QTreeWidgetItem*> selected = history_tree->selectedItems();
        if (selected.isEmpty())
            return std::nullopt;
        const QVariant id = selected.first()->data(1, Qt::UserRole);
        return id.isNull() ? std::nullopt : std::optional<qint64>(id.toLongLong());
    }
    const QModelIndexList selected = current_table->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    // The row's "Löschen" button carries the record's id.
    const QWidget* button = current_table->cellWidget(selected.first().row(), 6);
    const QVariant id = button ? button->property("record_id") : QVariant();
    return id.isValid() && !id.isNull() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

void MainWindow::_preview_selection_changed(QWidget* view)
{
    // A render refills both views; it settles the pane itself afterwards.
    if (_loading_details)
        return;
    QWidget* other = view == history_tree ? static_cast<QWidget*>(current_table) : history_tree;
    std::optional<qint64> id = _selected_document_id(view);
    if (!id)
        id = _selected_document_id(other);
    _preview_wanted_id = id;
    if (!id) {
        _show_preview_of(std::nullopt);
        return;
    }
    if (preview->isHidden()) {
        if (_preview_closed_by_user)
            return;
        _set_preview_open(true);
    }
    if (preview->document_id() != id)
        _show_preview_of(id);
}

void MainWindow::_show_preview_of(std::optional<qint64> file_id)
{
    ++_preview_ticket;
    _preview_stored_path.clear();
    if (!file_id || preview->isHidden()) {
        preview->clear();
        return;
    }
    PreviewPane::Document document;
    document.id = *file_id;
    std::optional<FileRecord> record;
    try {
        record = service->store().get_file_by_id(*file_id);
    } catch (const std::exception& e) {
        preview->show_note(document, QStringLiteral("Vorschau nicht möglich: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (!record) {
        preview->clear();
        return;
    }
    document.name = record->text_or_empty(QStringLiteral("filename"));
    document.typ = _display_typ(record->text_or_empty(QStringLiteral("typ")));
    const QVariant size = record->value(QStringLiteral("size_bytes"));
    if (!size.isNull() && size.isValid())
        document.size = size.toLongLong();
    document.gueltig_ab = _format_date(record->text(QStringLiteral("gueltig_ab")));
    const QString stored = record->text_or_empty(QStringLiteral("path"));
    _preview_stored_path = stored;
    _preview_supplier_id = current_supplier_id;
    if (stored.isEmpty()) {
        preview->show_note(document, QStringLiteral("Vorschau nicht möglich: Die Datei ist nicht mehr vorhanden."));
        return;
    }
    if (!session.is_on_server()) {
        // Jobs run on other threads: a path of their own that no change of folder moves.
        preview->show_document(document, QFileInfo(stored).absoluteFilePath());
        return;
    }
    // From the server the document is fetched first, on a worker like every
    // long operation; after the selection's own handling has ended.
    preview->show_waiting(document);
    const int ticket = _preview_ticket;
    QTimer::singleShot(0, preview, [this, ticket, document, stored] {
        if (ticket != _preview_ticket)
            return;
        QString local;
        try {
            AsyncTask::run([this, &local, &stored] { local = service->local_document(stored); });
        } catch (const std::exception& e) {
            if (ticket == _preview_ticket)
                preview->show_note(document, QStringLiteral("Vorschau nicht möglich: ") + QString::fromUtf8(e.what()));
            return;
        }
        if (ticket == _preview_ticket)
            preview->show_document(document, local);
    });
}

void MainWindow::_preview_after_render(const QVector<FileRecord>& files)
{
    if (!preview)
        return;
    if (_preview_supplier_id != current_supplier_id) {
        _preview_supplier_id = current_supplier_id;
        _preview_wanted_id.reset();
        // A row left selected would stand for another supplier's document.
        const QSignalBlocker blocker(current_table);
        current_table->clearSelection();
        _show_preview_of(std::nullopt);
        return;
    }
    const std::optional<qint64> shown = preview->document_id();
    if (!shown)
        return;
    for (const FileRecord& record : files)
        if (record.id() == *shown)
            return;
    _preview_wanted_id.reset();
    _show_preview_of(std::nullopt);
}

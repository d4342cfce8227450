/*
 * Keeps a preview pane in step with the document selected in the current table or the history
 * tree, and places it beside or below the details. A selection becomes wanted_id_, and _show looks
 * up its record and hands the pane content, a note or nothing; documents on a server are fetched
 * by a worker first. Each _show raises ticket_, so a fetch that ends late is recognised as
 * outdated. The pane's width and height are remembered separately and pass to and from the
 * settings. Selection signals are ignored while the source is loading, so after_render has to
 * follow a render.
 */
#include "ui/PreviewPanel.h"

#include "services/InvoiceCheck.h"
#include "services/RecordStore.h"
#include "services/SupplierService.h"
#include "ui/AsyncTask.h"
#include "ui/CurrentFileRows.h"
#include "ui/PreviewPane.h"

#include <QAction>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The splitter of the detail side, which tells when its size changes: the
// preview goes beside or below the details by the room there is.
class PreviewSplitter final : public QSplitter {
public:
    explicit PreviewSplitter(std::function<void()> resized) : QSplitter(Qt::Horizontal), resized_(std::move(resized)) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class lays out the children for the new size first; the callback may then
        // change orientation and sizes on top of that.
        QSplitter::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

// Beside the details only when it gets at least this much of the width.
constexpr int kPreviewBesideWidth = 320;

} // namespace

PreviewPanel::PreviewPanel(QScrollArea* details, QTableWidget* current_table, QTreeWidget* history_tree, Source source,
                           QObject* parent)
    : QObject(parent), source_(std::move(source)), details_(details), current_table_(current_table),
      history_tree_(history_tree)
{
    // A resize before the pane exists, or while it is closed, does nothing: _arrange returns at
    // once then.
    preview_splitter_ = new PreviewSplitter([this] { _arrange(false); });
    preview_splitter_->setObjectName(QStringLiteral("preview_splitter"));
    preview_splitter_->setChildrenCollapsible(false);
    preview_splitter_->addWidget(details_);
    // The pane itself is made when it first opens (_pane).
    preview_splitter_->setStretchFactor(0, 0);
    // Qt emits this when the handle is moved, not for setSizes, so the sizes _arrange computes are
    // not recorded here as a choice.
    connect(preview_splitter_, &QSplitter::splitterMoved, this, [this] {
        if (_is_open())
            _keep_size();
    });
    connect(current_table_, &QTableWidget::itemSelectionChanged, this, [this] { _selection_changed(current_table_); });
    connect(history_tree_, &QTreeWidget::itemSelectionChanged, this, [this] { _selection_changed(history_tree_); });
}

QWidget* PreviewPanel::widget() const
{
    return preview_splitter_;
}

PreviewPane* PreviewPanel::_pane()
{
    // Made on first use: most starts never show it, and its widgets would
    // cost the start their building and the theme's pass over them.
    if (!preview_) {
        preview_ = new PreviewPane(preview_splitter_);
        preview_->hide();
        preview_splitter_->addWidget(preview_);
        // The preview gives way first when the window gets smaller: the details keep their size.
        preview_splitter_->setStretchFactor(1, 1);
        connect(preview_, &PreviewPane::open_requested, this, [this] {
            if (!stored_path_.isEmpty())
                emit open_requested(stored_path_);
        });
    }
    return preview_;
}

bool PreviewPanel::_is_open() const
{
    // isHidden looks at the pane's own state. An opened pane therefore counts as open even while
    // the window around it is not on screen, which isVisible would deny.
    return preview_ && !preview_->isHidden();
}

void PreviewPanel::_keep_size()
{
    // Only the dimension the splitter divides is kept; the other one just follows the window. The
    // pane must exist, so callers make sure it is open.
    if (preview_splitter_->orientation() == Qt::Horizontal)
        width_ = preview_->width();
    else
        height_ = preview_->height();
}

void PreviewPanel::_arrange(bool opened)
{
    if (!_is_open())
        return;
    // Beside the details when they keep what their widest row needs and the
    // preview still gets a useful width; else below them, at their full width.
    const int needed = _detail_usable_width();
    // With 600 needed and a handle of 5, the pane goes beside the details from a width of 925 (600
    // + 5 + 320); at 924 it goes below.
    const bool beside = preview_splitter_->width() >= needed + preview_splitter_->handleWidth() + kPreviewBesideWidth;
    const Qt::Orientation orientation = beside ? Qt::Horizontal : Qt::Vertical;
    // A resize that does not change the orientation leaves the sizes to the splitter. Opening
    // always goes on, as the shown pane needs a size even in the same orientation.
    if (!opened && preview_splitter_->orientation() == orientation)
        return;
    preview_splitter_->setOrientation(orientation);
    const int total = qMax(2, beside ? preview_splitter_->width() : preview_splitter_->height());
    const int kept = beside ? width_ : height_;
    const int room = beside ? total - needed : total - PreviewPane::kMinimumWidth;
    // Beside, with a total of 1000, 600 needed and nothing kept, half would be 500 but the room is
    // 400, so the pane gets 400; a kept 350 would stay 350. The minimum wins over the room, and
    // below the details it serves as the least height.
    const int size = qMax(PreviewPane::kMinimumWidth, qMin(kept > 0 ? kept : total / 2, room));
    preview_splitter_->setSizes({total - size, size});
}

void PreviewPanel::add_menu_entry(QMenu* menu)
{
    preview_action_ = new QAction(QStringLiteral("Vorschau"), menu);
    preview_action_->setObjectName(QStringLiteral("preview_action"));
    preview_action_->setCheckable(true);
    preview_action_->setChecked(false);
    menu->addAction(preview_action_);
    // Runs for the user's own toggles, since _set_open blocks the signal. Unticking keeps later
    // selections from reopening the pane; ticking shows wanted_id_, which is kept up to date even
    // while the pane is closed.
    connect(preview_action_, &QAction::toggled, this, [this](bool on) {
        closed_by_user_ = !on;
        _set_open(on);
        if (on)
            _show(wanted_id_);
        else
            _show(std::nullopt);
    });
}

void PreviewPanel::_set_open(bool open)
{
    if (open == _is_open())
        return;
    if (preview_action_) {
        // Without the blocker, opening by selection would run the toggled handler, which calls
        // back into _set_open and _show.
        const QSignalBlocker blocker(preview_action_);
        preview_action_->setChecked(open);
    }
    if (!open) {
        // Taken while the pane is still laid out, so the next opening in this orientation starts
        // from the same size.
        _keep_size();
        preview_->hide();
        return;
    }
    // _pane makes the pane on first use. It must be shown before _arrange, which ignores a hidden
    // one.
    _pane()->show();
    _arrange(true);
    // The first page is fitted to the width the pane has now, not at the next layout.
    if (QLayout* layout = preview_->layout())
        layout->activate();
}

int PreviewPanel::_detail_usable_width() const
{
    // The scroll bar is counted even while it is not shown, so its appearing does not take width
    // from the widest row.
    const int bar = details_->verticalScrollBar()->sizeHint().width();
    return details_->widget()->minimumSizeHint().width() + 2 * details_->frameWidth() + bar;
}

std::optional<qint64> PreviewPanel::_selected_document_id(QWidget* view) const
{
    if (view == history_tree_) {
        const QList<QTreeWidgetItem*> selected = history_tree_->selectedItems();
        if (selected.isEmpty())
            return std::nullopt;
        // An item without an id in column 1 stands for no document, so it must not turn into id 0.
        const QVariant id = selected.first()->data(1, Qt::UserRole);
        return id.isNull() ? std::nullopt : std::optional<qint64>(id.toLongLong());
    }
    const QModelIndexList selected = current_table_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    // The id sits in column 0, whichever cell of the row is selected.
    const QTableWidgetItem* first = current_table_->item(selected.first().row(), 0);
    const QVariant id = first ? first->data(current_rows::kIdRole) : QVariant();
    return id.isValid() && !id.isNull() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

void PreviewPanel::_selection_changed(QWidget* view)
{
    // A render refills both views; it settles the pane itself afterwards.
    if (source_.loading())
        return;
    // The view that changed is asked first. If it lost its selection, the other may still have
    // one, and the pane then follows that instead of going empty.
    QWidget* other = view == history_tree_ ? static_cast<QWidget*>(current_table_) : history_tree_;
    std::optional<qint64> id = _selected_document_id(view);
    if (!id)
        id = _selected_document_id(other);
    // Noted before the check for a closed pane, so that ticking the menu entry later shows this
    // document.
    wanted_id_ = id;
    if (!id) {
        _show(std::nullopt);
        return;
    }
    if (!_is_open()) {
        if (closed_by_user_)
            return;
        _set_open(true);
    }
    // A further signal for the document already in the pane does not read it again.
    if (preview_->document_id() != id)
        _show(id);
}

void PreviewPanel::_show(std::optional<qint64> file_id)
{
    // Raised even when the pane is only cleared, so a fetch still under way cannot bring its
    // document back.
    ++ticket_;
    // Until a record is found, the pane's open button has no path and emits nothing.
    stored_path_.clear();
    if (!file_id || !_is_open()) {
        if (preview_)
            preview_->clear();
        return;
    }
    SupplierService& service = source_.service();
    PreviewPane::Document document;
    document.id = *file_id;
    std::optional<FileRecord> record;
    try {
        record = service.store().get_file_by_id(*file_id);
    } catch (const std::exception& e) {
        preview_->show_note(document, QStringLiteral("Vorschau nicht möglich: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (!record) {
        preview_->clear();
        return;
    }
    document.name = record->text_or_empty(QStringLiteral("filename"));
    document.typ = source_.display_typ(record->text_or_empty(QStringLiteral("typ")));
    const QVariant size = record->value(QStringLiteral("size_bytes"));
    // An unknown size stays empty instead of becoming 0.
    if (!size.isNull() && size.isValid())
        document.size = size.toLongLong();
    document.gueltig_ab = source_.format_date(record->text(QStringLiteral("gueltig_ab")));
    const QString stored = record->text_or_empty(QStringLiteral("path"));
    stored_path_ = stored;
    // after_render compares this with the source to notice a change of supplier.
    supplier_id_ = source_.supplier_id();
    // Lowercased, so "Rechnung.PDF" gives "pdf" and matches below. For other endings no supplier
    // facts are read.
    const QString suffix = QFileInfo(document.name).suffix().toLower();
    const std::optional<qint64> owner = record->integer(QStringLiteral("supplier_id"));
    if (owner && (suffix == QLatin1String("xml") || suffix == QLatin1String("pdf"))) {
        try {
            document.supplier = invoice_supplier_facts(service.store(), *owner);
        } catch (const std::exception&) {
            // The invoice is still shown, only without the comparison.
        }
    }
    if (stored.isEmpty()) {
        preview_->show_note(document, QStringLiteral("Vorschau nicht möglich: Die Datei ist nicht mehr vorhanden."));
        return;
    }
    if (!service.is_on_server()) {
        // Jobs run on other threads: a path of their own that no change of folder moves.
        preview_->show_document(document, QFileInfo(stored).absoluteFilePath());
        return;
    }
    // From the server the document is fetched first, on a worker like every
    // long operation; after the selection's own handling has ended.
    preview_->show_waiting(document);
    const int ticket = ticket_;
    // With preview_ as context, the call is dropped if the pane is destroyed first. The document
    // and path are captured by value, because _show has returned by the time it runs.
    QTimer::singleShot(0, preview_, [this, ticket, document, stored] {
        if (ticket != ticket_)
            return;
        QString local;
        try {
            SupplierService& fetching = source_.service();
            // local is filled by reference and read right after, so run must not return before the
            // work is done.
            AsyncTask::run([&fetching, &local, &stored] { local = fetching.local_document(stored); });
        } catch (const std::exception& e) {
            if (ticket == ticket_)
                preview_->show_note(document, QStringLiteral("Vorschau nicht möglich: ") + QString::fromUtf8(e.what()));
            return;
        }
        // Another _show during the fetch makes this result outdated: started with ticket 7 while
        // ticket_ is now 8, it is dropped. The error note above follows the same rule.
        if (ticket == ticket_)
            preview_->show_document(document, local);
    });
}

void PreviewPanel::after_render(const QVector<FileRecord>& files)
{
    // Another supplier empties the pane without closing it, and the remembered selection goes too.
    if (supplier_id_ != source_.supplier_id()) {
        supplier_id_ = source_.supplier_id();
        wanted_id_.reset();
        // A row left selected would stand for another supplier's document.
        const QSignalBlocker blocker(current_table_);
        current_table_->clearSelection();
        _show(std::nullopt);
        return;
    }
    const std::optional<qint64> shown = preview_ ? preview_->document_id() : std::nullopt;
    if (!shown)
        return;
    // A document still among the files stays as it is, without a new read; one that is gone, such
    // as after a deletion, is cleared below.
    for (const FileRecord& record : files)
        if (record.id() == *shown)
            return;
    wanted_id_.reset();
    _show(std::nullopt);
}

void PreviewPanel::restore_sizes(const nlohmann::ordered_json& settings)
{
    for (const auto& [key, size] : {std::pair<const char*, int*>{"preview_width", &width_},
                                    std::pair<const char*, int*>{"preview_height", &height_}}) {
        const auto it = settings.find(key);
        if (it == settings.end() || !it->is_number_integer())
            continue;
        const auto stored = it->get<long long>();
        // Values outside 160 to 100000 are ignored and the member keeps what it had: 159 is
        // skipped, 160 is taken. The upper bound also keeps the cast to int in range.
        if (stored >= PreviewPane::kMinimumWidth && stored <= 100000)
            *size = static_cast<int>(stored);
    }
}

nlohmann::ordered_json PreviewPanel::sizes()
{
    // The open pane is measured again, as a window resize changes its size without the handle
    // being moved.
    if (_is_open())
        _keep_size();
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    // A size that is not positive is left out, so the settings get only usable values.
    if (width_ > 0)
        kept["preview_width"] = width_;
    if (height_ > 0)
        kept["preview_height"] = height_;
    return kept;
}

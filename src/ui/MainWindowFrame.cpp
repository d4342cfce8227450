// Construction, the frame with supplier search and list, and error reporting.
#include "ui/MainWindow.h"

#include "common/PermissionDenied.h"
#include "common/SaveConflict.h"
#include "db/Record.h"
#include "ui/Application.h"
#include "ui/AsyncTask.h"
#include "ui/DocumentSearchPane.h"
#include "ui/PreviewPanel.h"
#include "ui/Prompt.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <future>

MainWindow::MainWindow(const DataLocation& data_location, QWidget* parent)
    : MainWindow(RegisterLocation::of(data_location, StartSettings::read(data_location)), parent)
{
}

MainWindow::MainWindow(RegisterLocation start_location, QWidget* parent)
    : QMainWindow(parent), location(start_location.location()), register_location(std::move(start_location))
{
    // A server's connection (TLS, the authentication, the schema's check)
    // takes as long as building the widgets, which do not need it: both at once.
    std::future<std::unique_ptr<SupplierService>> connecting;
    if (register_location.is_on_server())
        connecting = std::async(std::launch::async, [where = register_location] { return where.open_service(); });
    else
        service = register_location.open_service();
    settings_path = location.settings_file();
    settings = _load_settings();
    const auto theme = settings.find("theme");
    if (theme == settings.end())
        current_theme = QStringLiteral("dark");
    else if (theme->is_string())
        current_theme = QString::fromStdString(theme->get<std::string>());
    else
        current_theme = QString::fromStdString(theme->dump()); // not a theme name: light

    current_supplier_id.reset();
    is_admin = false;
    _suppliers_cache.clear();
    _loading_details = false;

    setWindowTitle(QStringLiteral("Kalmora Apps - Brendsal 2025"));
    resize(1100, 720);
    // Files dropped from the desktop open the upload dialog (MainWindowUpload.cpp).
    setAcceptDrops(true);
    setWindowIcon(QIcon(asset_path(QStringLiteral("logo.ico"))));

    _build_ui();
    _build_toolbar();
    _setup_statusbar();
    apply_theme(current_theme, false);
    if (connecting.valid())
        service = connecting.get();
    load_suppliers();
    set_admin_mode(false);
    _restore_window_state();
    _start_indexer();
    // A window that is never shown (or not yet) indexes and checks as soon as the event loop runs.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            _after_first_paint();
    });

    _watch_server_changes();
}

void MainWindow::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    _after_first_paint();
}

void MainWindow::_after_first_paint()
{
    if (_first_paint_passed)
        return;
    _first_paint_passed = true;
    document_search_pane->release_indexer_soon();
    // Queued: the paint in hand is finished first; the box belongs in front of the window.
    QTimer::singleShot(0, this, [this] { check_expiring_at_start(); });
}

MainWindow::~MainWindow()
{
    // Stopping the indexer may run its last round on this thread: its signals
    // must not reach members that are already gone.
    delete document_search_pane;
    document_search_pane = nullptr;
}

void MainWindow::_build_ui()
{
    auto* central = new QWidget(this);
    auto* root = new QHBoxLayout(central);

    // The two panes share a splitter, so the user can move the border between them.
    main_splitter = new QSplitter(Qt::Horizontal, central);
    main_splitter->setObjectName(QStringLiteral("main_splitter"));
    main_splitter->setChildrenCollapsible(false);

    auto* left = new QWidget(main_splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    supplier_search = new QLineEdit(left);
    supplier_search->setObjectName(QStringLiteral("supplier_search"));
    supplier_search->setPlaceholderText(QStringLiteral("Lieferanten suchen..."));
    supplier_list = new QListWidget(left);
    supplier_list->setObjectName(QStringLiteral("supplier_list"));
    // Every entry is one line of text: no need to measure thousands of them.
    supplier_list->setUniformItemSizes(true);
    left_layout->addWidget(supplier_search);
    DocumentSearchPane::Source search_source{
        [this]() -> SupplierService& { return *service; },
        [this](const std::exception& error, const QString& prefix) { _report_error(error, prefix); }};
    document_search_pane = new DocumentSearchPane(this, left_layout, std::move(search_source));
    connect(document_search_pane, &DocumentSearchPane::document_chosen, this,
            [this](qint64 file_id) { show_document(file_id); });
    left_layout->addWidget(supplier_list, 1);
    connect(supplier_search, &QLineEdit::textChanged, this, [this] { filter_suppliers(); });
    connect(supplier_list, &QListWidget::itemSelectionChanged, this, [this] { on_supplier_selected(); });
    main_splitter->addWidget(left);

    detail_scroll = new QScrollArea(main_splitter);
    detail_scroll->setObjectName(QStringLiteral("detail_scroll"));
    detail_scroll->setWidgetResizable(true);
    _build_detail_panel();
    detail_scroll->setWidget(detail_panel);
    PreviewPanel::Source preview_source;
    preview_source.service = [this]() -> SupplierService& { return *service; };
    preview_source.supplier_id = [this] { return current_supplier_id; };
    preview_source.loading = [this] { return _loading_details; };
    preview_source.display_typ = &MainWindow::_display_typ;
    preview_source.format_date = &MainWindow::_format_date;
    preview_panel = new PreviewPanel(detail_scroll, current_table, history_tree, std::move(preview_source), this);
    connect(preview_panel, &PreviewPanel::open_requested, this, [this](const QString& path) { open_pricelist(path); });
    main_splitter->addWidget(preview_panel->widget());
    main_splitter->setStretchFactor(0, 1);
    main_splitter->setStretchFactor(1, 3);
    root->addWidget(main_splitter);

    setCentralWidget(central);
}

void MainWindow::_setup_statusbar()
{
    statusBar()->showMessage(QString());
}

void MainWindow::load_suppliers()
{
    // The list shows and searches names and numbers only; the detail panel reads the rest.
    _suppliers_cache = service->list_supplier_names();
    filter_suppliers();
    if (supplier_list->count() > 0)
        supplier_list->setCurrentRow(0);
}

namespace {

// A row of the supplier list: its name and id held as members, so that tens of
// thousands of rows cost one small object each, not a list of roles.
class SupplierListItem final : public QListWidgetItem {
public:
    SupplierListItem(QString name, qint64 id)
        : QListWidgetItem(nullptr, QListWidgetItem::UserType), name_(std::move(name)), id_(id)
    {
    }

    QVariant data(int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return name_;
        if (role == Qt::UserRole)
            return id_;
        return QListWidgetItem::data(role);
    }

    void setData(int role, const QVariant& value) override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            name_ = value.toString();
        else if (role == Qt::UserRole)
            id_ = value.toLongLong();
        // The base class tells the view.
        QListWidgetItem::setData(role, value);
    }

    QListWidgetItem* clone() const override { return new SupplierListItem(*this); }

private:
    QString name_;
    qint64 id_;
};

} // namespace

const MainWindow::SupplierListKeys& MainWindow::_supplier_list_keys(bool lower_case)
{
    SupplierListKeys& keys = _list_keys;
    if (!keys.source.isSharedWith(_suppliers_cache) || keys.names.size() != _suppliers_cache.size()) {
        keys = SupplierListKeys();
        keys.source = _suppliers_cache;
        const RecordColumn name(QStringLiteral("name"));
        keys.names.reserve(keys.source.size());
        keys.ids.reserve(keys.source.size());
        for (const SupplierRecord& supplier : qAsConst(keys.source)) {
            keys.names.append(name.text_or_empty(supplier));
            keys.ids.append(supplier.id());
        }
    }
    if (lower_case && keys.names_lower.size() != keys.names.size()) {
        const RecordColumn number(QStringLiteral("nummer"));
        keys.names_lower.reserve(keys.names.size());
        keys.numbers_lower.reserve(keys.names.size());
        for (int i = 0; i < keys.names.size(); ++i) {
            keys.names_lower.append(keys.names.at(i).toLower());
            keys.numbers_lower.append(number.text_or_empty(keys.source.at(i)).toLower());
        }
    }
    return keys;
}

void MainWindow::filter_suppliers()
{
    struct RefillScope {
        Refill& refill;
        Refill outer;
        ~RefillScope() { refill = outer; }
    } scope{_refill, _refill};
    if (_refill == Refill::None)
        _refill = Refill::Search;
    const QString query = supplier_search->text().trimmed().toLower();
    std::optional<qint64> remembered;
    const QList<QListWidgetItem*> selected = supplier_list->selectedItems();
    if (!selected.isEmpty())
        remembered = selected.first()->data(Qt::UserRole).toLongLong();

    // Thousands of rows: one repaint at the end, not one request per row.
    supplier_list->setUpdatesEnabled(false);
    struct Enable {
        QWidget* widget;
        ~Enable() { widget->setUpdatesEnabled(true); }
    } enable{supplier_list};
    supplier_list->clear();
    const SupplierListKeys& keys = _supplier_list_keys(!query.isEmpty());
    int remembered_row = -1;
    int rows = 0;
    {
        // One insertion of all rows instead of one per row: the view hears of
        // them once, by the reset below, and nothing else watches the model.
        const QSignalBlocker quiet(supplier_list->model());
        for (int i = 0; i < keys.names.size(); ++i) {
            if (!query.isEmpty() && !keys.names_lower.at(i).contains(query) &&
                !keys.numbers_lower.at(i).contains(query))
                continue;
            const qint64 id = keys.ids.at(i);
            if (remembered && *remembered == id)
                remembered_row = rows;
            supplier_list->insertItem(rows++, new SupplierListItem(keys.names.at(i), id));
        }
    }
    supplier_list->reset();
    const bool selected_again = remembered_row >= 0;
    if (selected_again)
        supplier_list->item(remembered_row)->setSelected(true);
    if (!selected_again && supplier_list->count() > 0)
        supplier_list->setCurrentRow(0);
}

void MainWindow::on_supplier_selected()
{
    const QList<QListWidgetItem*> selected = supplier_list->selectedItems();
    if (selected.isEmpty())
        return;
    const qint64 chosen = selected.first()->data(Qt::UserRole).toLongLong();
    // The selection a refill restores is no choice of the user's: it never
    // asks again about texts the user chose to keep, nor, for a notice from
    // the server, at all.
    const bool keep_texts = _refill != Refill::None && _details_unsaved && !auto_save_timer->isActive() &&
                            (_unsaved_kept || _refill == Refill::Notice);
    if (!keep_texts) {
        try {
            render_details(chosen);
        } catch (const std::exception& e) {
            Prompt::critical(this, QStringLiteral("Fehler"), QString::fromUtf8(e.what()));
        }
    }
    // The user chose to stay with unsaved texts: the list shows that supplier again.
    if (current_supplier_id && *current_supplier_id != chosen) {
        const QSignalBlocker blocker(supplier_list);
        supplier_list->clearSelection();
        for (int row = 0; row < supplier_list->count(); ++row)
            if (supplier_list->item(row)->data(Qt::UserRole).toLongLong() == *current_supplier_id)
                supplier_list->setCurrentRow(row);
    }
}

QString MainWindow::_error_text(const std::exception& error, RefusedAction action)
{
    const auto* refused = dynamic_cast<const PermissionDenied*>(&error);
    if (refused && refused->by_server())
        return server_refusal_text(refused->message(), action);
    return QString::fromUtf8(error.what());
}

void MainWindow::_report_error(const std::exception& error, const QString& prefix, RefusedAction action)
{
    const QString message = _error_text(error, action);
    if (dynamic_cast<const PermissionDenied*>(&error))
        Prompt::warning(this, QStringLiteral("Keine Berechtigung"), message);
    else if (dynamic_cast<const SaveConflict*>(&error))
        Prompt::warning(this, QStringLiteral("Gleichzeitige Änderung"), message);
    else
        Prompt::critical(this, QStringLiteral("Fehler"), prefix + message);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Typed text still waiting for the autosave timer is saved, not lost.
    if (!_may_replace_details(QStringLiteral("Trotzdem beenden und die Änderungen verwerfen?"))) {
        event->ignore();
        return;
    }
    _save_window_state();
    QMainWindow::closeEvent(event);
}

// Price-list review, CSV export, keyboard shortcuts and the window as it was left.
#include "ui/MainWindow.h"

#include "services/PriceChanges.h"
#include "services/PriceReview.h"
#include "services/SupplierExport.h"
#include "ui/ChangeLogPane.h"
#include "ui/PreviewPanel.h"
#include "ui/Prompt.h"
#include "ui/PriceChangesPane.h"
#include "ui/dialogs/PriceReviewDialog.h"
#include "workspace/SettingsFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>

namespace {

// Adds the window's secondary features: menu entries for the price-list review and the CSV export,
// keyboard shortcuts, and the window's size and position as it was left. The shortcuts lead into
// the same methods as the buttons and menu entries, with the admin check made when they fire. A
// review takes its month count from the settings, collects the due entries, adds price medians and
// hands them to a dialog, whose chosen supplier is then selected in the list. The window state
// goes through the shared settings object, and on saving it is also merged into the settings file
// as read again at that moment.
QAction* comfort_action(const QString& text, const QString& object_name, QObject* parent)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(object_name);
    return action;
}

// Returns nothing for a missing key, for a value that is not an integer (such as "800" in quotes
// or 800.5) and for one beyond a million either way, so callers treat a damaged entry like an
// absent one.
std::optional<int> stored_int(const Settings& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // Read wide and tested before the cast: 5000000000 is refused here instead of being cut down
    // to some other int.
    const auto value = it->get<long long>();
    if (value < -1000000 || value > 1000000)
        return std::nullopt;
    return static_cast<int>(value);
}

// A window is only put where a piece of its top edge wide enough to grab it lies on a screen.
bool reachable_on_a_screen(const QRect& frame)
{
    const QRect top_edge(frame.x(), frame.y(), frame.width(), 40);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect visible = screen->geometry().intersected(top_edge);
        // Each screen has to show enough of the strip by itself. With one screen starting at 0, a
        // frame at x = -1000 that is 1030 wide leaves 30 pixels visible and is refused; one at y =
        // -15 still shows 25 of the 40 rows and passes.
        if (visible.width() >= 50 && visible.height() >= 20)
            return true;
    }
    return false;
}

// The start leaves an unreadable settings file alone; closing the window does too.
bool may_write_settings(const QString& path, const Settings& loaded)
{
    // Loaded keys prove the file was readable, and a missing file can be created. An empty result
    // from an existing file proves nothing yet, so its bytes decide below.
    if (!loaded.empty() || !QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray content = file.readAll();
    // Whitespace is dropped so that an empty object spread over several lines still counts as
    // "{}". Other content, a file of zero bytes included, is left as it is.
    content.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray()).replace('\t', QByteArray());
    return content == "{}";
}

} // namespace

// preview_panel and history_tree must exist before this runs, as both are used at once. The search
// field and help_action are only touched when a shortcut fires.
void MainWindow::_build_comfort_actions(QMenu* menu)
{
    review_action = comfort_action(QStringLiteral("Preislisten prüfen…"), QStringLiteral("review_action"), menu);
    export_csv_action = comfort_action(QStringLiteral("Lieferantenliste exportieren (CSV)…"),
                                       QStringLiteral("export_csv_action"), menu);
    menu->addAction(review_action);
    menu->addAction(export_csv_action);
    connect(review_action, &QAction::triggered, this, [this] { show_price_review(); });
    connect(export_csv_action, &QAction::triggered, this, [this] { export_suppliers_csv(); });
    preview_panel->add_menu_entry(menu);

    // Separate actions, so the menu entries keep their plain look.
    search_shortcut_action = comfort_action(QStringLiteral("Lieferanten suchen"),
                                            QStringLiteral("search_shortcut_action"), this);
    search_shortcut_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(search_shortcut_action, &QAction::triggered, this, [this] {
        supplier_search->setFocus(Qt::ShortcutFocusReason);
        // With the old search text selected, typing replaces it.
        supplier_search->selectAll();
    });

    help_shortcut_action = comfort_action(QStringLiteral("Hilfe"), QStringLiteral("help_shortcut_action"), this);
    help_shortcut_action->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help_shortcut_action, &QAction::triggered, this, [this] { help_action->trigger(); });

    // Admin only, like the buttons they stand for.
    save_shortcut_action = comfort_action(QStringLiteral("Änderungen speichern"),
                                          QStringLiteral("save_shortcut_action"), this);
    save_shortcut_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(save_shortcut_action, &QAction::triggered, this, [this] {
        // Asked on each key press and not when the action is built, so the shortcut follows a
        // change of admin mode without being enabled or disabled.
        if (is_admin)
            save_supplier_info(false);
    });

    upload_shortcut_action = comfort_action(QStringLiteral("Dateien hochladen"),
                                            QStringLiteral("upload_shortcut_action"), this);
    upload_shortcut_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(upload_shortcut_action, &QAction::triggered, this, [this] {
        if (is_admin)
            open_upload_dialog();
    });

    quit_action = comfort_action(QStringLiteral("Beenden"), QStringLiteral("quit_action"), this);
    quit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // close() sends the window its usual close event, so quitting by key takes the same way as
    // closing by mouse.
    connect(quit_action, &QAction::triggered, this, [this] { close(); });

    for (QAction* action : {search_shortcut_action, help_shortcut_action, save_shortcut_action,
                            upload_shortcut_action, quit_action}) {
        action->setShortcutContext(Qt::WindowShortcut);
        // These actions sit in no menu, and Qt only fires a shortcut whose action belongs to a
        // widget; adding them to the window makes them work wherever the focus is inside it.
        addAction(action);
    }

    // Only while the history has the focus: Entf in a text field stays a text edit.
    delete_history_shortcut_action = comfort_action(QStringLiteral("Auswahl Löschen"),
                                                    QStringLiteral("delete_history_shortcut_action"), history_tree);
    delete_history_shortcut_action->setShortcut(QKeySequence(Qt::Key_Delete));
    delete_history_shortcut_action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(delete_history_shortcut_action, &QAction::triggered, this, [this] {
        if (is_admin)
            delete_history_selection();
    });
    // The shortcut context is judged by the widget the action was added to, so this one goes to
    // the tree and not to the window.
    history_tree->addAction(delete_history_shortcut_action);
}

int MainWindow::_review_months() const
{
    const std::optional<int> stored = stored_int(settings, "review_months");
    // Only 1 to 120 months are accepted; a stored 0 or 121 falls back to the default, as does a
    // missing entry.
    if (stored && *stored >= 1 && *stored <= 120)
        return *stored;
    return PriceReview::default_months;
}

// Writes the medians into the given entries by position: the median at index i belongs to entry i,
// so the list must not be reordered in between.
void MainWindow::_add_review_medians(QVector<ReviewEntry>& entries)
{
    // Without a single file there is nothing to compare, and no progress box appears. An empty
    // list ends here too.
    if (std::none_of(entries.begin(), entries.end(), [](const ReviewEntry& e) { return e.file.has_value(); }))
        return;
    QVector<std::optional<double>> medians;
    SupplierService& files = *service;
    const PriceChanges::ColumnsLookup columns = [this](const FileRecord& file) {
        return _remembered_price_columns(file);
    };
    Prompt::progress(this, QStringLiteral("Preislisten prüfen"), QStringLiteral("Die Preislisten werden verglichen…"),
                     [&](const Progress&) { medians = PriceChanges::review_medians(files, entries, columns); });
    // Bounded by both lengths: should fewer medians come back than there are entries, the
    // remaining entries keep what they had.
    for (int i = 0; i < entries.size() && i < medians.size(); ++i)
        entries[i].median_change = medians.at(i);
}

void MainWindow::show_price_review()
{
    const int months = _review_months();
    // The dialog receives a loader and not a finished list, so the entries can be fetched for
    // whichever month count it passes in.
    PriceReviewDialog dialog(this, months, [this](int m) {
        try {
            QVector<ReviewEntry> entries = PriceReview::due(*service, QDate::currentDate(), m);
            _add_review_medians(entries);
            return entries;
        } catch (const std::exception& e) {
            // Caught inside the callback, so that a failed query does not travel through the
            // dialog's own code; the dialog gets an empty list and stays usable.
            _report_error(e, QStringLiteral("Prüfung fehlgeschlagen: "));
            return QVector<ReviewEntry>();
        }
    });
    _add_expiring_to_review(dialog);
    const int result = Prompt::exec(dialog);
    // Stored however the dialog was closed: changing 6 months to 12 and then cancelling still
    // keeps 12 for the next review.
    if (dialog.months() != months) {
        settings["review_months"] = dialog.months();
        _save_settings();
    }
    if (result == QDialog::Accepted && dialog.chosen_supplier_id)
        select_supplier(*dialog.chosen_supplier_id);
}

// Looks through the rows now in the list by the id in their user data. If no row carries the id
// even without a search text, the selection stays as it was.
void MainWindow::select_supplier(qint64 supplier_id)
{
    const auto find = [this, supplier_id]() -> QListWidgetItem* {
        for (int row = 0; row < supplier_list->count(); ++row)
            if (supplier_list->item(row)->data(Qt::UserRole).toLongLong() == supplier_id)
                return supplier_list->item(row);
        return nullptr;
    };
    QListWidgetItem* item = find();
    if (!item && !supplier_search->text().isEmpty()) {
        // The search text may be hiding the supplier. The second look relies on the list having
        // been refilled by the time clear() returns.
        supplier_search->clear();
        item = find();
    }
    if (!item)
        return;
    supplier_list->setCurrentItem(item);
    supplier_list->scrollToItem(item);
}

void MainWindow::export_suppliers_csv()
{
    const QString chosen =
        Prompt::save_file(this, QStringLiteral("Lieferantenliste exportieren"),
                          QDir::current().filePath(QStringLiteral("Lieferanten.csv")), QStringLiteral("CSV (*.csv)"));
    if (chosen.isEmpty())
        return;
    // One path is chosen but two files are written, suppliers and contacts, so the message takes
    // both names from the result and not from the chosen path.
    SupplierExport::Paths written;
    try {
        written = SupplierExport::write(*service, chosen);
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Export fehlgeschlagen: "));
        return;
    }
    Prompt::information(this, QStringLiteral("Erfolg"),
                        QStringLiteral("Lieferantenliste exportiert: %1 und %2.")
                            .arg(QFileInfo(written.suppliers).fileName(), QFileInfo(written.contacts).fileName()));
}

void MainWindow::_restore_window_state()
{
    const auto window = settings.find("window");
    if (window == settings.end() || !window->is_object())
        return;
    const std::optional<int> width = stored_int(*window, "width");
    const std::optional<int> height = stored_int(*window, "height");
    // Without a usable size of at least 100 by 100 nothing further is restored, the splitter and
    // the panes included.
    if (!width || !height || *width < 100 || *height < 100)
        return;
    const std::optional<int> x = stored_int(*window, "x");
    const std::optional<int> y = stored_int(*window, "y");
    const QRect frame(x.value_or(0), y.value_or(0), *width, *height);
    // The zeros filled in for a missing x or y never place the window, because both must be
    // present here. If the old position is out of reach, for example after a monitor was
    // unplugged, only the size is taken over.
    if (x && y && reachable_on_a_screen(frame))
        setGeometry(frame);
    else
        resize(*width, *height);

    const auto splitter = window->find("splitter");
    if (splitter != window->end() && splitter->is_array() && splitter->size() == 2) {
        QList<int> sizes;
        // Unusable entries are left out, so the count afterwards shows whether both were good:
        // [300, -5] yields one size and is ignored, and [0, 0] fails the test on the sum.
        for (const auto& size : *splitter)
            if (size.is_number_integer() && size.get<long long>() >= 0 && size.get<long long>() <= 100000)
                sizes << static_cast<int>(size.get<long long>());
        if (sizes.size() == 2 && sizes.at(0) + sizes.at(1) > 0)
            main_splitter->setSizes(sizes);
    }
    // The preview's size, kept beside the window's state.
    preview_panel->restore_sizes(settings);
    change_log_pane->restore_sizes(settings);
    price_changes_pane->restore_sizes(settings);
    const auto maximized = window->find("maximized");
    // Applied after the normal geometry, so that leaving the maximized state returns to the
    // restored size.
    if (maximized != window->end() && maximized->is_boolean() && maximized->get<bool>())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::_save_window_state()
{
    const bool maximized = isMaximized() || isFullScreen();
    // A maximized or full-screen window would report the screen's size; normalGeometry() gives the
    // one to return to. Full screen is stored as maximized and comes back that way.
    const QRect frame = maximized ? normalGeometry() : geometry();
    Settings window = Settings::object();
    window["x"] = frame.x();
    window["y"] = frame.y();
    window["width"] = frame.width();
    window["height"] = frame.height();
    window["maximized"] = maximized;
    Settings sizes = Settings::array();
    for (int size : main_splitter->sizes())
        sizes.push_back(size);
    window["splitter"] = sizes;
    settings["window"] = window;

    // Only the window key is written here, into what the file holds now: a
    // restore may have replaced the file since the start.
    Settings preview_sizes = preview_panel->sizes();
    preview_sizes.update(change_log_pane->sizes());
    preview_sizes.update(price_changes_pane->sizes());
    if (settings.is_object())
        settings.update(preview_sizes);

    Settings on_disk = SettingsFile::load(settings_path);
    // When the file may not be written, the state has still been put into the settings in memory;
    // only the disk is left alone.
    if (!may_write_settings(settings_path, on_disk))
        return;
    on_disk["window"] = window;
    // update() replaces just the keys of the panes, so other entries in the file survive.
    on_disk.update(preview_sizes);
    SettingsFile::save(settings_path, on_disk);
}

#pragma once

#include "common/DataLocation.h"
#include "services/ServerMessages.h"
#include "services/PriceReview.h"
#include "services/RegisterLocation.h"
#include "services/Expiry.h"
#include "services/Retention.h"
#include "services/SupplierService.h"
#include "ui/ServerModeControls.h"
#include "workspace/DataFolderGuard.h"

#include <QMainWindow>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class QAction;
class ChangeLogPane;
class QComboBox;
class DocumentSearchPane;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class PreviewPanel;
class PriceReviewDialog;
class PriceChangesPane;
struct PriceColumns;
struct PriceSource;
class QPushButton;
class QScrollArea;
class QSocketNotifier;
class QSplitter;
class QTableWidget;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

using Settings = nlohmann::ordered_json;

// The one window: supplier list on the left, detail panel on the right.
// Its operations are spread over several source files by concern.
class MainWindow : public QMainWindow, private ServerModeHost {
    Q_OBJECT
public:
    // On the register the folder's settings name.
    explicit MainWindow(const DataLocation& data_location = DataLocation::in_working_directory(),
                        QWidget* parent = nullptr);
    // On the register of that location, with the password typed in at start.
    explicit MainWindow(RegisterLocation start_location, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- state ---------------------------------------------------------------
    const DataLocation location;
    // Where the register shown is kept; replaced whole with `service`.
    RegisterLocation register_location;
    // Held from the start to the end, when the window was opened as the program.
    std::unique_ptr<InstanceLock> instance_lock;
    std::unique_ptr<SupplierService> service;
    QString settings_path;
    Settings settings;
    QString current_theme;
    std::optional<qint64> current_supplier_id;
    bool is_admin = false;
    QVector<SupplierRecord> _suppliers_cache;
    bool _loading_details = false;
    // What the list shows and searches of `_suppliers_cache`, read from its
    // records once for as long as the cache stays the same; the lower-case
    // keys only once a query needs them.
    struct SupplierListKeys {
        QVector<SupplierRecord> source;
        QVector<QString> names;
        QVector<qint64> ids;
        QVector<QString> names_lower;
        QVector<QString> numbers_lower;
    };
    SupplierListKeys _list_keys;
    const SupplierListKeys& _supplier_list_keys(bool lower_case);

    // --- frame (MainWindowFrame.cpp) ------------------------------------------
    QLineEdit* supplier_search = nullptr;
    QListWidget* supplier_list = nullptr;
    QScrollArea* detail_scroll = nullptr;
    // Between the left panel and the detail side; its sizes are kept with the window.
    QSplitter* main_splitter = nullptr;

    void _build_ui();
    void _setup_statusbar();
    void load_suppliers();
    void filter_suppliers();
    void on_supplier_selected();
    // Why the list is being filled again, while it is: the selection it
    // restores is no choice of the user's.
    enum class Refill { None, Search, Notice };
    Refill _refill = Refill::None;

    // --- detail panel (MainWindowDetails.cpp) ----------------------------------
    QWidget* detail_panel = nullptr;
    QLabel* info_label = nullptr;
    QTextEdit* notiz_edit = nullptr;
    QTextEdit* zahlung_edit = nullptr;
    QTextEdit* lieferung_edit = nullptr;
    QTableWidget* contacts_table = nullptr;
    QPushButton* contact_add_btn = nullptr;
    QPushButton* contact_edit_btn = nullptr;
    QPushButton* contact_delete_btn = nullptr;
    QGroupBox* admin_group = nullptr;
    QPushButton* new_supplier_btn = nullptr;
    QPushButton* edit_supplier_btn = nullptr;
    QPushButton* upload_button = nullptr;
    QPushButton* save_btn = nullptr;
    // The seven collapsible sections, in display order.
    QList<QGroupBox*> sections;

    void _build_detail_panel();
    void render_details(qint64 supplier_id);
    static QString _display_typ(const QString& typ);
    static QString _format_date(const std::optional<QString>& value);
    void _make_collapsible(const QList<QGroupBox*>& groups);

    // --- autosave (MainWindowAutosave.cpp) ------------------------------------
    QTimer* auto_save_timer = nullptr;

    void _build_autosave();
    void _trigger_autosave();
    // False when the texts could not be stored; a silent save then says so in
    // the status bar and keeps them as unsaved.
    bool save_supplier_info(bool silent = false);
    // Saves edits still waiting for the timer, or left by a failed silent save,
    // for the supplier they belong to; false when they are still unsaved.
    bool _flush_pending_autosave();
    // Before the texts are replaced or the window closes: true when nothing
    // unsaved is in the way, or the user chose to discard it.
    bool _may_replace_details(const QString& question);
    bool _details_unsaved = false;
    QString _autosave_error;
    // The user answered No to discarding the unsaved texts: filling the list
    // again does not ask once more until they change or the user acts.
    bool _unsaved_kept = false;

    // --- current files and history (MainWindowFiles.cpp) ------------------------
    QComboBox* current_filter = nullptr;
    QTableWidget* current_table = nullptr;
    QTreeWidget* history_tree = nullptr;
    QPushButton* history_delete_btn = nullptr;
    QGroupBox* current_section = nullptr;
    QGroupBox* history_section = nullptr;

    void _build_file_views_into(QVBoxLayout* current_content, QVBoxLayout* history_content);
    void populate_current_files(qint64 supplier_id);
    // `current`: the current record per type and label (SupplierDetail::current_files).
    void _fill_current_files(const QVector<FileRecord>& current);
    QPushButton* _row_button(int row, int column, const QString& text);
    // The buttons of one row of "Aktuelle Dateien", for the record its first cell holds.
    void _row_buttons(int row);
    // Buttons for the rows in view and some around them; the others get theirs when shown.
    void _row_buttons_in_view();
    void apply_current_filter();
    void open_pricelist(const std::optional<QString>& path);
    void delete_file(std::optional<qint64> file_id);
    void populate_history(qint64 supplier_id);
    void _fill_history(QVector<FileRecord> records, const QVector<FileRecord>& current, quint64 generation);
    // What the history shows: the generation of its records, the warning days
    // and the day its end marks were made for.
    struct HistoryShown {
        quint64 generation = 0;
        int days = -1;
        qint64 day = 0;
    };
    HistoryShown history_shown;
    void _open_history_item(QTreeWidgetItem* item);
    void delete_history_selection();

    // --- toolbar (MainWindowToolbar.cpp) ---------------------------------------
    QToolBar* toolbar = nullptr;
    QToolButton* menu_button = nullptr;
    QAction* help_action = nullptr;
    QAction* about_action = nullptr;
    QAction* backup_action = nullptr;
    QAction* restore_action = nullptr;
    QAction* export_action = nullptr;
    QAction* import_action = nullptr;
    QAction* theme_dark_action = nullptr;
    QAction* theme_light_action = nullptr;
    QAction* login_action = nullptr;
    QAction* change_pw_action = nullptr;
    // On a server, for its admins: the people of the register (MainWindowAdmin.cpp).
    QAction* manage_users_action = nullptr;

    void _build_toolbar();

    // --- admin mode (MainWindowAdmin.cpp) --------------------------------------
    void prompt_login();
    void set_admin_mode(bool enabled, const std::optional<QString>& username = std::nullopt);
    void prompt_change_password();
    // The people of the register on a server: admins of the server only.
    void prompt_manage_users();

    // --- dialogs (MainWindowUpload.cpp, MainWindowSupplierDialog.cpp, MainWindowContacts.cpp)
    // `dropped`: paths dropped on the window, set into the dialog with a label
    // proposed from the first one.
    void open_upload_dialog(const QStringList& dropped = {});
    // Asks about each path whose content is already stored; gives the paths to upload.
    QStringList _skip_duplicates(const QStringList& paths);
    // Files dropped from the desktop: the upload dialog, filled in, for an admin.
    void _upload_dropped(const QList<QUrl>& urls);
    void create_supplier_dialog();
    void edit_supplier_dialog();
    void _open_supplier_dialog(const QString& mode, std::optional<qint64> supplier_id = std::nullopt);
    std::optional<qint64> _selected_contact_id() const;
    void contact_add_dialog();
    void contact_edit_dialog();
    void contact_delete();
    void _open_contact_dialog(const QString& mode, std::optional<qint64> contact_id = std::nullopt);

    // --- workspace tools (MainWindowWorkspace.cpp) -------------------------------
    Settings _load_settings();
    void _save_settings();
    void apply_theme(const QString& theme, bool persist = true);
    void backup_data();
    void restore_data();
    // The restore of a register on the server: admin only, and every workstation is affected.
    void _restore_on_server();
    void show_help();
    void show_about();

    // --- price review, CSV export, shortcuts, window state (MainWindowComforts.cpp)
    QAction* review_action = nullptr;
    QAction* export_csv_action = nullptr;
    QAction* search_shortcut_action = nullptr;
    QAction* help_shortcut_action = nullptr;
    QAction* save_shortcut_action = nullptr;
    QAction* upload_shortcut_action = nullptr;
    QAction* delete_history_shortcut_action = nullptr;
    QAction* quit_action = nullptr;

    // Menu entries after the theme submenu, and the keyboard shortcuts.
    void _build_comfort_actions(QMenu* menu);

    // --- archive check and retention (MainWindowArchive.cpp) ---------------------
    QAction* archive_check_action = nullptr;
    QAction* retention_action = nullptr;
    QAction* retention_expired_action = nullptr;
    void _build_archive_actions(QMenu* menu);
    void _update_archive_actions();
    // Where the archive check and retention deletions record their events.
    EventSink _event_log();
    void check_archive();
    void edit_retention();
    void show_retention_expired();
    int _review_months() const;
    void show_price_review();
    // Each due list's median change against its predecessor, read on a worker thread.
    void _add_review_medians(QVector<ReviewEntry>& entries);
    // Selects the supplier in the list, clearing a search that hides it.
    void select_supplier(qint64 supplier_id);
    void export_suppliers_csv();
    // Size, position and splitter as stored under "window"; the defaults stay
    // where nothing usable is stored.
    void _restore_window_state();
    void _save_window_state();

    // --- document preview (PreviewPanel.cpp) -------------------------------------
    // Beside the detail panel; hidden until a document is selected or the menu opens it.
    PreviewPanel* preview_panel = nullptr;

    // --- change log and auditor package (MainWindowChangeLog.cpp) ---------------
    // "Änderungsverlauf" below the details; hidden until its menu entry opens it.
    ChangeLogPane* change_log_pane = nullptr;
    QAction* change_log_action = nullptr;
    QAction* change_log_register_action = nullptr;
    QAction* change_log_verify_action = nullptr;
    QAction* auditor_export_action = nullptr;

    // The pane and its entry, the whole register's view and the check.
    void _build_change_log_actions(QMenu* menu);
    void _build_auditor_export_action(QMenu* menu);
    void show_change_log_register();
    // Walks the chain on a worker thread; the result in a box.
    void verify_change_log();
    void export_auditor_package();

    // --- price changes (MainWindowPriceChanges.cpp) ------------------------------
    // "Preisänderungen" below the details; hidden until its menu entry opens it
    // or an upload makes a new current price list that changes prices.
    PriceChangesPane* price_changes_pane = nullptr;
    QAction* price_changes_action = nullptr;
    void _build_price_changes_actions(QMenu* menu);
    // The price list selected in the current-files table or the history.
    std::optional<FileRecord> _selected_price_list();
    // Fills the pane for the selection, when open.
    void show_price_changes();
    // `file` against its predecessor into the pane; false when there is no
    // comparison (the pane then says why). `ask`: unsure columns are asked.
    bool _show_price_comparison(const FileRecord& file, bool ask, bool* has_changes = nullptr);
    // After an upload: a new current price list among `uploaded` with changes opens the pane.
    void _price_changes_after_upload(qint64 supplier_id, const QString& typ, const QString& label,
                                     const QVector<FileRecord>& uploaded);
    // Columns as answered before for the list's supplier, type and label (settings.json "price_list_columns").
    std::optional<PriceColumns> _remembered_price_columns(const FileRecord& file) const;
    void _remember_price_columns(const FileRecord& file, const PriceColumns& columns);
    // Applies remembered or asked columns; false when the columns stay unknown.
    bool _settle_price_columns(PriceSource& source, bool ask);

    // --- local data folder or server (ServerModeControls, MainWindowServer.cpp) ---
    // The menu entries after the comfort entries; the window only swaps the register.
    ServerModeControls* server_mode = nullptr;
    // --- server connection (MainWindowServerWatch.cpp) ----------------------------
    // Others' changes show without a restart. A lost connection stops the
    // watch; once an action has connected again, the watch resumes on the new
    // socket and the list is read again for what was missed meanwhile.
    QSocketNotifier* change_notifier = nullptr;
    QTimer* change_watch_timer = nullptr;
    void _watch_server_changes();
    void _arm_change_notifier();
    void _on_server_changed();
    // A notice that came while typed text waited for the autosave: acted on
    // once that save is done, or the timer ended without one.
    bool _change_notice_pending = false;
    // Reads the list again for a pending notice, unless a save or a long
    // operation is still in the way; throws what the server says.
    void _refresh_after_notice();
    // After the autosave: the pending notice's refresh, once the current action is over.
    void _notice_after_autosave();
    // Another workstation restored the server from a backup: everything is
    // read again and a box says so; typed text is dropped, not saved over it.
    void _reload_after_restore();

    // --- search inside the documents (DocumentSearchPane.cpp, MainWindowSearch.cpp)
    DocumentSearchPane* document_search_pane = nullptr;

    // A new indexer on the data shown now.
    void _start_indexer();
    // After documents were stored or deleted.
    void _document_index_changed();
    // Selects the document's supplier and its row in "Aktuelle Dateien", else in the history.
    void show_document(qint64 file_id);

    // Shows a refusal as "Keine Berechtigung", anything else as "Fehler" with the prefix.
    // A refusal of the server says in German what `action` it refused.
    void _report_error(const std::exception& error, const QString& prefix,
                       RefusedAction action = RefusedAction::Unknown);
    // The text of an error as the user reads it: a refusal of the server explained.
    static QString _error_text(const std::exception& error, RefusedAction action);

    // --- documents that run out, supplier import (MainWindowExpiry.cpp, MainWindowSupplierImport.cpp)
    QAction* expiring_action = nullptr;
    QAction* import_suppliers_action = nullptr;
    QAction* undo_import_action = nullptr;
    // What the last import wrote, until the next one or the end of the program.
    std::optional<SupplierImport::Undo> _last_import;
    void _build_expiry_actions(QMenu* menu);
    void show_expiring_documents();
    // Once a day at start, when switched on and something runs out.
    void check_expiring_at_start();
    // `first_list`: what the start check found, shown without reading again.
    bool _run_expiring_dialog(const QVector<ExpiringDocument>* first_list);
    // The review lists them as well, below its own table, when there are any.
    void _add_expiring_to_review(PriceReviewDialog& review);
    void _build_supplier_import_action(QMenu* menu);
    void _update_import_actions();
    void import_suppliers();
    void undo_supplier_import();

private:
    // What the server entries ask of the window.
    const RegisterLocation& current_register() const override;
    bool may_change_mode() override;
    bool store_server_setting(const std::optional<QString>& uri) override;
    void switch_register(RegisterLocation next_location, std::unique_ptr<SupplierService> next) override;
    void report_error(const std::exception& error, const QString& prefix) override;

    // What waits for the first paint: the search index's checks and the
    // expiry check at start. Runs once; at once for a window never shown.
    void _after_first_paint();
    bool _first_paint_passed = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QTableWidget;
class SupplierService;

// Fills a table of change-log rows: the first row holds the headers.
void fill_change_log_table(QTableWidget* table, const QVector<QStringList>& rows);

// "Änderungsverlauf": the selected supplier's change log, newest first, in a
// pane across the bottom of the window. It starts hidden; its menu entry opens
// and closes it, and it reads the log only while open.
class ChangeLogPane final : public QObject {
    Q_OBJECT
public:
    // What the pane needs from the window, which may switch its service.
    struct Source {
        std::function<SupplierService&()> service;
        std::function<void(const std::exception& error, const QString& prefix)> report_error;
    };

    ChangeLogPane(QMainWindow* window, Source source);

    // "Änderungsverlauf", checkable.
    QAction* add_menu_entry(QMenu* menu);
    // The supplier shown now; read again when the pane is open.
    void show_supplier(std::optional<qint64> supplier_id);
    void refresh();
    bool is_open() const;

    QDockWidget* dock() const { return dock_; }

    // The height under "change_log_height", where usable; the pane opens at it.
    void restore_sizes(const nlohmann::ordered_json& settings);
    // The height to store, with the open pane's present one: only one ever set.
    nlohmann::ordered_json sizes();

private:
    void _set_open(bool open);
    void _ensure_table();

    QMainWindow* window_;
    Source source_;
    QDockWidget* dock_ = nullptr;
    // Made when the pane first opens or is refreshed; null until then.
    QTableWidget* table_ = nullptr;
    QAction* action_ = nullptr;
    std::optional<qint64> supplier_id_;
    // As the user left it; 0: never set, the dock's own size.
    int height_ = 0;
};

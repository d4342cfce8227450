#pragma once

#include "services/PriceChanges.h"

#include <QObject>
#include <QString>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QAction;
class QDockWidget;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class QTableWidget;

// "Preisänderungen": a price list against the one current before it, in a
// pane across the bottom of the window. It starts hidden; its menu entry
// opens and closes it. What it shows, the window computes.
class PriceChangesPane final : public QObject {
    Q_OBJECT
public:
    PriceChangesPane(QMainWindow* window, std::function<void(const std::exception&, const QString&)> report_error);

    // "Preisänderungen", checkable.
    QAction* add_menu_entry(QMenu* menu);
    bool is_open() const;
    void open();

    // `heading`: which two lists are compared.
    void show_comparison(const QString& heading, const PriceComparison& comparison);
    // No comparison, only a line saying why.
    void show_message(const QString& text);

    // Through the file dialog, as CSV with the table's texts.
    void export_csv();

    // The height under "price_changes_height", where usable; the pane opens at it.
    void restore_sizes(const nlohmann::ordered_json& settings);
    nlohmann::ordered_json sizes();

    QDockWidget* dock = nullptr;
    // Made when the pane first opens or shows something; null until then.
    QLabel* summary = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* export_button = nullptr;
    QAction* action = nullptr;
    // The list compared last: after a deletion its label's new current list is shown.
    std::optional<FileRecord> shown_file;

signals:
    // The pane was opened: the window fills it for the selection.
    void opened();

private:
    void _set_open(bool open);
    void _ensure_contents();

    QMainWindow* window_;
    std::function<void(const std::exception&, const QString&)> report_error_;
    int height_ = 0;
};

#pragma once

#include "db/Record.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class PreviewPane;
class QAction;
class QMenu;
class QScrollArea;
class QSplitter;
class QTableWidget;
class QTreeWidget;
class QWidget;
class SupplierService;

// The preview of the selected document beside the detail panel, or below it
// where the details would lose width: the splitter around both, the pane, its
// menu entry, and the sizes the user left it at.
class PreviewPanel final : public QObject {
    Q_OBJECT
public:
    // What the panel reads from the window, which may switch its service.
    struct Source {
        std::function<SupplierService&()> service;
        std::function<std::optional<qint64>()> supplier_id;
        // True while the detail panel is filled: its views change without a choice of the user's.
        std::function<bool()> loading;
        QString (*display_typ)(const QString& typ) = nullptr;
        QString (*format_date)(const std::optional<QString>& value) = nullptr;
    };

    // `details` is the scroll area of the detail panel; the selections of
    // `current_table` and `history_tree` choose the document.
    PreviewPanel(QScrollArea* details, QTableWidget* current_table, QTreeWidget* history_tree, Source source,
                 QObject* parent);

    // The splitter with the details and the pane, for the window's own splitter.
    QWidget* widget() const;
    // "Vorschau", checkable; opens and closes the pane.
    void add_menu_entry(QMenu* menu);
    // After a render: another supplier or a deleted document empties the pane.
    void after_render(const QVector<FileRecord>& files);
    // The sizes under "preview_width" and "preview_height", where usable.
    void restore_sizes(const nlohmann::ordered_json& settings);
    // The sizes to store, with the open pane's present one: only those ever set.
    nlohmann::ordered_json sizes();

signals:
    // "Öffnen" in the pane, with the document's stored path.
    void open_requested(const QString& stored_path);

private:
    // The pane, made on first use; null until then.
    PreviewPane* _pane();
    bool _is_open() const;
    void _selection_changed(QWidget* view);
    std::optional<qint64> _selected_document_id(QWidget* view) const;
    void _set_open(bool open);
    void _keep_size();
    // What the detail panel needs to show its widest row without scrolling.
    int _detail_usable_width() const;
    // Beside the details where they keep their width, else below them.
    void _arrange(bool opened);
    void _show(std::optional<qint64> file_id);

    Source source_;
    QScrollArea* details_;
    QTableWidget* current_table_;
    QTreeWidget* history_tree_;
    QSplitter* preview_splitter_ = nullptr;
    PreviewPane* preview_ = nullptr;
    QAction* preview_action_ = nullptr;
    // Closed through the menu: a selection no longer opens it.
    bool closed_by_user_ = false;
    // The selected document, kept while the pane is closed.
    std::optional<qint64> wanted_id_;
    std::optional<qint64> supplier_id_;
    QString stored_path_;
    // Numbers the fetches from a server; only the newest is shown.
    int ticket_ = 0;
    // The size as the user left it, beside the details and below them; 0:
    // never set, half of the side.
    int width_ = 0;
    int height_ = 0;
};

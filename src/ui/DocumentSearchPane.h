#pragma once

#include "common/DataLocation.h"
#include "services/DocumentIndex.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DocumentIndexer;
class DocumentResultsModel;
class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QTimer;
class QTreeView;
class QVBoxLayout;
class SupplierService;

// Search inside the documents: the field under the supplier search, the hits
// in a pane across the bottom of the window, the index kept current in the
// background and its state in the status bar.
class DocumentSearchPane final : public QObject {
    Q_OBJECT
public:
    // What the pane needs from the window, which may switch its service.
    struct Source {
        std::function<SupplierService&()> service;
        // Shows an error of the index in a box, "Suchindex: " before it.
        std::function<void(const std::exception& error, const QString& prefix)> report_error;
    };

    // The field goes into `left_layout`, the hits into a dock of `window`.
    DocumentSearchPane(QMainWindow* window, QVBoxLayout* left_layout, Source source);
    // Stops the indexer after the document in hand and waits for it.
    ~DocumentSearchPane() override;

    // "Suchindex neu aufbauen" and "Nicht lesbare Dokumente…".
    void add_menu_entries(QMenu* menu);
    // A new indexer on the index of the data shown now; what the old one
    // still reports belongs to the old data.
    void start_indexer(const DocumentIndexSource& index);
    // Lets a held indexer work, from the next turn of the event loop.
    void release_indexer_soon();
    // The indexer waits until the window's first paint.
    bool indexer_held() const { return indexer_held_; }
    // After documents were stored or deleted.
    void documents_changed();
    void rebuild_index();
    void run_search();
    void show_skipped_documents();

    DocumentIndexer* indexer() const { return indexer_.get(); }
    // Whether searches can run: the index is open.
    bool index_open() const { return document_index_ != nullptr; }

signals:
    // A hit was opened.
    void document_chosen(qint64 file_id);

private:
    void _ensure_results();

    QMainWindow* window_;
    Source source_;
    DocumentIndexSource index_;
    QLineEdit* document_search_ = nullptr;
    QDockWidget* document_results_dock_ = nullptr;
    // Made at the first search or message; null until then.
    QLabel* document_results_note_ = nullptr;
    QTreeView* document_results_ = nullptr;
    DocumentResultsModel* document_results_model_ = nullptr;
    QTimer* document_search_timer_ = nullptr;
    QLabel* index_status_label_ = nullptr;
    QAction* rebuild_index_action_ = nullptr;
    QAction* skipped_documents_action_ = nullptr;
    // Works on connections of its own.
    std::unique_ptr<DocumentIndexer> indexer_;
    // The pane's own connection to the index, for the searches.
    std::unique_ptr<DocumentIndex> document_index_;
    bool search_pending_ = false;
    bool rebuild_requested_ = false;
    // The indexer's checks of the index file wait for the window's first paint.
    bool indexer_held_ = true;
};

// Search inside the documents: the field under the supplier search, the hits
// in a pane at the bottom, and the index kept current in the background.
#include "ui/MainWindow.h"

#include "ui/DocumentIndexer.h"
#include "ui/DocumentResultsModel.h"
#include "ui/Prompt.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QGroupBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Typing pauses this long before the search runs by itself.
constexpr int kSearchDelayMs = 300;

const char* const kRecordIdProperty = "record_id"; // the row buttons of "Aktuelle Dateien"

} // namespace

void MainWindow::_build_document_search(QVBoxLayout* left_layout)
{
    document_search = new QLineEdit(left_layout->parentWidget());
    document_search->setObjectName(QStringLiteral("document_search"));
    document_search->setPlaceholderText(QStringLiteral("In Dokumenten suchen..."));
    document_search->setClearButtonEnabled(true);
    left_layout->addWidget(document_search);

    document_search_timer = new QTimer(this);
    document_search_timer->setObjectName(QStringLiteral("document_search_timer"));
    document_search_timer->setSingleShot(true);
    document_search_timer->setInterval(kSearchDelayMs);
    connect(document_search_timer, &QTimer::timeout, this, [this] { run_document_search(); });
    connect(document_search, &QLineEdit::textChanged, this, [this] { document_search_timer->start(); });
    connect(document_search, &QLineEdit::returnPressed, this, [this] { run_document_search(); });

    // A pane across the bottom: the hits need the width of the window.
    document_results_dock = new QDockWidget(QStringLiteral("Treffer in Dokumenten"), this);
    document_results_dock->setObjectName(QStringLiteral("document_results_dock"));
    document_results_dock->setFeatures(QDockWidget::DockWidgetClosable);
    auto* pane = new QWidget(document_results_dock);
    auto* pane_layout = new QVBoxLayout(pane);
    pane_layout->setContentsMargins(4, 4, 4, 4);
    document_results_note = new QLabel(pane);
    document_results_note->setObjectName(QStringLiteral("document_results_note"));
    pane_layout->addWidget(document_results_note);
    document_results = new QTreeView(pane);
    document_results->setObjectName(QStringLiteral("document_results"));
    document_results_model = new DocumentResultsModel(document_results);
    document_results->setModel(document_results_model);
    document_results->setRootIsDecorated(false);
    document_results->setUniformRowHeights(true);
    document_results->setItemsExpandable(false);
    document_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    document_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    document_results->setSelectionMode(QAbstractItemView::SingleSelection);
    document_results->header()->setStretchLastSection(true);
    document_results->header()->setSectionsMovable(false);
    pane_layout->addWidget(document_results, 1);
    connect(document_results, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            show_document(index.data(DocumentResultsModel::FileIdRole).toLongLong());
    });
    document_results_dock->setWidget(pane);
    addDockWidget(Qt::BottomDockWidgetArea, document_results_dock);
    document_results_dock->hide();
    document_results->hide();

    index_status_label = new QLabel(this);
    index_status_label->setObjectName(QStringLiteral("index_status_label"));
    index_status_label->hide();
}

void MainWindow::_build_index_actions(QMenu* menu)
{
    rebuild_index_action = new QAction(QStringLiteral("Suchindex neu aufbauen"), menu);
    rebuild_index_action->setObjectName(QStringLiteral("rebuild_index_action"));
    skipped_documents_action = new QAction(QStringLiteral("Nicht lesbare Dokumente…"), menu);
    skipped_documents_action->setObjectName(QStringLiteral("skipped_documents_action"));
    menu->addAction(rebuild_index_action);
    menu->addAction(skipped_documents_action);
    connect(rebuild_index_action, &QAction::triggered, this, [this] { rebuild_search_index(); });
    connect(skipped_documents_action, &QAction::triggered, this, [this] { show_skipped_documents(); });
}

void MainWindow::_start_indexer()
{
    // Permanent: the mode text and timed messages keep their place beside it.
    if (index_status_label->parent() != statusBar())
        statusBar()->addPermanentWidget(index_status_label);
    // After a switch of the mode the old worker stops with the document in hand;
    // what it still reports belongs to the old data.
    if (indexer)
        indexer->disconnect(this);
    indexer.reset();
    _document_index.reset();
    index_status_label->clear();
    index_status_label->hide();
    indexer = std::make_unique<DocumentIndexer>(session.index_source());
    connect(indexer.get(), &DocumentIndexer::ready, this, [this] {
        try {
            _document_index = session.index_source().open();
        } catch (const std::exception& e) {
            document_results_note->setText(QStringLiteral("Suchindex nicht verfügbar: ") + QString::fromUtf8(e.what()));
            return;
        }
        if (_document_search_pending)
            run_document_search();
    });
    connect(indexer.get(), &DocumentIndexer::progress, this, [this](int done, int total) {
        index_status_label->setText(QStringLiteral("Suchindex: %1 von %2 Dokumenten …").arg(done).arg(total));
        index_status_label->show();
    });
    connect(indexer.get(), &DocumentIndexer::idle, this, [this] {
        index_status_label->clear();
        index_status_label->hide();
        // A rebuild asked for in the menu says that it is done.
        if (_index_rebuild_requested) {
            _index_rebuild_requested = false;
            statusBar()->showMessage(QStringLiteral("Suchindex aktuell"), 5000);
        }
        // Hits of documents indexed meanwhile show without a new keystroke.
        if (!document_results->isHidden())
            run_document_search();
    });
    connect(indexer.get(), &DocumentIndexer::failed, this, [this](const QString& message) {
        document_results_note->setText(QStringLiteral("Suchindex nicht verfügbar: ") + message);
    });
    if (_indexer_held)
        indexer->hold();
    indexer->update();
}

void MainWindow::_release_indexer_soon()
{
    // Queued: the paint in hand is finished first, and the window's thread never
    // runs the index's checks.
    QTimer::singleShot(0, this, [this] {
        _indexer_held = false;
        if (indexer)
            indexer->release();
    });
}

void MainWindow::_document_index_changed()
{
    // After a restore the index belongs to data no longer here.
    if (indexer && !service->data_replaced())
        indexer->update();
}

void MainWindow::rebuild_search_index()
{
    if (service->data_replaced())
        return;
    index_status_label->setText(QStringLiteral("Suchindex wird neu aufgebaut …"));
    index_status_label->show();
    _index_rebuild_requested = true;
    indexer->rebuild();
}

void MainWindow::run_document_search()
{
    document_search_timer->stop();
    const QString query = document_search->text();
    if (query.trimmed().isEmpty()) {
        document_results_model->set_hits({});
        document_results_note->clear();
        document_results->hide();
        document_results_dock->hide();
        _document_search_pending = false;
        return;
    }
    document_results->show();
    document_results_dock->show();
    if (DocumentIndex::query_terms(query).isEmpty()) {
        document_results_model->set_hits({});
        document_results_note->setText(QStringLiteral("Bitte mindestens %1 Zeichen eingeben.")
                                           .arg(DocumentIndex::kMinQueryLength));
        return;
    }
    if (!_document_index) {
        // Searched as soon as the index is open.
        _document_search_pending = true;
        document_results_note->setText(QStringLiteral("Suchindex wird vorbereitet …"));
        return;
    }
    _document_search_pending = false;
    QVector<DocumentHit> hits;
    try {
        hits = _document_index->search(query);
    } catch (const std::exception& e) {
        document_results_model->set_hits({});
        document_results_note->setText(QStringLiteral("Suche fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        return;
    }
    const int count = hits.size();
    document_results_model->set_hits(std::move(hits));
    if (count == 0)
        document_results_note->setText(QStringLiteral("Keine Treffer."));
    else if (count >= DocumentIndex::kMaxHits)
        document_results_note->setText(QStringLiteral("Die ersten %1 Treffer.").arg(count));
    else
        document_results_note->setText(count == 1 ? QStringLiteral("1 Treffer.")
                                                  : QStringLiteral("%1 Treffer.").arg(count));
    if (indexer && indexer->busy())
        document_results_note->setText(document_results_note->text()
                                       + QStringLiteral(" Der Suchindex wird noch aufgebaut."));
}

void MainWindow::show_document(qint64 file_id)
{
    std::optional<FileRecord> record;
    try {
        record = service->store().get_file_by_id(file_id);
    } catch (const std::exception& e) {
        _report_error(e, QString());
        return;
    }
    if (!record) {
        Prompt::warning(this, QStringLiteral("Nicht gefunden"), QStringLiteral("Datei nicht mehr vorhanden."));
        return;
    }
    const qint64 supplier_id = record->integer(QStringLiteral("supplier_id")).value_or(0);
    select_supplier(supplier_id);
    // The user may have chosen to stay with unsaved texts of another supplier.
    if (current_supplier_id != supplier_id)
        return;

    for (int row = 0; row < current_table->rowCount(); ++row) {
        const QWidget* button = current_table->cellWidget(row, 6);
        if (button && button->property(kRecordIdProperty).toLongLong() == file_id) {
            current_section->setChecked(true);
            current_table->setCurrentCell(row, 2);
            current_table->selectRow(row);
            current_table->scrollToItem(current_table->item(row, 2));
            return;
        }
    }
    for (int i = 0; i < history_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = history_tree->topLevelItem(i);
        if (item->data(1, Qt::UserRole).toLongLong() == file_id) {
            history_section->setChecked(true);
            history_tree->setCurrentItem(item);
            history_tree->scrollToItem(item);
            return;
        }
    }
}

void MainWindow::show_skipped_documents()
{
    QVector<SkippedDocument> skipped;
    try {
        if (_document_index)
            skipped = _document_index->skipped();
    } catch (const std::exception& e) {
        _report_error(e, QStringLiteral("Suchindex: "));
        return;
    }
    if (skipped.isEmpty()) {
        Prompt::information(this, QStringLiteral("Suchindex"), QStringLiteral("Alle Dokumente sind durchsuchbar."));
        return;
    }
    QStringList lines;
    for (const SkippedDocument& doc : qAsConst(skipped))
        lines << QStringLiteral("%1 – %2: %3").arg(doc.supplier_name, doc.filename, doc.reason);
    Prompt::information(this, QStringLiteral("Suchindex"),
                        QStringLiteral("Diese Dokumente sind nicht durchsuchbar:\n") + lines.join(QLatin1Char('\n')));
}

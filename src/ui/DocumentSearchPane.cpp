/*
 * Searches inside the documents from a line edit and lists the hits in a bottom dock. Two index
 * objects share the work: the DocumentIndexer fills the index on its own thread, and
 * document_index_, opened once the indexer reports ready, answers the searches on this one.
 * run_search is the single way to the results; the typing timer, the Return key and the indexer's
 * ready and idle signals all lead there. A search that comes too early is noted in search_pending_
 * and run when the index opens. start_indexer must run before a rebuild is asked for, and may run
 * again when the data source changes.
 */
#include "ui/DocumentSearchPane.h"

#include "services/SupplierService.h"
#include "ui/BottomDock.h"
#include "ui/DocumentIndexer.h"
#include "ui/DocumentResultsModel.h"
#include "ui/Prompt.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Typing pauses this long before the search runs by itself.
constexpr int kSearchDelayMs = 300;

} // namespace

DocumentSearchPane::DocumentSearchPane(QMainWindow* window, QVBoxLayout* left_layout, Source source)
    : QObject(window), window_(window), source_(std::move(source))
{
    setObjectName(QStringLiteral("document_search_pane"));
    document_search_ = new QLineEdit(left_layout->parentWidget());
    document_search_->setObjectName(QStringLiteral("document_search"));
    document_search_->setPlaceholderText(QStringLiteral("In Dokumenten suchen..."));
    document_search_->setClearButtonEnabled(true);
    left_layout->addWidget(document_search_);

    document_search_timer_ = new QTimer(this);
    document_search_timer_->setObjectName(QStringLiteral("document_search_timer"));
    document_search_timer_->setSingleShot(true);
    document_search_timer_->setInterval(kSearchDelayMs);
    connect(document_search_timer_, &QTimer::timeout, this, [this] { run_search(); });
    // Each change restarts the single-shot timer, so only the last one in a burst leads to a
    // search: keystrokes at 0, 200 and 400 ms search once, at about 700 ms.
    connect(document_search_, &QLineEdit::textChanged, this, [this] { document_search_timer_->start(); });
    connect(document_search_, &QLineEdit::returnPressed, this, [this] { run_search(); });

    // A pane across the bottom: the hits need the width of the window. What
    // it holds is made at the first search (_ensure_results).
    document_results_dock_ =
        add_bottom_dock(window_, QStringLiteral("Treffer in Dokumenten"), QStringLiteral("document_results_dock"));

    // Belongs to the window at first; the first start_indexer moves it into the status bar, and
    // later calls see the new parent and do not add it again.
    index_status_label_ = new QLabel(window_);
    index_status_label_->setObjectName(QStringLiteral("index_status_label"));
    index_status_label_->hide();
}

// Note, model and view are made together, so a non-null document_results_ vouches for all three.
// Code that touches one of them calls this first or checks that pointer.
void DocumentSearchPane::_ensure_results()
{
    if (document_results_)
        return;
    auto* pane = new QWidget(document_results_dock_);
    auto* pane_layout = new QVBoxLayout(pane);
    pane_layout->setContentsMargins(4, 4, 4, 4);
    document_results_note_ = new QLabel(pane);
    document_results_note_->setObjectName(QStringLiteral("document_results_note"));
    pane_layout->addWidget(document_results_note_);
    document_results_ = new QTreeView(pane);
    document_results_->setObjectName(QStringLiteral("document_results"));
    document_results_model_ = new DocumentResultsModel(document_results_);
    document_results_->setModel(document_results_model_);
    document_results_->setRootIsDecorated(false);
    document_results_->setUniformRowHeights(true);
    document_results_->setItemsExpandable(false);
    document_results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    document_results_->setSelectionBehavior(QAbstractItemView::SelectRows);
    document_results_->setSelectionMode(QAbstractItemView::SingleSelection);
    document_results_->header()->setStretchLastSection(true);
    document_results_->header()->setSectionsMovable(false);
    pane_layout->addWidget(document_results_, 1);
    connect(document_results_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit document_chosen(index.data(DocumentResultsModel::FileIdRole).toLongLong());
    });
    document_results_dock_->setWidget(pane);
    // Until a search shows the view, the note stands alone, which suits a message about an
    // unavailable index.
    document_results_->hide();
}

DocumentSearchPane::~DocumentSearchPane()
{
    // Stopping the indexer may run its last round on this thread: its signals
    // must not reach widgets that are already gone.
    if (indexer_) {
        indexer_->disconnect(this);
        indexer_.reset();
    }
}

void DocumentSearchPane::add_menu_entries(QMenu* menu)
{
    rebuild_index_action_ = new QAction(QStringLiteral("Suchindex neu aufbauen"), menu);
    rebuild_index_action_->setObjectName(QStringLiteral("rebuild_index_action"));
    skipped_documents_action_ = new QAction(QStringLiteral("Nicht lesbare Dokumente…"), menu);
    skipped_documents_action_->setObjectName(QStringLiteral("skipped_documents_action"));
    menu->addAction(rebuild_index_action_);
    menu->addAction(skipped_documents_action_);
    connect(rebuild_index_action_, &QAction::triggered, this, [this] { rebuild_index(); });
    connect(skipped_documents_action_, &QAction::triggered, this, [this] { show_skipped_documents(); });
}

void DocumentSearchPane::start_indexer(const DocumentIndexSource& index)
{
    // Permanent: the mode text and timed messages keep their place beside it.
    if (index_status_label_->parent() != window_->statusBar())
        window_->statusBar()->addPermanentWidget(index_status_label_);
    // After a switch of the mode the old worker stops with the document in hand;
    // what it still reports belongs to the old data.
    if (indexer_)
        indexer_->disconnect(this);
    // Destroying the indexer waits for its worker, so the old run has ended before the new source
    // is set and a new worker can start.
    indexer_.reset();
    // While this is null, run_search does not search but leaves a pending request, so no query
    // reaches the old data's index after a switch.
    document_index_.reset();
    index_status_label_->clear();
    index_status_label_->hide();
    index_ = index;
    indexer_ = std::make_unique<DocumentIndexer>(index_);
    // The worker emits this signal, and the automatic connection queues the call to this object's
    // thread. The index for searching is therefore opened here, separate from the one the worker
    // opens for itself.
    connect(indexer_.get(), &DocumentIndexer::ready, this, [this] {
        try {
            document_index_ = index_.open();
        } catch (const std::exception& e) {
            _ensure_results();
            document_results_note_->setText(QStringLiteral("Suchindex nicht verfügbar: ") +
                                            QString::fromUtf8(e.what()));
            return;
        }
        if (search_pending_)
            run_search();
    });
    connect(indexer_.get(), &DocumentIndexer::progress, this, [this](int done, int total) {
        index_status_label_->setText(QStringLiteral("Suchindex: %1 von %2 Dokumenten …").arg(done).arg(total));
        index_status_label_->show();
    });
    connect(indexer_.get(), &DocumentIndexer::idle, this, [this] {
        index_status_label_->clear();
        index_status_label_->hide();
        // A rebuild asked for in the menu says that it is done.
        if (rebuild_requested_) {
            rebuild_requested_ = false;
            window_->statusBar()->showMessage(QStringLiteral("Suchindex aktuell"), 5000);
        }
        // Hits of documents indexed meanwhile show without a new keystroke.
        if (document_results_ && !document_results_->isHidden())
            run_search();
    });
    connect(indexer_.get(), &DocumentIndexer::failed, this, [this](const QString& message) {
        _ensure_results();
        document_results_note_->setText(QStringLiteral("Suchindex nicht verfügbar: ") + message);
    });
    // Must precede update(), which would otherwise start the worker at once. While held, the
    // request is only recorded and the indexer counts as busy until release().
    if (indexer_held_)
        indexer_->hold();
    indexer_->update();
}

void DocumentSearchPane::release_indexer_soon()
{
    // Queued: the paint in hand is finished first, and the window's thread never
    // runs the index's checks.
    QTimer::singleShot(0, this, [this] {
        // Cleared even when there is no indexer yet, so that one made later starts without being
        // held.
        indexer_held_ = false;
        if (indexer_)
            indexer_->release();
    });
}

// May be called in quick succession: during a run, update() only sets a flag, and several requests
// merge into one further round.
void DocumentSearchPane::documents_changed()
{
    // After a restore the index belongs to data no longer here.
    if (indexer_ && !source_.service().data_replaced())
        indexer_->update();
}

void DocumentSearchPane::rebuild_index()
{
    if (source_.service().data_replaced())
        return;
    index_status_label_->setText(QStringLiteral("Suchindex wird neu aufgebaut …"));
    index_status_label_->show();
    // Makes the next idle signal announce the finished rebuild; ordinary updates end without a
    // message.
    rebuild_requested_ = true;
    indexer_->rebuild();
}

void DocumentSearchPane::run_search()
{
    // Return, ready and idle can get here while the timer still runs; without the stop the same
    // text would be searched a second time.
    document_search_timer_->stop();
    const QString query = document_search_->text();
    _ensure_results();
    // Blank input also drops a waiting search; otherwise the ready signal would run one for text
    // that is no longer there.
    if (query.trimmed().isEmpty()) {
        document_results_model_->set_hits({});
        document_results_note_->clear();
        document_results_->hide();
        document_results_dock_->hide();
        search_pending_ = false;
        return;
    }
    document_results_->show();
    document_results_dock_->show();
    // Text that yields no search terms keeps the pane open with a hint, and the old hits go, since
    // they belong to another query.
    if (DocumentIndex::query_terms(query).isEmpty()) {
        document_results_model_->set_hits({});
        document_results_note_->setText(
            QStringLiteral("Bitte mindestens %1 Zeichen eingeben.").arg(DocumentIndex::kMinQueryLength));
        return;
    }
    // Only the wish to search is kept, not the text: the ready handler calls run_search again,
    // which reads whatever the field holds by then.
    if (!document_index_) {
        // Searched as soon as the index is open.
        search_pending_ = true;
        document_results_note_->setText(QStringLiteral("Suchindex wird vorbereitet …"));
        return;
    }
    search_pending_ = false;
    QVector<DocumentHit> hits;
    try {
        hits = document_index_->search(query);
    } catch (const std::exception& e) {
        document_results_model_->set_hits({});
        document_results_note_->setText(QStringLiteral("Suche fehlgeschlagen: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Taken before the move below, after which `hits` can no longer be relied on for its size.
    const int count = hits.size();
    document_results_model_->set_hits(std::move(hits));
    // No hits, one hit and several each get their own wording. A count that reaches kMaxHits is
    // worded as "the first" hits, because more may exist than were returned.
    if (count == 0)
        document_results_note_->setText(QStringLiteral("Keine Treffer."));
    else if (count >= DocumentIndex::kMaxHits)
        document_results_note_->setText(QStringLiteral("Die ersten %1 Treffer.").arg(count));
    else
        document_results_note_->setText(count == 1 ? QStringLiteral("1 Treffer.")
                                                   : QStringLiteral("%1 Treffer.").arg(count));
    // Added to the text just set, for example "7 Treffer. Der Suchindex wird noch aufgebaut." The
    // indexer clears its busy state before it emits idle, so the search repeated by the idle
    // handler sets the note without this addition.
    if (indexer_ && indexer_->busy())
        document_results_note_->setText(document_results_note_->text() +
                                        QStringLiteral(" Der Suchindex wird noch aufgebaut."));
}

void DocumentSearchPane::show_skipped_documents()
{
    QVector<SkippedDocument> skipped;
    try {
        if (document_index_)
            skipped = document_index_->skipped();
    } catch (const std::exception& e) {
        // Goes to the window's error report and not to the note, as the results pane may be closed
        // or not made yet.
        source_.report_error(e, QStringLiteral("Suchindex: "));
        return;
    }
    if (skipped.isEmpty()) {
        Prompt::information(window_, QStringLiteral("Suchindex"), QStringLiteral("Alle Dokumente sind durchsuchbar."));
        return;
    }
    QStringList lines;
    // The three texts go into one arg() call, which fills all places in a single pass. With
    // chained calls, a file name containing "%3" would be taken for a placeholder.
    for (const SkippedDocument& doc : qAsConst(skipped))
        lines << QStringLiteral("%1 – %2: %3").arg(doc.supplier_name, doc.filename, doc.reason);
    Prompt::information(window_, QStringLiteral("Suchindex"),
                        QStringLiteral("Diese Dokumente sind nicht durchsuchbar:\n") + lines.join(QLatin1Char('\n')));
}

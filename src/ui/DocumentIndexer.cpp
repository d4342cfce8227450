#include "ui/DocumentIndexer.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>
#include <QtConcurrent>

namespace {
constexpr qint64 kReportInterval = 100; // ms
} // namespace

DocumentIndexer::DocumentIndexer(DocumentIndexSource source, QObject* parent)
    : QObject(parent), source_(std::move(source))
{
    connect(this, &DocumentIndexer::ready, this, [this] { ready_ = true; });
    connect(&watcher_, &QFutureWatcher<void>::finished, this, [this] {
        bool more = false;
        {
            const QMutexLocker lock(&mutex_);
            more = update_requested_ || rebuild_requested_;
        }
        if (more && !cancelled_)
            start();
        else {
            working_ = false;
            emit idle();
        }
    });
}

DocumentIndexer::~DocumentIndexer()
{
    cancelled_ = true;
    // The checks of a large index file take a while: cut off, not waited for.
    // An interrupt that falls between two statements is lost when the next
    // one starts, so it is repeated until the worker is done.
    while (in_work_) {
        stop_.stop();
        QThread::msleep(1);
    }
    watcher_.waitForFinished();
}

void DocumentIndexer::update()
{
    {
        const QMutexLocker lock(&mutex_);
        update_requested_ = true;
    }
    start();
}

void DocumentIndexer::rebuild()
{
    {
        const QMutexLocker lock(&mutex_);
        rebuild_requested_ = true;
    }
    start();
}

void DocumentIndexer::release()
{
    held_ = false;
    if (working_)
        start();
}

void DocumentIndexer::start()
{
    if (watcher_.isRunning() || cancelled_)
        return;
    // Busy from the request on, also while held.
    working_ = true;
    if (held_)
        return;
    watcher_.setFuture(QtConcurrent::run([this] { work(); }));
}

// On the worker: everything here uses connections of its own.
void DocumentIndexer::work()
{
    in_work_ = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } leaving{in_work_};
    // Stopped before it began (the destructor may run it on its own thread): nothing to check.
    if (cancelled_)
        return;
    try {
        if (!prepared_) {
            // A file made anew fills through the progress in the status bar.
            source_.prepare(&stop_);
            prepared_ = true;
            emit ready();
        }
        const std::unique_ptr<DocumentIndex> index = source_.open(&stop_);
        for (;;) {
            bool rebuild = false;
            {
                const QMutexLocker lock(&mutex_);
                if (!update_requested_ && !rebuild_requested_)
                    break;
                rebuild = rebuild_requested_;
                update_requested_ = rebuild_requested_ = false;
            }
            if (rebuild)
                index->clear();
            else
                index->prune();
            // A report every tenth of a second at most: documents that give no
            // text go by in thousands a second, and every report lays out the
            // status bar on the window's thread.
            QElapsedTimer since_report;
            index_pending(
                *index,
                [this, &since_report](int done, int total) {
                    if (since_report.isValid() && done != total && since_report.elapsed() < kReportInterval)
                        return;
                    since_report.start();
                    emit progress(done, total);
                },
                [this] { return cancelled_.load(); });
            if (cancelled_)
                return;
        }
    } catch (const std::exception& e) {
        // Stopped on the way: nothing failed.
        if (cancelled_)
            return;
        const QString message = QString::fromUtf8(e.what());
        // Not tried again in a loop: the next upload, delete or rebuild asks anew.
        {
            const QMutexLocker lock(&mutex_);
            update_requested_ = rebuild_requested_ = false;
        }
        emit failed(message);
    }
}

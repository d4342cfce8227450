#pragma once

#include "services/DocumentIndex.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QObject>

#include <atomic>

// Keeps the search index current on a thread of its own: reading a document
// (OCR above all) can take seconds. Requests made while it works are taken up
// when it is done. Its destructor stops after the document in hand, cutting off
// a statement on the local index file, and waits.
class DocumentIndexer final : public QObject {
    Q_OBJECT
public:
    explicit DocumentIndexer(DocumentIndexSource source, QObject* parent = nullptr);
    ~DocumentIndexer() override;

    // Indexes the documents without entry and drops the entries of deleted ones;
    // the first run also repairs or creates the local index file.
    void update();
    // Reads every document again.
    void rebuild();
    // Requests wait without a worker until release(): the checks of the index
    // file cost more than the window needs for its first paint.
    void hold() { held_ = true; }
    void release();
    // From a request until the end of the last run.
    bool busy() const { return working_; }
    // Whether the first run has made the index ready for searching.
    bool is_ready() const { return ready_; }

signals:
    void ready();
    void progress(int done, int total);
    // After the last requested run.
    void idle();
    void failed(const QString& message);

private:
    void start();
    void work();

    const DocumentIndexSource source_;
    QMutex mutex_;
    bool update_requested_ = false;
    bool rebuild_requested_ = false;
    std::atomic<bool> prepared_{false};
    std::atomic<bool> cancelled_{false};
    // While work() runs on the worker.
    std::atomic<bool> in_work_{false};
    IndexStop stop_;
    bool ready_ = false;
    bool working_ = false;
    bool held_ = false;
    QFutureWatcher<void> watcher_;
};

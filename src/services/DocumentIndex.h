#pragma once

#include "common/DataLocation.h"
#include "content/TextExtraction.h"
#include "db/Record.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct sqlite3;

// Stops the work on a local index from another thread: the statement running
// on a connection it watches ends at once, and so does every later one; the
// index file is left as it is.
class IndexStop {
public:
    void stop();
    bool stopped() const { return stopped_; }
    // For the lifetime of a connection, on the thread that uses it.
    void watch(sqlite3* handle);
    void unwatch(sqlite3* handle);

private:
    std::mutex mutex_;
    QVector<sqlite3*> handles_;
    std::atomic<bool> stopped_{false};
};

// One document whose text contains the query.
struct DocumentHit {
    FileRecord file;        // the file record's columns
    QString supplier_name;
    bool current = false;   // the current document of its supplier, type and label
    QString snippet;        // one line around the first hit
    int mark_start = -1;    // the hit inside `snippet`, -1 when not shown
    int mark_length = 0;
};

// A file record whose text is not in the index yet.
struct PendingDocument {
    qint64 file_id = 0;
    QString path;
    QString filename;
};

// A document whose text could not be read, and why.
struct SkippedDocument {
    qint64 file_id = 0;
    QString supplier_name;
    QString filename;
    QString reason;
};

// The text of every archived document, folded for searching (common/TextFold.h),
// beside the register: a file of its own next to app.db, or a table on the
// server, so that what one workstation indexed every other one finds. An
// instance belongs to the thread that opened it.
class DocumentIndex {
public:
    // Shorter queries are not searched: every document would match.
    static constexpr int kMinQueryLength = 3;
    static constexpr int kMaxHits = 200;
    // Hits ranked at most: a word found in nearly every document lists the
    // first of them, not the best of all.
    static constexpr int kMaxCandidates = 2000;

    virtual ~DocumentIndex() = default;

    // Documents containing every word of the query (a word shorter than three
    // letters only together with a longer one); current documents first, then
    // by supplier, type, label and newest validity. Empty for a short query.
    QVector<DocumentHit> search(const QString& query, int limit = kMaxHits);

    // The file records without entry.
    virtual QVector<PendingDocument> unindexed() = 0;
    // A readable file with the document's content: the archived file itself,
    // or a copy of a server document in `folder`.
    virtual QString readable_copy(const PendingDocument& document, const QString& folder) = 0;
    // Stores what was read of the document, replacing an earlier entry.
    virtual void put(qint64 file_id, const ExtractedText& text) = 0;
    // Removes the entries of documents that are no longer in the register.
    virtual void prune() = 0;
    // Removes every entry.
    virtual void clear() = 0;
    virtual QVector<SkippedDocument> skipped() = 0;

    // Words of a query as they are searched, folded; empty for a short query.
    static QStringList query_terms(const QString& query);

protected:
    // Up to `cap` documents containing every term, with file record and supplier name.
    virtual QVector<DocumentHit> candidates(const QStringList& terms, int cap) = 0;
    // The ids among the hits' records that are current for their supplier,
    // type and label, as Database::current_by_label decides it over all of
    // that supplier's records.
    virtual QSet<qint64> current_files(const QVector<DocumentHit>& hits) = 0;
    // The start of each document's text up to `after` characters past the
    // first place of the folded term.
    virtual QHash<qint64, QString> text_heads(const QVector<qint64>& file_ids, const QString& term, int after) = 0;

public:

    // The local index file for the database file; `index_file` must exist
    // (see prepare_local_file).
    // `stop`: see IndexStop; a stopped check throws OperationCancelled.
    static std::unique_ptr<DocumentIndex> open_local(const QString& index_file, const QString& database_file,
                                                     IndexStop* stop = nullptr);
    // Creates the index file when it is missing, and again when it is damaged
    // or of another layout; true when it had to be made anew.
    static bool prepare_local_file(const QString& index_file, IndexStop* stop = nullptr);
    // The index table on the server, created when missing. `password`: see PgConnection.
    static std::unique_ptr<DocumentIndex> open_server(const QString& conninfo, const QString& password);
};

// Opens the index belonging to a register (see RegisterLocation::index_source): on its
// server, else the file beside its database. Callable on any thread.
struct DocumentIndexSource {
    QString server;         // connection parameters; empty for the local index
    QString password;       // typed in for the server; null: libpq finds one
    QString index_file;
    QString database_file;
    bool is_server() const { return !server.isEmpty(); }
    // Repairs the local file first (an index made anew starts empty).
    // `stop` ends the local file's checks and statements early (see IndexStop).
    void prepare(IndexStop* stop = nullptr) const;
    std::unique_ptr<DocumentIndex> open(IndexStop* stop = nullptr) const;
};

// Reads and stores every document without entry, reporting (done, total)
// before each; stops between two documents when `cancelled` says so. A
// document that cannot be read is stored as skipped.
// Returns the number of documents handled.
int index_pending(DocumentIndex& index, const std::function<void(int, int)>& progress,
                  const std::function<bool()>& cancelled, const ExtractionLimits& limits = {});

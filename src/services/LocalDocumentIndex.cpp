// The local index: an SQLite file of its own beside app.db, whose folded text
// a full-text table with the trigram tokenizer searches for any part of a word.
#include "services/DocumentIndex.h"

#include "common/AppError.h"
#include "common/TextFold.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

namespace {

const char* const kSchemaVersion = "1";

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
    // Every document read, also those that gave no text: `skipped` says why.
    "CREATE TABLE IF NOT EXISTS documents (file_id INTEGER PRIMARY KEY, skipped TEXT NOT NULL DEFAULT '')",
    // rowid = file id; the original text is kept for the snippets.
    "CREATE VIRTUAL TABLE IF NOT EXISTS texts USING fts5(folded, content UNINDEXED, tokenize = 'trigram')",
};

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString text_of(const SQLite::Column& column)
{
    return column.isNull() ? QString() : QString::fromUtf8(column.getText(), column.getBytes());
}

// The first `count` columns; the names are read once and shared by every row.
Record read_record(SQLite::Statement& st, int count, QStringList& columns)
{
    if (columns.isEmpty())
        for (int i = 0; i < count; ++i)
            columns << QString::fromUtf8(st.getColumnName(i));
    QVector<QVariant> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        const SQLite::Column column = st.getColumn(i);
        if (column.isNull())
            values << QVariant();
        else if (column.getType() == SQLITE_INTEGER)
            values << QVariant(static_cast<qlonglong>(column.getInt64()));
        else
            values << QVariant(text_of(column));
    }
    return Record(columns, values);
}

// Keeps a connection under an IndexStop while it is open.
class Watched {
public:
    Watched(IndexStop* stop, SQLite::Database& db) : stop_(stop), handle_(db.getHandle())
    {
        if (stop_)
            stop_->watch(handle_);
    }
    ~Watched()
    {
        if (stop_)
            stop_->unwatch(handle_);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

private:
    IndexStop* stop_;
    sqlite3* handle_;
};

void throw_if_stopped(const IndexStop* stop)
{
    if (stop && stop->stopped())
        throw OperationCancelled();
}

void remove_with_side_files(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
}

bool usable(const QString& file, IndexStop* stop)
{
    try {
        SQLite::Database db(utf8(file), SQLite::OPEN_READWRITE, 5000);
        const Watched watched(stop, db);
        SQLite::Statement version(db, "SELECT value FROM meta WHERE key = 'schema'");
        if (!version.executeStep() || text_of(version.getColumn(0)) != QLatin1String(kSchemaVersion))
            return false;
        SQLite::Statement tables(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('documents', 'texts')");
        if (!tables.executeStep() || tables.getColumn(0).getInt() != 2)
            return false;
        SQLite::Statement check(db, "PRAGMA quick_check");
        return check.executeStep() && text_of(check.getColumn(0)) == QLatin1String("ok");
    } catch (const SQLite::Exception&) {
        // A check cut off says nothing about the file: it is kept.
        throw_if_stopped(stop);
        return false;
    }
}

class LocalDocumentIndex final : public DocumentIndex {
public:
    LocalDocumentIndex(const QString& index_file, const QString& database_file, IndexStop* stop)
        : db_(utf8(index_file), SQLite::OPEN_READWRITE, 5000), watched_(stop, db_)
    {
        // Derived data: a commit need not wait for the disk, a damaged file is rebuilt.
        db_.exec("PRAGMA synchronous = NORMAL");
        if (!QFileInfo::exists(database_file))
            throw AppError(QStringLiteral("Datenbank nicht gefunden: %1").arg(database_file));
        SQLite::Statement attach(db_, "ATTACH DATABASE ? AS app");
        attach.bind(1, utf8(database_file));
        attach.exec();
    }

    QVector<DocumentHit> candidates(const QStringList& terms, int cap) override
    {
        QStringList phrases;
        QString extra;
        QStringList short_terms;
        for (const QString& term : terms) {
            if (term.size() >= kMinQueryLength) {
                QString quoted = term;
                phrases << QLatin1Char('"') + quoted.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            } else {
                // The trigram table finds no word this short: checked in the matches.
                extra += QStringLiteral(" AND instr(folded, ?) > 0");
                short_terms << term;
            }
        }
        const QString sql = QStringLiteral("SELECT f.id, f.supplier_id, f.typ, f.filename, f.path, f.label, f.gueltig_ab,"
                                           " f.hochgeladen_am, s.name AS supplier_name"
                                           // The matches first, then their records: the
                                           // other way round every record is matched.
                                           " FROM (SELECT rowid AS id FROM texts WHERE texts MATCH ?")
                            + extra
                            + QStringLiteral(" LIMIT ?) m CROSS JOIN app.files f ON f.id = m.id"
                                             " LEFT JOIN app.suppliers s ON s.id = f.supplier_id");
        SQLite::Statement st(db_, utf8(sql));
        int index = 1;
        st.bind(index++, utf8(phrases.join(QStringLiteral(" AND "))));
        for (const QString& term : qAsConst(short_terms))
            st.bind(index++, utf8(term));
        st.bind(index, cap);
        QVector<DocumentHit> hits;
        QStringList columns;
        while (st.executeStep()) {
            DocumentHit hit;
            hit.file = read_record(st, 8, columns);
            hit.supplier_name = text_of(st.getColumn(8));
            hits << hit;
        }
        return hits;
    }

    // The same choice as Database::current_by_label, made on the bare columns
    // (a supplier may hold ten thousand records) and kept per supplier until
    // the file records change.
    QSet<qint64> current_files(const QVector<DocumentHit>& hits) override
    {
        QSet<qint64> supplier_ids;
        for (const DocumentHit& hit : hits)
            supplier_ids.insert(hit.file.integer(QStringLiteral("supplier_id")).value_or(0));
        // Read before the records: a change in between is seen next time.
        SQLite::Statement version(db_, "PRAGMA app.data_version");
        version.executeStep();
        const qint64 now = version.getColumn(0).getInt64();
        if (now != cached_version_) {
            cached_version_ = now;
            // File records are only ever added and removed, and their ids are
            // never given twice: the count and the highest id tell whether the
            // change was one of them, or only a supplier's notes.
            SQLite::Statement files(db_, "SELECT COUNT(*), MAX(id) FROM app.files");
            files.executeStep();
            const QPair<qint64, qint64> stamp(files.getColumn(0).getInt64(), files.getColumn(1).getInt64());
            if (stamp != cached_files_) {
                current_cache_.clear();
                cached_files_ = stamp;
            }
        }
        SQLite::Statement st(db_, "SELECT id, typ, label, gueltig_ab, hochgeladen_am FROM app.files"
                                  " WHERE supplier_id = ? AND COALESCE(label, '') <> ''");
        QSet<qint64> current;
        for (qint64 supplier : supplier_ids) {
            auto cached = current_cache_.find(supplier);
            if (cached == current_cache_.end()) {
                st.reset();
                st.bind(1, static_cast<int64_t>(supplier));
                cached = current_cache_.insert(supplier, current_of(st));
            }
            for (qint64 id : *cached)
                current.insert(id);
        }
        return current;
    }

    QHash<qint64, QString> text_heads(const QVector<qint64>& file_ids, const QString& term, int after) override
    {
        SQLite::Statement head(db_, // Folding may shorten a text (a dropped e, an accent) to half at most.
        "SELECT substr(content, 1, 2 * instr(folded, ?1) + ?2) FROM texts WHERE rowid = ?3");
        QHash<qint64, QString> heads;
        for (qint64 id : file_ids) {
            head.reset();
            head.bind(1, utf8(term));
            head.bind(2, after);
            head.bind(3, static_cast<int64_t>(id));
            if (head.executeStep())
                heads.insert(id, text_of(head.getColumn(0)));
        }
        return heads;
    }

    QVector<PendingDocument> unindexed() override
    {
        SQLite::Statement st(db_, "SELECT f.id, f.path, f.filename FROM app.files f"
                                  " WHERE NOT EXISTS (SELECT 1 FROM documents d WHERE d.file_id = f.id) ORDER BY f.id");
        QVector<PendingDocument> pending;
        while (st.executeStep())
            pending << PendingDocument{st.getColumn(0).getInt64(), text_of(st.getColumn(1)), text_of(st.getColumn(2))};
        return pending;
    }

    QString readable_copy(const PendingDocument& document, const QString&) override { return document.path; }

    void put(qint64 file_id, const ExtractedText& text) override
    {
        QString content = text.text;
        content.replace(QChar(u'\0'), QChar(u' '));
        SQLite::Transaction transaction(db_);
        SQLite::Statement entry(db_, "INSERT OR REPLACE INTO documents (file_id, skipped) VALUES (?, ?)");
        entry.bind(1, static_cast<int64_t>(file_id));
        entry.bind(2, utf8(text.skipped));
        entry.exec();
        SQLite::Statement old(db_, "DELETE FROM texts WHERE rowid = ?");
        old.bind(1, static_cast<int64_t>(file_id));
        old.exec();
        if (!content.isEmpty()) {
            SQLite::Statement insert(db_, "INSERT INTO texts (rowid, folded, content) VALUES (?, ?, ?)");
            insert.bind(1, static_cast<int64_t>(file_id));
            insert.bind(2, utf8(fold_for_search(content)));
            insert.bind(3, utf8(content));
            insert.exec();
        }
        transaction.commit();
    }

    void prune() override
    {
        SQLite::Transaction transaction(db_);
        db_.exec("DELETE FROM texts WHERE rowid NOT IN (SELECT id FROM app.files)");
        db_.exec("DELETE FROM documents WHERE file_id NOT IN (SELECT id FROM app.files)");
        transaction.commit();
    }

    void clear() override
    {
        SQLite::Transaction transaction(db_);
        db_.exec("DELETE FROM texts");
        db_.exec("DELETE FROM documents");
        transaction.commit();
    }

    QVector<SkippedDocument> skipped() override
    {
        SQLite::Statement st(db_, "SELECT d.file_id, s.name, f.filename, d.skipped FROM documents d"
                                  " JOIN app.files f ON f.id = d.file_id LEFT JOIN app.suppliers s ON s.id = f.supplier_id"
                                  " WHERE d.skipped <> '' ORDER BY s.name, f.filename, d.file_id");
        QVector<SkippedDocument> result;
        while (st.executeStep())
            result << SkippedDocument{st.getColumn(0).getInt64(), text_of(st.getColumn(1)), text_of(st.getColumn(2)),
                                      text_of(st.getColumn(3))};
        return result;
    }

private:
    // A record's place in the current-version order; no value is the least.
    struct Rank {
        std::optional<QByteArray> effective, uploaded;
        qint64 id = 0;

        static int compare(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b)
        {
            if (!a || !b)
                return bool(a) - bool(b);
            return a->compare(*b); // UTF-8 bytes sort as code points
        }
        bool before(const Rank& other) const
        {
            if (const int c = compare(effective, other.effective))
                return c > 0;
            if (const int c = compare(uploaded, other.uploaded))
                return c > 0;
            return id > other.id;
        }
    };

    static std::optional<QByteArray> bytes_of(const SQLite::Column& column)
    {
        if (column.isNull())
            return std::nullopt;
        return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
    }

    // The best record of each type and label among the statement's rows.
    static QVector<qint64> current_of(SQLite::Statement& st)
    {
        QHash<QByteArray, Rank> best;
        while (st.executeStep()) {
            Rank rank{bytes_of(st.getColumn(3)), bytes_of(st.getColumn(4)), st.getColumn(0).getInt64()};
            if (!rank.effective)
                rank.effective = rank.uploaded;
            // No type counts as the empty one, as in current_by_label.
            const QByteArray key = bytes_of(st.getColumn(1)).value_or(QByteArray()) + '\0'
                                   + *bytes_of(st.getColumn(2));
            const auto it = best.find(key);
            if (it == best.end())
                best.insert(key, rank);
            else if (rank.before(*it))
                *it = rank;
        }
        QVector<qint64> ids;
        ids.reserve(best.size());
        for (const Rank& rank : qAsConst(best))
            ids << rank.id;
        return ids;
    }

    SQLite::Database db_;
    const Watched watched_;
    qint64 cached_version_ = -1;
    QPair<qint64, qint64> cached_files_{-1, -1};
    QHash<qint64, QVector<qint64>> current_cache_;
};

} // namespace

namespace {

// Texts folded by an older version are folded again from their originals:
// much cheaper than reading every document anew.
void refold_if_older(const QString& index_file, IndexStop* stop)
{
    SQLite::Database db(utf8(index_file), SQLite::OPEN_READWRITE, 5000);
    const Watched watched(stop, db);
    SQLite::Statement version(db, "SELECT value FROM meta WHERE key = 'fold'");
    if (version.executeStep() && text_of(version.getColumn(0)) == QLatin1String(kFoldVersion))
        return;
    SQLite::Transaction transaction(db);
    SQLite::Statement rows(db, "SELECT rowid, content FROM texts");
    SQLite::Statement update(db, "UPDATE texts SET folded = ? WHERE rowid = ?");
    while (rows.executeStep()) {
        update.reset();
        update.bind(1, utf8(fold_for_search(text_of(rows.getColumn(1)))));
        update.bind(2, rows.getColumn(0).getInt64());
        update.exec();
    }
    SQLite::Statement mark(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('fold', ?)");
    mark.bind(1, kFoldVersion);
    mark.exec();
    transaction.commit();
}

} // namespace

bool DocumentIndex::prepare_local_file(const QString& index_file, IndexStop* stop)
{
    throw_if_stopped(stop);
    if (QFileInfo::exists(index_file) && usable(index_file, stop)) {
        refold_if_older(index_file, stop);
        return false;
    }
    throw_if_stopped(stop);
    remove_with_side_files(index_file);
    SQLite::Database db(utf8(index_file), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    // Readers (the window's searches) never wait for the indexing writer.
    db.exec("PRAGMA journal_mode = WAL");
    SQLite::Transaction transaction(db);
    for (const char* sql : kSchema)
        db.exec(sql);
    SQLite::Statement version(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema', ?)");
    version.bind(1, kSchemaVersion);
    version.exec();
    SQLite::Statement fold(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('fold', ?)");
    fold.bind(1, kFoldVersion);
    fold.exec();
    transaction.commit();
    return true;
}

std::unique_ptr<DocumentIndex> DocumentIndex::open_local(const QString& index_file, const QString& database_file,
                                                         IndexStop* stop)
{
    throw_if_stopped(stop);
    return std::make_unique<LocalDocumentIndex>(index_file, database_file, stop);
}

namespace {

int stop_requested(void* stop)
{
    return static_cast<IndexStop*>(stop)->stopped() ? 1 : 0;
}

} // namespace

void IndexStop::stop()
{
    stopped_ = true;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (sqlite3* handle : qAsConst(handles_))
        sqlite3_interrupt(handle);
}

void IndexStop::watch(sqlite3* handle)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        handles_.append(handle);
    }
    // Also between the interrupt and the next statement: the VM asks every
    // thousand instructions.
    sqlite3_progress_handler(handle, 1000, &stop_requested, this);
}

void IndexStop::unwatch(sqlite3* handle)
{
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    const std::lock_guard<std::mutex> lock(mutex_);
    handles_.removeOne(handle);
}

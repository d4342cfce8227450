// The index on the server: one table beside the register's, searched with
// LIKE on the folded text, which a pg_trgm index speeds up where it exists.
#include "services/DocumentIndex.h"

#include "common/AppError.h"
#include "common/TextFold.h"
#include "db/PgDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace {

// A LIKE pattern matching the text anywhere.
QString contains_pattern(const QString& term)
{
    // Backslash is LIKE's default escape character, so a typed % or _ is matched literally: "5%_a"
    // becomes "%5\%\_a%". The backslash itself must be escaped too, or it would swallow the
    // character after it. An empty term gives "%%", which matches every text.
    QString escaped;
    for (const QChar c : term) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// An array literal of ids for "= ANY($n::bigint[])".
QString id_array(const QVector<qint64>& ids)
{
    // The ids 3 and 7 give "{3,7}"; an empty list gives "{}", for which "= ANY" matches no row.
    // Only digits, signs and commas can occur between the braces, so no quoting is needed.
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

class ServerDocumentIndex final : public DocumentIndex {
public:
    ServerDocumentIndex(const QString& conninfo, const QString& password) : db_(conninfo, password)
    {
        // This connection never reads the register's change notices.
        db_.connection().exec("UNLISTEN *");
        // Done before the object can be used, so that the other methods may rely on the table
        // being there.
        ensure_table();
    }

    QVector<DocumentHit> candidates(const QStringList& terms, int cap) override
    {
        QString where;
        PgParams params;
        for (const QString& term : terms) {
            params.push_back(pg_text(contains_pattern(term)));
            where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
                     + QStringLiteral("d.folded LIKE $%1").arg(params.size());
        }
        params.push_back(pg_int(cap));
        // Whether a hit is current is decided in the same query, for the rows
        // it returns: a second round trip would cost as much as the search.
        // Only the first record of each hit's type and label is read, found in
        // the index files_current: a supplier may hold ten thousand records.
        const QByteArray sql =
            (QStringLiteral("SELECT f.id, f.supplier_id, f.typ, f.filename, f.path, f.label,"
                            " f.gueltig_ab, f.hochgeladen_am, s.name AS supplier_name,"
                            " (COALESCE(f.label, '') <> '' AND f.id = (SELECT g.id FROM files g"
                            " WHERE g.supplier_id = f.supplier_id AND g.typ = f.typ AND g.label = f.label"
                            " ORDER BY ") +
             current_order_keys(SqlDialect::postgres()) +
             QStringLiteral(" LIMIT 1)) AS is_current"
                            " FROM document_texts d JOIN files f ON f.id = d.file_id"
                            " LEFT JOIN suppliers s ON s.id = f.supplier_id") +
             where + QStringLiteral(" LIMIT $%1").arg(params.size()))
                .toUtf8();
        const QStringList file_columns = {QStringLiteral("id"),         QStringLiteral("supplier_id"),
                                          QStringLiteral("typ"),        QStringLiteral("filename"),
                                          QStringLiteral("path"),       QStringLiteral("label"),
                                          QStringLiteral("gueltig_ab"), QStringLiteral("hochgeladen_am")};
        QVector<DocumentHit> hits;
        current_.clear();
        for (const Record& row : db_.connection().query(sql.constData(), params)) {
            DocumentHit hit;
            QVector<QVariant> values;
            for (const QString& column : file_columns)
                values << row.value(column);
            hit.file = Record(file_columns, values);
            hit.supplier_name = row.text_or_empty(QStringLiteral("supplier_name"));
            if (row.text_or_empty(QStringLiteral("is_current")) == QLatin1String("t"))
                current_.insert(hit.file.id());
            hits << hit;
        }
        return hits;
    }

    QSet<qint64> current_files(const QVector<DocumentHit>& hits) override
    {
        QSet<qint64> current;
        for (const DocumentHit& hit : hits)
            if (current_.contains(hit.file.id()))
                current.insert(hit.file.id());
        return current;
    }

    QHash<qint64, QString> text_heads(const QVector<qint64>& file_ids, const QString& term, int after) override
    {
        // The position found in the folded text is doubled to be sure of reaching the same place
        // in the original: a term at position 100 with `after` 80 fetches the first 280
        // characters. A term that is not found has position 0, which leaves the first `after`
        // characters. Files without an entry are missing from the result.
        QHash<qint64, QString> heads;
        for (const Record& row : db_.connection().query(
                 // Folding may shorten a text (a dropped e, an accent) to half at most.
                 "SELECT file_id, substr(content, 1, 2 * strpos(folded, $1) + $2::integer) AS head FROM document_texts"
                 " WHERE file_id = ANY($3::bigint[])",
                 {pg_text(term), pg_int(after), pg_text(id_array(file_ids))}))
            heads.insert(row.integer(QStringLiteral("file_id")).value_or(0), row.text_or_empty(QStringLiteral("head")));
        return heads;
    }

    QVector<PendingDocument> unindexed() override
    {
        // A document that was skipped has an entry as well, so it is not offered again until the
        // index is cleared.
        QVector<PendingDocument> pending;
        for (const Record& row : db_.connection().query(
                 "SELECT f.id, f.path, f.filename FROM files f"
                 " WHERE NOT EXISTS (SELECT 1 FROM document_texts d WHERE d.file_id = f.id) ORDER BY f.id"))
            pending << PendingDocument{row.id(), row.text_or_empty(QStringLiteral("path")),
                                       row.text_or_empty(QStringLiteral("filename"))};
        return pending;
    }

    QString readable_copy(const PendingDocument& document, const QString& folder) override
    {
        // Only the last part of the stored name, so the copy stays in the folder;
        // the extension tells the reader the format.
        QString name = QFileInfo(document.filename).fileName();
        if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
            name = QStringLiteral("dokument");
        // The id in front keeps documents of the same name apart: files 12 and 15, both
        // "scan.pdf", become "12_scan.pdf" and "15_scan.pdf".
        const QString target = QDir(folder).filePath(QString::number(document.file_id) + QLatin1Char('_') + name);
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            throw AppError(target + QStringLiteral(": ") + out.errorString());
        // The document arrives in pieces and is written as it comes. QSaveFile collects them in a
        // temporary file that takes the target's name only at commit(), so an exception on the way
        // leaves no half-written copy under that name.
        db_.read_content(document.path, [&out](const char* data, int size) {
            if (out.write(data, size) != size)
                throw AppError(out.fileName() + QStringLiteral(": ") + out.errorString());
        });
        if (!out.commit())
            throw AppError(target + QStringLiteral(": ") + out.errorString());
        return target;
    }

    void put(qint64 file_id, const ExtractedText& text) override
    {
        // The server keeps no NUL in a text.
        QString content = text.text;
        // Replaced before folding, so that both columns come from the same text; a space also
        // keeps the words on either side apart and the length unchanged.
        content.replace(QChar(u'\0'), QChar(u' '));
        // A document deleted meanwhile gets no entry.
        db_.connection().exec(
            "INSERT INTO document_texts (file_id, content, folded, skipped)"
            " SELECT $1::bigint, $2, $3, $4 WHERE EXISTS (SELECT 1 FROM files WHERE id = $1::bigint)"
            " ON CONFLICT (file_id) DO UPDATE SET content = EXCLUDED.content, folded = EXCLUDED.folded,"
            " skipped = EXCLUDED.skipped",
            {pg_int(file_id), pg_text(content), pg_text(fold_for_search(content)), pg_text(text.skipped)});
    }

    // Entries go with their file records (ON DELETE CASCADE).
    void prune() override {}

    // Afterwards unindexed() returns every file record, so the whole index is built anew from the
    // documents.
    void clear() override { db_.connection().exec("DELETE FROM document_texts"); }

    QVector<SkippedDocument> skipped() override
    {
        // The left join keeps documents without a supplier, whose name then reads as empty. The
        // file id comes last in the order so that equal names keep a fixed sequence.
        QVector<SkippedDocument> result;
        for (const Record& row : db_.connection().query(
                 "SELECT d.file_id, s.name, f.filename, d.skipped FROM document_texts d"
                 " JOIN files f ON f.id = d.file_id LEFT JOIN suppliers s ON s.id = f.supplier_id"
                 " WHERE d.skipped <> '' ORDER BY s.name, f.filename, d.file_id"))
            result << SkippedDocument{row.integer(QStringLiteral("file_id")).value_or(0),
                                      row.text_or_empty(QStringLiteral("name")),
                                      row.text_or_empty(QStringLiteral("filename")),
                                      row.text_or_empty(QStringLiteral("skipped"))};
        return result;
    }

private:
    void ensure_table()
    {
        PgConnection& c = db_.connection();
        // One transaction spans the lock, the creation and the folding. The advisory lock is held
        // until it ends, so a second program starting at the same time waits here and then finds
        // the finished table instead of failing on creating it again.
        PgTransaction transaction(c);
        // The lock the register's schema is created under.
        c.exec("SELECT pg_advisory_xact_lock(7251634)");
        // to_regclass yields null for an unknown name where a cast would raise an error, and an
        // error here would abort the whole transaction.
        if (c.scalar("SELECT to_regclass('document_texts') IS NULL") == QStringLiteral("t"))
            c.exec("CREATE TABLE document_texts ("
                   " file_id bigint PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,"
                   " content text COLLATE \"C\" NOT NULL DEFAULT '',"
                   " folded text COLLATE \"C\" NOT NULL DEFAULT '',"
                   " skipped text COLLATE \"C\" NOT NULL DEFAULT '',"
                   " indexed_at timestamptz NOT NULL DEFAULT now())");
        if (c.scalar("SELECT to_regclass('document_texts_folded_trgm') IS NULL") == QStringLiteral("t")) {
            // Without pg_trgm every search reads the whole table: slower, still
            // right, so nothing to tell the user.
            c.exec("SAVEPOINT trigram");
            // A failed statement makes PostgreSQL refuse all further ones in the transaction until
            // it is rolled back to a savepoint. Without that, a missing extension or right would
            // also cost the table created above. As the index is then still absent, the next start
            // tries again.
            try {
                c.exec("CREATE EXTENSION IF NOT EXISTS pg_trgm");
                c.exec("CREATE INDEX document_texts_folded_trgm ON document_texts USING gin (folded gin_trgm_ops)");
                c.exec("RELEASE SAVEPOINT trigram");
            } catch (const AppError&) {
                c.exec("ROLLBACK TO SAVEPOINT trigram");
            }
        }
        // Still under the lock, so of two programs started together only the first folds; the
        // second reads the version already stored.
        refold_if_older(c);
        transaction.commit();
    }

    // Texts folded by an older version are folded again from their originals;
    // a role that may not write leaves them for one that may.
    void refold_if_older(PgConnection& c)
    {
        // A savepoint of its own: a failure undoes the folding and the version together, but keeps
        // the table and index made before.
        c.exec("SAVEPOINT refold");
        try {
            if (c.scalar("SELECT to_regclass('document_texts_meta') IS NULL") == QStringLiteral("t"))
                c.exec("CREATE TABLE document_texts_meta (key text PRIMARY KEY, value text NOT NULL)");
            // A missing row reads as an empty text instead of null, so there is always a string to
            // compare.
            if (c.scalar("SELECT COALESCE((SELECT value FROM document_texts_meta WHERE key = 'fold'), '')")
                != QLatin1String(kFoldVersion)) {
                // In pieces: the texts of a large register do not fit in memory at once.
                qint64 last = 0;
                // Each round continues after the last id seen rather than at an offset. With 450
                // texts the rounds bring 200, 200, 50 and then no rows, which ends the loop. The
                // updates do not touch file_id, so no text is passed over or read twice.
                for (;;) {
                    const QVector<Record> rows = c.query(
                        "SELECT file_id, content FROM document_texts WHERE file_id > $1::bigint ORDER BY file_id LIMIT 200",
                        {pg_int(last)});
                    if (rows.isEmpty())
                        break;
                    for (const Record& row : rows) {
                        last = row.integer(QStringLiteral("file_id")).value_or(0);
                        c.exec("UPDATE document_texts SET folded = $1 WHERE file_id = $2::bigint",
                               {pg_text(fold_for_search(row.text_or_empty(QStringLiteral("content")))), pg_int(last)});
                    }
                }
                // Stored only after the last piece, so the version never stands beside texts still
                // folded the old way.
                c.exec("INSERT INTO document_texts_meta (key, value) VALUES ('fold', $1)"
                       " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
                       {pg_text(QString::fromLatin1(kFoldVersion))});
            }
            c.exec("RELEASE SAVEPOINT refold");
        } catch (const AppError&) {
            c.exec("ROLLBACK TO SAVEPOINT refold");
        }
    }

    PgDatabase db_;
    // The current ones among the last candidates, as the server marked them.
    QSet<qint64> current_;
};

} // namespace

std::unique_ptr<DocumentIndex> DocumentIndex::open_server(const QString& conninfo, const QString& password)
{
    // Connecting and preparing the tables happen in the constructor, so opening may take long when
    // many texts have to be folded again.
    return std::make_unique<ServerDocumentIndex>(conninfo, password);
}

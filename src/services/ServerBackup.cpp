#include "services/ServerBackup.h"

#include "services/ChangeLogCopy.h"

#include "common/AppError.h"
#include "common/DataLocation.h"
#include "common/DocumentTypes.h"
#include "common/LibZip.h"
#include "db/ChangeLogTable.h"
#include "db/Database.h"
#include "db/PgDatabase.h"
#include "db/PgLargeObject.h"
#include "storage/FileStorage.h"
#include "workspace/DataBackup.h"
#include "workspace/ZipSource.h"
#include "workspace/ZipSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zip_support;

namespace {

// A file name from a record that stays one name: no folder, no way up.
QString safe_file_name(const QString& name)
{
    const QString last = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return QStringLiteral("dokument");
    return last;
}

// The first free name in the folder, as the archive folder names a second copy.
QString free_name(const QString& folder, const QString& name, const QSet<QString>& taken)
{
    const QFileInfo info(name);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix();
    const bool has_suffix = !suffix.isEmpty() && !stem.isEmpty();
    QString candidate = name;
    for (int n = 2; taken.contains(folder + candidate); ++n)
        candidate = has_suffix ? QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(suffix)
                               : QStringLiteral("%1 (%2)").arg(name).arg(n);
    return candidate;
}

// The small documents in the order libzip reads them, fetched a batch at a
// time when the first of a batch is opened.
struct SmallDocuments {
    PgConnection& connection;
    std::vector<quint32> oids;
    std::vector<qint64> sizes;
    size_t begin = 0;
    std::vector<QByteArray> batch;

    explicit SmallDocuments(PgConnection& c) : connection(c) {}

    QByteArray content(size_t position)
    {
        if (position < begin || position >= begin + batch.size()) {
            size_t end = position;
            qint64 bytes = 0;
            // At least one, then as many as fit.
            do
                bytes += sizes[end++];
            while (end < oids.size() && end - position < size_t(ServerBackup::kBatchDocuments) &&
                   bytes + sizes[end] <= ServerBackup::kBatchBytes);
            batch.clear();
            batch = PgLargeObject::read_all(connection, std::vector<quint32>(oids.begin() + std::ptrdiff_t(position),
                                                                             oids.begin() + std::ptrdiff_t(end)));
            begin = position;
        }
        return batch[position - begin];
    }
};

// One document, read by libzip from its large object while it writes the
// archive; exceptions stay on this side of libzip.
struct ObjectSource : ReadSource<ObjectSource> {
    PgConnection& connection;
    quint32 oid = 0;
    qint64 size = 0;
    std::unique_ptr<PgLargeObject> object;
    // A small document: its place among them, and its bytes while open.
    SmallDocuments* small = nullptr;
    size_t position = 0;
    QByteArray bytes;
    qint64 offset = 0;
    QString failure;

    ObjectSource(PgConnection& c, quint32 o, qint64 s, ArchiveProgress* k)
        : ReadSource(k), connection(c), oid(o), size(s)
    {
    }

    zip_int64_t fail(int code, const QString& message)
    {
        if (failure.isEmpty())
            failure = message;
        libzip().zip_error_set(&error, code, 0);
        return -1;
    }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        try {
            return ReadSource::handle(data, len, cmd);
        } catch (const std::exception& e) {
            object.reset();
            return fail(ZIP_ER_READ, QString::fromUtf8(e.what()));
        }
    }

    bool open_input()
    {
        if (small) {
            bytes = small->content(position);
            offset = 0;
        } else {
            object = std::make_unique<PgLargeObject>(connection, oid, false);
        }
        return true;
    }

    zip_int64_t read_input(void* data, zip_uint64_t len)
    {
        if (small) {
            const qint64 n = std::min<qint64>(qint64(len), bytes.size() - offset);
            std::memcpy(data, bytes.constData() + offset, size_t(n));
            offset += n;
            return n;
        }
        const int want = int(std::min<zip_uint64_t>(len, PgDatabase::kChunkSize));
        return object->read(static_cast<char*>(data), want);
    }

    void close_input()
    {
        object.reset();
        bytes = QByteArray();
    }

    bool stat_input(zip_stat_t* st)
    {
        libzip().zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = zip_uint64_t(size);
        st->mtime = std::time(nullptr);
        return true;
    }
};

void bind_value(SQLite::Statement& st, int index, const QVariant& value)
{
    if (value.isNull())
        st.bind(index);
    else if (value.type() == QVariant::LongLong)
        st.bind(index, static_cast<int64_t>(value.toLongLong()));
    else
        st.bind(index, value.toString().toStdString());
}

struct Document {
    QString entry;
    quint32 oid = 0;
    qint64 size = 0;
    ObjectSource* source = nullptr;
};

} // namespace

void ServerBackup::backup(PgDatabase& db, const QString& zip_path, const Progress& progress)
{
    PgConnection& c = db.connection();
    // One snapshot for rows and documents: changes by others meanwhile stay out.
    PgTransaction t(c);
    c.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");

    QTemporaryDir work;
    if (!work.isValid())
        throw AppError(QStringLiteral("Temporärer Ordner kann nicht angelegt werden: %1").arg(work.errorString()));
    const QString database_file = work.filePath(QStringLiteral("app.db"));
    // The local program's own schema, then the rows with their ids.
    {
        const Database schema(database_file, QString());
    }

    const QString archive_dir = DataLocation::in_working_directory().archive_dir();
    std::vector<Document> named;
    std::vector<Document> documents;
    QSet<QString> folders{QStringLiteral("suppliers/")};
    QSet<QString> taken;
    {
        SQLite::Database out(QFile::encodeName(database_file).toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction write(out);
        out.exec("DELETE FROM users");
        QHash<qint64, QString> supplier_names;
        // No group reads the local accounts: an admin's backup gets them
        // through the server's function, anyone else's carries none.
        const bool accounts = c.scalar("SELECT has_function_privilege(to_regprocedure('lr_backup_accounts()'),"
                                       " 'EXECUTE')") == QStringLiteral("t");
        for (const RegisterTable& table : register_tables()) {
            const bool is_users = qstrcmp(table.name, "users") == 0;
            if (is_users && !accounts)
                continue;
            const QString select = is_users ? QStringLiteral("SELECT %1 FROM lr_backup_accounts() ORDER BY id")
                                                  .arg(QLatin1String(table.columns))
                                            : table.select_all();
            const QVector<Record> rows = c.query(select.toUtf8().constData());
            SQLite::Statement insert(out, table.insert(SqlDialect::sqlite()).toStdString());
            const bool is_files = qstrcmp(table.name, "files") == 0;
            for (const Record& row : rows) {
                if (qstrcmp(table.name, "suppliers") == 0)
                    supplier_names.insert(row.id(), row.text_or_empty(QStringLiteral("name")));
                for (int i = 0; i < row.columns().size(); ++i) {
                    QVariant value = row.value(row.columns().at(i));
                    if (is_files && row.columns().at(i) == QLatin1String("path")) {
                        // Where the local program keeps such a document.
                        const qint64 supplier_id = row.integer(QStringLiteral("supplier_id")).value_or(0);
                        const QString folder =
                            QStringLiteral("suppliers/%1_%2/%3/")
                                .arg(supplier_id)
                                .arg(FileStorage::_slug(supplier_names.value(supplier_id)))
                                .arg(document_type(row.text_or_empty(QStringLiteral("typ"))).subfolder);
                        const QString name =
                            free_name(folder, safe_file_name(row.text_or_empty(QStringLiteral("filename"))), taken);
                        const QString entry = folder + name;
                        taken.insert(entry);
                        value = QDir(archive_dir).filePath(entry.mid(int(qstrlen("suppliers/"))));
                        const std::optional<quint32> oid =
                            PgDatabase::content_oid(row.text_or_empty(QStringLiteral("path")));
                        if (oid)
                            named.push_back({entry, *oid, 0, nullptr});
                    }
                    bind_value(insert, i + 1, value);
                }
                insert.exec();
                insert.reset();
            }
        }
        // The log as the server holds it, entry for entry with its hashes; the
        // empty schema above may have logged its own first account.
        out.exec("DELETE FROM change_log");
        if (c.scalar("SELECT to_regclass('change_log') IS NOT NULL") == QStringLiteral("t")) {
            const RegisterTable& log = change_log_table();
            SQLite::Statement insert(out, log.insert(SqlDialect::sqlite()).toStdString());
            for (const Record& row : c.query(log.select_all().toUtf8().constData())) {
                for (int i = 0; i < row.columns().size(); ++i)
                    bind_value(insert, i + 1, row.value(row.columns().at(i)));
                insert.exec();
                insert.reset();
            }
        }
        write.commit();
    }
    // All sizes in one round trip. A record whose bytes are gone keeps its
    // place, as a missing file does locally.
    if (!named.empty()) {
        std::vector<quint32> oids;
        oids.reserve(named.size());
        for (const Document& d : named)
            oids.push_back(d.oid);
        const QHash<quint32, qint64> sizes = PgLargeObject::sizes(c, oids);
        for (Document& d : named) {
            const auto found = sizes.constFind(d.oid);
            if (found == sizes.constEnd())
                continue;
            d.size = *found;
            documents.push_back(d);
            for (int cut = d.entry.indexOf(QLatin1Char('/')); cut >= 0;
                 cut = d.entry.indexOf(QLatin1Char('/'), cut + 1))
                folders.insert(d.entry.left(cut + 1));
        }
    }

    ArchiveProgress counter{progress};
    for (const Document& d : documents)
        counter.total += d.size;

    std::vector<std::unique_ptr<ObjectSource>> sources;
    ZipHandle archive;
    open_for_writing(archive, zip_path);
    zip_t* za = archive.za;
    const time_t now = std::time(nullptr);

    QStringList folder_list = folders.values();
    folder_list.sort();
    for (const QString& folder : folder_list)
        add_folder_entry(za, folder.toUtf8().constData(), ZIP_FL_ENC_UTF_8, now, 0755);
    const auto add_file = [&](const QString& entry, zip_source_t* source) {
        add_file_entry(za, entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8, now, 0644);
    };
    add_file(QStringLiteral("app.db"),
             libzip().zip_source_file(za, QFile::encodeName(database_file).constData(), 0, -1));
    SmallDocuments small(c);
    for (Document& d : documents) {
        sources.push_back(std::make_unique<ObjectSource>(c, d.oid, d.size, &counter));
        d.source = sources.back().get();
        if (d.size <= kSmallDocument) {
            d.source->small = &small;
            d.source->position = small.oids.size();
            small.oids.push_back(d.oid);
            small.sizes.push_back(d.size);
        }
        add_file(d.entry, libzip().zip_source_function(za, ObjectSource::callback, d.source));
    }

    progress.step(0, counter.total);
    if (libzip().zip_close(za) != 0) {
        if (counter.cancelled)
            throw OperationCancelled();
        for (const auto& source : sources)
            if (!source->failure.isEmpty())
                throw AppError(source->failure);
        throw AppError(zip_message(libzip().zip_get_error(za)));
    }
    archive.za = nullptr;
    t.commit();
    progress.commit();

    // Read back: every entry there, every document with the bytes that went in.
    ZipHandle check;
    open_written(check, zip_path);
    const zip_int64_t expected = zip_int64_t(folders.size() + 1 + int(documents.size()));
    const zip_int64_t count = libzip().zip_get_num_entries(check.za, 0);
    if (count != expected)
        throw AppError(QStringLiteral("Das Archiv enthält %1 statt %2 Einträge.").arg(count).arg(expected));
    for (const Document& d : documents) {
        zip_stat_t st;
        if (libzip().zip_stat(check.za, d.entry.toUtf8().constData(), 0, &st) != 0 || st.size != zip_uint64_t(d.size) ||
            d.source->read_bytes != zip_uint64_t(d.size) || st.crc != d.source->crc)
            throw_with_path(QStringLiteral("Eintrag im Archiv weicht vom Dokument ab"), d.entry);
    }
}

namespace {

// The file entries of the archive by the path they restore to; a later entry
// of the same path wins, as in the local restore. Links are left out there and here.
QHash<QString, zip_uint64_t> file_entries(zip_t* za)
{
    QHash<QString, zip_uint64_t> entries;
    const zip_int64_t count = libzip().zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const ArchiveEntry entry = archive_entry(za, zip_uint64_t(i));
        if (entry.is_folder || entry.is_link)
            continue;
        entries.insert(entry.path, zip_uint64_t(i));
    }
    return entries;
}

// The archive entry a local record's path names: the longest tail of the
// path that is an entry, since the data folder's own place is not kept.
std::optional<zip_uint64_t> entry_of(const QString& path, const QHash<QString, zip_uint64_t>& entries)
{
    const QStringList parts =
        QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const QString tail = parts.mid(i).join(QLatin1Char('/'));
        if (tail == QLatin1String("app.db"))
            break;
        const auto found = entries.constFind(tail);
        if (found != entries.constEnd())
            return *found;
    }
    return std::nullopt;
}

[[noreturn]] void refuse(const QString& reason)
{
    throw AppError(QStringLiteral("Die Sicherung wird auf dem Server nicht wiederhergestellt: ") + reason);
}

// A value's bytes as SQLite keeps them: getString's text may end at a NUL.
QByteArray bytes_of(const SQLite::Column& column)
{
    const void* data = column.getBlob();
    return QByteArray(static_cast<const char*>(data), column.getBytes());
}

// What a record restored without its document holds as its path: never the
// name of a document on the server, so that opening it says the file is gone.
const QString kMissingDocument = QStringLiteral("fehlt:");

// Where each file record's document comes from: the archive's own entry that
// its path names, and each entry for one record only. A record whose document
// the archive lacks (a backup where it was already missing) keeps its place
// without one; a record that names a document on a server ("server:…", which
// no backup writes) is refused, since it would share that document with
// whatever record owns it.
class EntryMap {
public:
    explicit EntryMap(const QHash<QString, zip_uint64_t>& entries) : entries_(entries)
    {
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            names_.insert(it.value(), it.key());
    }

    // The entry's path, as messages show it.
    QString name(zip_uint64_t entry) const { return names_.value(entry); }

    std::optional<zip_uint64_t> take(qint64 id, const QString& filename, const QString& path)
    {
        const std::optional<zip_uint64_t> entry = entry_of(path, entries_);
        if (!entry) {
            if (path.startsWith(QLatin1String("server:")))
                refuse(QStringLiteral("Die Datei „%1“ (Datensatz %2) verweist auf ein Dokument außerhalb der "
                                      "Sicherung (%3).")
                           .arg(filename)
                           .arg(id)
                           .arg(path));
            return std::nullopt;
        }
        const auto earlier = taken_.constFind(*entry);
        if (earlier != taken_.constEnd())
            refuse(QStringLiteral("Die Dateien „%1“ (Datensatz %2) und „%3“ (Datensatz %4) verweisen auf dasselbe "
                                  "Dokument „%5“.")
                       .arg(earlier->second)
                       .arg(earlier->first)
                       .arg(filename)
                       .arg(id)
                       .arg(name(*entry)));
        taken_.insert(*entry, {id, filename});
        return entry;
    }

private:
    const QHash<QString, zip_uint64_t>& entries_;
    QHash<zip_uint64_t, QString> names_;
    QHash<zip_uint64_t, std::pair<qint64, QString>> taken_;
};

// The size of an entry as its headers give it.
zip_uint64_t declared_size(zip_t* za, zip_uint64_t index)
{
    zip_stat_t st;
    if (libzip().zip_stat_index(za, index, 0, &st) != 0)
        throw AppError(zip_message(libzip().zip_get_error(za)));
    return (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
}

// Hands an entry's bytes to `sink` piece by piece and refuses it when it holds
// more or fewer bytes than its header says: no more than that is ever read, so
// what reaches the server is bounded by what the archive really holds.
void read_entry(zip_t* za, zip_uint64_t index, const QString& shown, zip_uint64_t declared, std::vector<char>& buffer,
                const std::function<void(const char*, zip_int64_t)>& sink)
{
    ZipFile from(za, index, shown);
    zip_uint64_t read = 0;
    for (;;) {
        // One byte past the header's size is enough to tell that it lies.
        const zip_uint64_t left = declared - read;
        const zip_uint64_t want = left < buffer.size() ? left + 1 : buffer.size();
        const zip_int64_t n = from.read(buffer.data(), want);
        if (n == 0)
            break;
        read += zip_uint64_t(n);
        if (read > declared)
            break;
        sink(buffer.data(), n);
    }
    if (read != declared)
        refuse(QStringLiteral("Das Dokument „%1“ ist nicht so groß, wie das Archiv angibt.").arg(shown));
}

// Whether the archive's accounts hold an admin who can sign in: the role and a
// password hash as the program writes it. Without one, a restore would leave
// nobody but a default password to look after the register.
bool has_admin_account(const QString& database_file)
{
    SQLite::Database in(QFile::encodeName(database_file).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement admins(in, "SELECT COUNT(*) FROM users WHERE role = 'admin' AND typeof(password_hash) = 'text'"
                                 " AND length(CAST(password_hash AS BLOB)) = 64"
                                 " AND password_hash NOT GLOB '*[^0-9a-f]*'");
    return admins.executeStep() && admins.getColumn(0).getInt64() > 0;
}

} // namespace

void ServerBackup::remove_old_documents(PgConnection& c)
{
    // The records go now; their documents stay until sweep_unused_documents,
    // after the commit (see lr_files_unlink in schema.sql).
    c.exec("SET LOCAL lr.documents_later = 'on'");
    c.exec("DELETE FROM files");
}

void ServerBackup::sweep_unused_documents(PgConnection& c)
{
    // Short transactions in the order of the numbers: few locks each, and
    // every document looked at once.
    std::optional<QString> after = QStringLiteral("0");
    while ((after = c.scalar("SELECT lr_documents_sweep($1::oid, 500)", {pg_text(after)})))
        ;
}

void ServerBackup::restore(PgDatabase& db, const QString& zip_path, const Progress& progress)
{
    ZipHandle archive;
    open_for_reading(archive, zip_path);
    zip_t* za = archive.za;
    const QHash<QString, zip_uint64_t> entries = file_entries(za);

    // The archive's database, checked as the local restore checks it.
    QTemporaryDir work;
    if (!work.isValid())
        throw AppError(QStringLiteral("Temporärer Ordner kann nicht angelegt werden: %1").arg(work.errorString()));
    const QString database_file = work.filePath(QStringLiteral("app.db"));
    std::vector<char> buffer(PgDatabase::kChunkSize);
    if (entries.contains(QStringLiteral("app.db"))) {
        ZipFile in(za, entries.value(QStringLiteral("app.db")), QStringLiteral("app.db"));
        QFile out(database_file);
        if (!out.open(QIODevice::WriteOnly))
            throw AppError(database_file + QStringLiteral(": ") + out.errorString());
        for (;;) {
            const zip_int64_t n = in.read(buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (out.write(buffer.data(), n) != n)
                throw AppError(database_file + QStringLiteral(": ") + out.errorString());
        }
    }
    DataBackup::check_register_file(database_file);
    // Asked before the upgrade below, which would give an empty table the
    // default admin password.
    if (!has_admin_account(database_file))
        throw AppError(
            QStringLiteral("Die Sicherung enthält kein Admin-Konto und wird auf dem Server nicht wiederhergestellt."));
    // Columns an older program did not have yet are added, as at its next start.
    {
        const Database upgrade(database_file, default_admin_password());
    }

    SQLite::Database in(QFile::encodeName(database_file).toStdString(), SQLite::OPEN_READONLY);
    const std::vector<PgParams> log = read_change_log(in);
    ArchiveProgress counter{progress};
    {
        // Refused here already, before the server is touched; the restore
        // below maps the records again, whatever order they come in.
        EntryMap map(entries);
        SQLite::Statement files(in, "SELECT id, filename, path FROM files ORDER BY id");
        while (files.executeStep()) {
            const std::optional<zip_uint64_t> entry =
                map.take(files.getColumn(0).getInt64(), QString::fromUtf8(bytes_of(files.getColumn(1))),
                         QString::fromUtf8(bytes_of(files.getColumn(2))));
            // Headers may claim anything; the sum stays far from overflowing.
            constexpr zip_uint64_t kMost = 1ULL << 61;
            if (entry)
                counter.total =
                    qint64(std::min(zip_uint64_t(counter.total) + std::min(declared_size(za, *entry), kMost), kMost));
        }
    }
    progress.step(0, counter.total);

    PgConnection& c = db.connection();
    PgTransaction t(c);
    // Nobody writes in between; readers see the old register until the commit.
    c.exec("LOCK TABLE suppliers, contacts, files, users IN EXCLUSIVE MODE");
    // The rows below are the archive's, not changes of anyone: one entry says so.
    const bool logged = begin_server_bulk(c);
    remove_old_documents(c);
    for (const char* table : {"files", "contacts", "suppliers", "users"})
        c.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)).toUtf8().constData());

    // The rows and small documents go out without waiting for each answer;
    // a large document's pieces need the connection to themselves.
    std::optional<PgPipeline> pipeline;
    const auto pipelined = [&]() -> PgPipeline& {
        if (!pipeline)
            pipeline.emplace(c);
        return *pipeline;
    };
    const auto answered = [&] {
        if (pipeline)
            pipeline->finish();
        pipeline.reset();
    };
    EntryMap map(entries);
    for (const RegisterTable& table : register_tables()) {
        SQLite::Statement rows(in, table.select_all().toStdString());
        const QByteArray insert = table.insert(SqlDialect::postgres()).toUtf8();
        const bool is_files = qstrcmp(table.name, "files") == 0;
        // A small document is written with its record in one statement.
        QByteArray insert_small;
        if (is_files) {
            const int count = table.column_count();
            QStringList values;
            for (int i = 1; i <= count; ++i)
                values << (i == 5 ? QStringLiteral("'server:' || lo.oid::text || '/' || $5")
                                  : QStringLiteral("$%1").arg(i));
            // The document, its bytes and its record in one round trip.
            insert_small = QStringLiteral("WITH lo AS (SELECT d.oid FROM lr_document_create() AS d(oid),"
                                          " LATERAL lo_put(d.oid, 0, $%1::bytea))"
                                          " INSERT INTO files (%2) SELECT %3 FROM lo")
                               .arg(count + 1)
                               .arg(QLatin1String(table.columns), values.join(QStringLiteral(", ")))
                               .toUtf8();
        }
        while (rows.executeStep()) {
            PgParams params;
            for (int i = 0; i < rows.getColumnCount(); ++i) {
                const SQLite::Column column = rows.getColumn(i);
                if (column.isNull()) {
                    params.push_back(PgParam());
                    continue;
                }
                // The server's texts hold no NUL, and libpq would end the value there.
                const QByteArray value = bytes_of(column);
                if (value.contains('\0'))
                    refuse(QStringLiteral("Tabelle „%1“, Spalte „%2“ (Datensatz %3) enthält ein Nullzeichen.")
                               .arg(QLatin1String(table.name), QString::fromUtf8(rows.getColumnName(i)))
                               .arg(rows.getColumn(0).getInt64()));
                params.push_back(value);
            }
            if (is_files) {
                // Column 4 is the path, 3 the file name.
                const QString filename = QString::fromUtf8(params[3].value_or(QByteArray()));
                const QString path = QString::fromUtf8(params[4].value_or(QByteArray()));
                const std::optional<zip_uint64_t> entry = map.take(rows.getColumn(0).getInt64(), filename, path);
                if (!entry) {
                    params[4] = (kMissingDocument + filename).toUtf8();
                    pipelined().exec(insert.constData(), params);
                    continue;
                }
                const zip_uint64_t declared = declared_size(za, *entry);
                const QString shown = map.name(*entry);
                const auto counted = [&](zip_int64_t n) {
                    counter.done += n;
                    progress.step(counter.done, counter.total);
                };
                if (declared <= zip_uint64_t(kSmallDocument)) {
                    QByteArray content;
                    read_entry(za, *entry, shown, declared, buffer, [&](const char* data, zip_int64_t n) {
                        content.append(data, int(n));
                        counted(n);
                    });
                    // The statement puts the new document's number before the file name.
                    params[4] = filename.toUtf8();
                    params.push_back(QByteArray("\\x") + content.toHex());
                    pipelined().exec(insert_small.constData(), params);
                    continue;
                }
                answered();
                const quint32 oid = PgLargeObject::create(c);
                params[4] = QStringLiteral("server:%1/%2").arg(oid).arg(filename).toUtf8();
                {
                    PgLargeObject object(c, oid, true);
                    read_entry(za, *entry, shown, declared, buffer, [&](const char* data, zip_int64_t n) {
                        object.write(data, int(n));
                        counted(n);
                    });
                }
            }
            pipelined().exec(insert.constData(), params);
        }
        // New rows continue after the restored ids, taken from the archive:
        // an admin may not read the accounts on the server.
        SQLite::Statement highest(
            in, QStringLiteral("SELECT COALESCE(max(id), 0) + 1 FROM %1").arg(QLatin1String(table.name)).toStdString());
        highest.executeStep();
        pipelined().exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), $1::bigint, false)")
                             .arg(QLatin1String(table.name))
                             .toUtf8()
                             .constData(),
                         {pg_int(highest.getColumn(0).getInt64())});
    }
    answered();
    if (logged)
        finish_server_bulk(c, log, "restore", QFileInfo(zip_path).fileName());
    c.exec("SELECT pg_notify('lieferantenregister', 'restore')");
    progress.step(counter.done, counter.total);
    progress.commit();
    t.commit();
    try {
        sweep_unused_documents(c);
    } catch (const AppError&) {
        // The restore itself is committed; documents left over go with the next restore's sweep.
    }
}

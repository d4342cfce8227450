#include "db/PgDatabase.h"

#include "common/AppError.h"
#include "db/PgLargeObject.h"
#include "db/PgSqlConnection.h"

#include "db/LibPq.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

// The SQL of packaging/server, compiled into the library.
static void init_server_resources()
{
    Q_INIT_RESOURCE(server);
}

namespace {

QByteArray server_sql(const QString& name)
{
    QFile file(QStringLiteral(":/server/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// What a superuser does before the owner role creates the objects: the
// database and its schema belong to that role.
const char* const kHandOver =
    "DO $hand_over$ BEGIN"
    " EXECUTE format('ALTER DATABASE %I OWNER TO lieferanten_eigentuemer', current_database());"
    " ALTER SCHEMA public OWNER TO lieferanten_eigentuemer;"
    " END $hand_over$";

[[noreturn]] void throw_lo_error(PgConnection& c)
{
    if (c.broken())
        c.throw_last_error();
    // The large-object calls leave libpq's severity prefix on the server's message.
    QString message = c.last_error();
    if (message.startsWith(QLatin1String("ERROR:  ")))
        message.remove(0, 8);
    throw AppError(message);
}

} // namespace

PgDatabase::PgDatabase(const QString& conninfo, const QString& password)
    : RegisterQueries(std::make_unique<PgSqlConnection>(conninfo, password)),
      connection_(static_cast<PgSqlConnection&>(sql()).connection())
{
    ensure_schema();
}

PgDatabase::PgDatabase(AsPerson, const QString& conninfo, const QString& user, const QString& password)
    : RegisterQueries(std::make_unique<PgSqlConnection>(conninfo, password, user)),
      connection_(static_cast<PgSqlConnection&>(sql()).connection())
{
}

std::unique_ptr<PgDatabase> PgDatabase::as_person(const QString& conninfo, const QString& user, const QString& password)
{
    return std::unique_ptr<PgDatabase>(new PgDatabase(AsPerson{}, conninfo, user, password));
}

void PgDatabase::ensure_schema()
{
    init_server_resources();
    const QByteArray roles = server_sql(QStringLiteral("roles.sql"));
    const QByteArray schema = server_sql(QStringLiteral("schema.sql"));
    const QByteArray people = server_sql(QStringLiteral("people.sql"));
    // Which version of the files made the schema: a program with other files
    // brings it up to date where the connection may.
    const QByteArray stamp =
        "Lieferantenregister " + QCryptographicHash::hash(roles + schema + people, QCryptographicHash::Sha256).toHex();

    // Two programs starting at once must not both create the schema.
    PgTransaction t(connection_);
    connection_.exec("SELECT pg_advisory_xact_lock(7251634)");
    const std::optional<Record> state = connection_.query_one(
        "SELECT to_regclass('suppliers') IS NOT NULL AND to_regclass('contacts') IS NOT NULL"
        " AND to_regclass('files') IS NOT NULL AND to_regclass('users') IS NOT NULL"
        " AND to_regclass('document_texts') IS NOT NULL AND to_regprocedure('lr_document_create()') IS NOT NULL"
        " AS usable,"
        " obj_description('public'::regnamespace, 'pg_namespace') IS NOT DISTINCT FROM $1 AS current,"
        " (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) AS superuser,"
        " CASE WHEN to_regrole('lieferanten_eigentuemer') IS NULL THEN false"
        "  ELSE pg_has_role(current_user, 'lieferanten_eigentuemer', 'MEMBER') END AS owner",
        {stamp});
    const auto yes = [&state](const char* column) {
        return state && state->text(QString::fromLatin1(column)) == QStringLiteral("t");
    };
    const bool superuser = yes("superuser");
    // A connection that may not create anything works on a usable schema as
    // it is; on a missing one the server refuses it in its own words (it may
    // neither create the roles nor become their owner).
    if (!yes("current") && (superuser || yes("owner") || !yes("usable"))) {
        connection_.exec_script(roles);
        if (superuser)
            connection_.exec(kHandOver);
        connection_.exec("SET LOCAL ROLE lieferanten_eigentuemer");
        connection_.exec_script(schema);
        if (!people.trimmed().isEmpty())
            connection_.exec_script(people);
        connection_.exec(QByteArray("COMMENT ON SCHEMA public IS " + connection_.literal(stamp)).constData());
        connection_.exec("RESET ROLE");
    }
    t.commit();
    connection_.listen("lieferantenregister");
}

qint64 PgDatabase::add_file_with_content(qint64 supplier_id, const OptText& typ, const QString& filename,
                                         QIODevice& source, const OptText& gueltig_ab, const OptText& mimetype,
                                         const OptText& user, const OptText& label, const Progress& progress,
                                         const OptText& gueltig_bis)
{
    PgTransaction t(connection_);
    // A role that may not add records is refused before any byte goes out
    // (INSERT takes this lock anyway).
    connection_.exec("LOCK TABLE files IN ROW EXCLUSIVE MODE");
    PGconn* c = connection_.handle();
    const Oid oid = PgLargeObject::create(connection_);
    const int fd = libpq().lo_open(c, oid, INV_WRITE);
    if (fd < 0)
        throw_lo_error(connection_);
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const qint64 n = source.read(chunk.data(), chunk.size());
        if (n < 0)
            throw AppError(source.errorString());
        if (n == 0)
            break;
        if (libpq().lo_write(c, fd, chunk.constData(), static_cast<size_t>(n)) != n)
            throw_lo_error(connection_);
        size += n;
        // A stop rolls back the object with the transaction.
        progress.step(size, source.size());
    }
    if (libpq().lo_close(c, fd) != 0)
        throw_lo_error(connection_);
    const qint64 id = add_file_record(supplier_id, typ, filename, QStringLiteral("server:%1/%2").arg(oid).arg(filename),
                                      gueltig_ab, mimetype, size, user, label, gueltig_bis);
    t.commit();
    return id;
}

std::optional<qint64> PgDatabase::content_size(const QString& path)
{
    const std::optional<quint32> oid = content_oid(path);
    if (!oid)
        return std::nullopt;
    PgTransaction t(connection_);
    if (!connection_.scalar("SELECT 1 FROM pg_largeobject_metadata WHERE oid = $1::oid", {pg_int(*oid)}))
        return std::nullopt;
    PGconn* c = connection_.handle();
    const int fd = libpq().lo_open(c, *oid, INV_READ);
    if (fd < 0)
        throw_lo_error(connection_);
    // The size of the bytes really kept, not the record's word for it.
    const pg_int64 size = libpq().lo_lseek64(c, fd, 0, SEEK_END);
    if (size < 0)
        throw_lo_error(connection_);
    libpq().lo_close(c, fd);
    t.commit();
    return qint64(size);
}

std::optional<quint32> PgDatabase::content_oid(const QString& path)
{
    static const QRegularExpression pattern(QStringLiteral("^server:([0-9]{1,10})/"));
    const QRegularExpressionMatch m = pattern.match(path);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const quint32 oid = m.captured(1).toUInt(&ok);
    if (!ok || oid == 0)
        return std::nullopt;
    return oid;
}

void PgDatabase::delete_file_record(qint64 file_id)
{
    // The server's trigger removes the document with its last record.
    connection_.exec("DELETE FROM files WHERE id = $1", {pg_int(file_id)});
}

void PgDatabase::read_content(const QString& path, const std::function<void(const char*, int)>& sink)
{
    const std::optional<quint32> oid = content_oid(path);
    if (!oid)
        throw AppError(QStringLiteral("Datei nicht mehr vorhanden."));
    PgTransaction t(connection_);
    PGconn* c = connection_.handle();
    const int fd = libpq().lo_open(c, *oid, INV_READ);
    if (fd < 0)
        throw_lo_error(connection_);
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    for (;;) {
        const int n = libpq().lo_read(c, fd, chunk.data(), static_cast<size_t>(chunk.size()));
        if (n < 0)
            throw_lo_error(connection_);
        if (n == 0)
            break;
        sink(chunk.constData(), n);
    }
    libpq().lo_close(c, fd);
    t.commit();
}

void PgDatabase::seed_sample_data_if_empty()
{
    if (_count_rows("suppliers") != 0)
        return;
    // Asked again under the lock: another program may be seeding right now.
    PgTransaction t(connection_);
    connection_.exec("SELECT pg_advisory_xact_lock(7251634)");
    if (_count_rows("suppliers") != 0)
        return;
    _add_sample_data();
    t.commit();
}

bool PgDatabase::take_changes(const std::vector<int>& also_own)
{
    // The restore names itself in its notice; the tables' triggers name their table.
    const QStringList notices = connection_.take_notices(also_own);
    restored_ = restored_ || notices.contains(QStringLiteral("restore"));
    return !notices.isEmpty();
}

void PgDatabase::append_log_event(const QString& kind, std::optional<qint64> supplier_id, const OptText& note)
{
    connection_.exec("SELECT lr_log_event($1, $2::bigint, $3)",
                     {pg_text(kind), supplier_id ? pg_int(*supplier_id) : PgParam(), pg_text(note)});
}

std::optional<std::pair<qint64, QString>> PgDatabase::change_log_head()
{
    if (connection_.scalar("SELECT to_regclass('change_log_head') IS NOT NULL") != QStringLiteral("t"))
        return std::nullopt;
    const std::optional<Record> head = connection_.query_one("SELECT last_id, last_hash FROM change_log_head");
    if (!head)
        return std::nullopt;
    return std::make_pair(head->integer(QStringLiteral("last_id")).value_or(0),
                          head->text_or_empty(QStringLiteral("last_hash")));
}

#include "db/PgConnection.h"

#include "common/AppError.h"
#include "common/ConnectionFailed.h"
#include "common/PermissionDenied.h"

#include "db/LibPq.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <poll.h>

namespace {

// Type oids of the integer types (pg_type.h is not part of the client headers).
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;

struct ResultDeleter {
    void operator()(PGresult* r) const { libpq().PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

QString trimmed_message(const char* text)
{
    return QString::fromUtf8(text).trimmed();
}

// An integer column's text, read in place: a copy for each of tens of
// thousands of ids would cost more than the rest of the row.
qlonglong integer_value(const char* text, int length)
{
    qlonglong value = 0;
    const std::from_chars_result read = std::from_chars(text, text + length, value);
    return read.ec == std::errc() && read.ptr == text + length ? value : 0;
}

QVector<Record> read_rows(PGresult* result)
{
    // Looked up once: the loop below calls libpq for every field.
    const LibPq& pq = libpq();
    const int columns = pq.PQnfields(result);
    QStringList names;
    QVector<bool> integer(columns);
    for (int c = 0; c < columns; ++c) {
        names << QString::fromUtf8(pq.PQfname(result, c));
        const Oid type = pq.PQftype(result, c);
        integer[c] = type == kInt8Oid || type == kInt4Oid || type == kInt2Oid || type == kOidOid;
    }
    QVector<Record> rows;
    const int n = pq.PQntuples(result);
    rows.reserve(n);
    for (int r = 0; r < n; ++r) {
        QVector<QVariant> values;
        values.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            if (pq.PQgetisnull(result, r, c))
                values << QVariant();
            else if (integer[c])
                values << QVariant(integer_value(pq.PQgetvalue(result, r, c), pq.PQgetlength(result, r, c)));
            else
                values << QVariant(QString::fromUtf8(pq.PQgetvalue(result, r, c), pq.PQgetlength(result, r, c)));
        }
        rows << Record(names, values);
    }
    return rows;
}

} // namespace

PgParam pg_text(const std::optional<QString>& value)
{
    // No value travels as SQL NULL, while an empty string stays an empty string.
    if (!value)
        return std::nullopt;
    return value->toUtf8();
}

PgParam pg_int(qint64 value)
{
    // Numbers travel in text form too: 42 is sent as the two characters "42".
    return QByteArray::number(value);
}

PgConnection::PgConnection(const QString& conninfo, const QString& password, const QString& user)
{
    // The key and value arrays hold bare pointers, so these byte arrays must live until
    // PQconnectdbParams has returned.
    const QByteArray dbname = conninfo.toUtf8();
    const QByteArray secret = password.toUtf8();
    const QByteArray login = user.toUtf8();
    // expand_dbname: the first "dbname" is the whole URI or key=value text;
    // the keywords after it override what it says.
    std::vector<const char*> keys{"dbname"};
    std::vector<const char*> values{dbname.constData()};
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(login.constData());
    }
    // Only a null password leaves the keyword out; an empty one that is not null is still passed
    // on.
    if (!password.isNull()) {
        keys.push_back("password");
        values.push_back(secret.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = libpq().PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_)
        throw ConnectionFailed(QStringLiteral("Keine Verbindung zum Server möglich."), false);
    if (libpq().PQstatus(conn_) != CONNECTION_OK) {
        // Both answers are read before PQfinish, which frees the connection they come from. The
        // destructor does not run for a constructor that throws, so the connection is released
        // here.
        const QString message = last_error();
        const bool needs_password = libpq().PQconnectionNeedsPassword(conn_) == 1;
        libpq().PQfinish(conn_);
        conn_ = nullptr;
        throw ConnectionFailed(message, needs_password);
    }
    libpq().PQsetClientEncoding(conn_, "UTF8");
    // Notices (such as "relation already exists, skipping") are not for the user.
    libpq().PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection()
{
    if (conn_)
        libpq().PQfinish(conn_);
}

QByteArray PgConnection::literal(const QByteArray& text) const
{
    // The result includes the surrounding quotes, so it's becomes 'it''s'. libpq allocated it, so
    // it is copied and then given back with PQfreemem.
    char* quoted = libpq().PQescapeLiteral(conn_, text.constData(), size_t(text.size()));
    if (!quoted)
        throw_last_error();
    const QByteArray result(quoted);
    libpq().PQfreemem(quoted);
    return result;
}

QString PgConnection::last_error() const
{
    return trimmed_message(libpq().PQerrorMessage(conn_));
}

int PgConnection::socket() const
{
    return libpq().PQsocket(conn_);
}

bool PgConnection::broken() const
{
    return libpq().PQstatus(conn_) != CONNECTION_OK;
}

QString connection_lost_message(const QString& libpq_message)
{
    // libpq's first line names the cause; the rest guesses at it.
    const QString cause = libpq_message.section(QLatin1Char('\n'), 0, 0).trimmed();
    return QStringLiteral("Die Verbindung zum Server ist unterbrochen: ") + cause;
}

void PgConnection::throw_last_error() const
{
    if (broken())
        throw AppError(connection_lost_message(last_error()));
    throw AppError(last_error());
}

void PgConnection::listen(const char* channel)
{
    // Channel names are the program's own constants; LISTEN takes no parameters.
    exec(QByteArray(QByteArray("LISTEN ") + channel).constData());
    // Remembered only once LISTEN has succeeded, and only once per channel, however often it is
    // called.
    if (std::find(channels_.begin(), channels_.end(), QByteArray(channel)) == channels_.end())
        channels_.emplace_back(channel);
}

void PgConnection::reconnect_if_broken()
{
    // A new session would know nothing of the BEGIN or the statements before it, and would commit
    // the remaining ones by themselves.
    if (open_transactions_ > 0) {
        if (broken())
            throw_last_error();
        return;
    }
    // A server that went away while the connection was idle has left its
    // last message and an end of file on the socket: read them now, so that
    // the statement is not sent into a closed connection.
    for (int round = 0; round < 8 && !broken(); ++round) {
        // The timeout of 0 makes this a mere look at the socket: an idle, healthy connection
        // leaves the loop in the first round. The limit of eight rounds keeps a server that goes
        // on sending from delaying the statement.
        pollfd pending{libpq().PQsocket(conn_), POLLIN, 0};
        if (::poll(&pending, 1, 0) <= 0 || libpq().PQconsumeInput(conn_) != 1)
            break;
    }
    if (!broken())
        return;
    reconnect();
}

void PgConnection::reconnect()
{
    if (open_transactions_ > 0)
        return;
    start_over();
}

void PgConnection::start_over()
{
    libpq().PQreset(conn_);
    if (broken())
        throw_last_error();
    ++reconnects_;
    libpq().PQsetClientEncoding(conn_, "UTF8");
    for (const QByteArray& channel : channels_) {
        ResultPtr r(libpq().PQexec(conn_, QByteArray(QByteArray("LISTEN ") + channel).constData()));
        if (!r || libpq().PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw_last_error();
    }
}

int PgConnection::backend_pid() const
{
    return libpq().PQbackendPID(conn_);
}

QStringList PgConnection::take_notices(const std::vector<int>& also_own)
{
    if (libpq().PQconsumeInput(conn_) != 1)
        throw_last_error();
    // Asked on each call, since a reconnect gives this connection another server process.
    const int own = libpq().PQbackendPID(conn_);
    QStringList others;
    while (PGnotify* n = libpq().PQnotifies(conn_)) {
        // A notification without payload still adds an empty string, so the list is empty only
        // when no other connection notified.
        if (n->be_pid != own && std::find(also_own.begin(), also_own.end(), n->be_pid) == also_own.end())
            others << QString::fromUtf8(n->extra);
        libpq().PQfreemem(n);
    }
    return others;
}

PGresult* PgConnection::run(const char* sql, const PgParams& params, int result_format)
{
    reconnect_if_broken();
    std::vector<const char*> values;
    values.reserve(params.size());
    // The pointers refer to the caller's byte arrays, which outlive the blocking call below; a
    // null pointer is SQL NULL. Types are left for the server to infer, hence casts such as
    // $1::oid where the context does not settle them.
    for (const PgParam& p : params)
        values.push_back(p ? p->constData() : nullptr);
    return checked(libpq().PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                        nullptr, result_format));
}

PGresult* PgConnection::checked(PGresult* raw)
{
    // Owned from here on, so every throw below clears the result. The messages are copied into
    // QStrings before that happens.
    ResultPtr result(raw);
    if (!result)
        throw_last_error();
    const ExecStatusType status = libpq().PQresultStatus(result.get());
    // A script of nothing but comments is an empty query.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
        // The server went away: whatever it said last, the connection is the news.
        if (broken())
            throw_last_error();
        const char* primary = libpq().PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
        const QString message = primary ? trimmed_message(primary) : last_error();
        // insufficient_privilege: a role that may only read, shown as a refusal.
        const char* state = libpq().PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        if (state && qstrcmp(state, "42501") == 0)
            throw PermissionDenied(message, true);
        throw AppError(message);
    }
    // Ownership passes to the caller, who wraps the pointer in a ResultPtr again.
    return result.release();
}

QVector<Record> PgConnection::query(const char* sql, const PgParams& params)
{
    const ResultPtr result(run(sql, params));
    return read_rows(result.get());
}

std::optional<Record> PgConnection::query_one(const char* sql, const PgParams& params)
{
    const QVector<Record> rows = query(sql, params);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

std::optional<QString> PgConnection::scalar(const char* sql, const PgParams& params)
{
    const ResultPtr result(run(sql, params));
    if (libpq().PQntuples(result.get()) == 0 || libpq().PQnfields(result.get()) == 0 ||
        libpq().PQgetisnull(result.get(), 0, 0))
        return std::nullopt;
    return QString::fromUtf8(libpq().PQgetvalue(result.get(), 0, 0), libpq().PQgetlength(result.get(), 0, 0));
}

std::vector<PgParam> PgConnection::binary_column(const char* sql, const PgParams& params)
{
    // Format 1 asks for binary results; the parameters are still sent as text.
    const ResultPtr result(run(sql, params, 1));
    std::vector<PgParam> values;
    const int n = libpq().PQntuples(result.get());
    values.reserve(size_t(n));
    for (int r = 0; r < n; ++r) {
        // The explicit length matters below, as binary values may contain zero bytes.
        if (libpq().PQnfields(result.get()) == 0 || libpq().PQgetisnull(result.get(), r, 0))
            values.emplace_back();
        else
            values.emplace_back(
                QByteArray(libpq().PQgetvalue(result.get(), r, 0), libpq().PQgetlength(result.get(), r, 0)));
    }
    return values;
}

void PgConnection::exec(const char* sql, const PgParams& params)
{
    const ResultPtr result(run(sql, params));
}

void PgConnection::exec_script(const QByteArray& sql)
{
    reconnect_if_broken();
    // The simple protocol: it alone takes several statements at once.
    const ResultPtr result(checked(libpq().PQexec(conn_, sql.constData())));
}

PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection)
{
    // BEGIN runs before the count goes up, so a connection lost while idle can still be replaced
    // here. If it throws, the count is unchanged, which is right because the destructor will not
    // run.
    connection_.exec("BEGIN");
    ++connection_.open_transactions_;
}

PgTransaction::~PgTransaction()
{
    if (done_)
        return;
    --connection_.open_transactions_;
    // A rollback that fails leaves nothing behind either: the server ends the
    // transaction when the connection does.
    PGresult* r = libpq().PQexec(connection_.handle(), "ROLLBACK");
    libpq().PQclear(r);
    connection_.drop_statements_after_transaction();
}

void PgTransaction::commit()
{
    connection_.exec("COMMIT");
    done_ = true;
    --connection_.open_transactions_;
    connection_.drop_statements_after_transaction();
}

QByteArray PgConnection::new_statement_name()
{
    QByteArray name = "lr_pipeline_" + QByteArray::number(++statements_named_);
    statements_to_drop_.push_back(name);
    return name;
}

void PgConnection::drop_statements_after_transaction()
{
    if (open_transactions_ > 0)
        return;
    for (const QByteArray& name : statements_to_drop_) {
        // Gone already where the session was made anew; the names are the program's own.
        PGresult* r = libpq().PQexec(conn_, QByteArray("DEALLOCATE " + name).constData());
        libpq().PQclear(r);
    }
    statements_to_drop_.clear();
}

PgPipeline::PgPipeline(PgConnection& connection) : connection_(connection)
{
    if (connection_.open_transactions_ == 0)
        throw AppError(QStringLiteral("Interner Fehler: Befehlsfolge ohne Transaktion."));
    connection_.reconnect_if_broken();
    const LibPq& pq = libpq();
    // A connection that cannot enter the mode sends the statements one at a time.
    on_ = pq.has_pipeline() && pq.PQenterPipelineMode(connection_.conn_) == 1;
}

PgPipeline::~PgPipeline()
{
    if (!on_)
        return;
    try {
        if (unsynced_ > 0)
            sync();
        while (!batches_.empty())
            read_batch();
    } catch (const std::exception&) {
        // The failure is already on its way, or the connection is gone.
    }
    try {
        leave();
    } catch (const std::exception&) {
        // The session was ended; the transaction with it.
    }
}

void PgPipeline::exec(const char* sql, const PgParams& params)
{
    if (!on_) {
        connection_.exec(sql, params);
        return;
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const PgParam& p : params)
        values.push_back(p ? p->constData() : nullptr);
    const LibPq& pq = libpq();
    auto it = std::find_if(prepared_.begin(), prepared_.end(),
                           [sql](const std::pair<QByteArray, QByteArray>& p) { return p.first == sql; });
    if (it == prepared_.end()) {
        prepared_.emplace_back(QByteArray(sql), connection_.new_statement_name());
        it = prepared_.end() - 1;
        if (pq.PQsendPrepare(connection_.conn_, it->second.constData(), sql, static_cast<int>(values.size()),
                             nullptr) != 1)
            connection_.throw_last_error();
        ++unsynced_;
    }
    if (pq.PQsendQueryPrepared(connection_.conn_, it->second.constData(), static_cast<int>(values.size()),
                               values.data(), nullptr, nullptr, 0) != 1)
        connection_.throw_last_error();
    if (++unsynced_ < kBatch)
        return;
    sync();
    // One batch stays unread: the server works on it while the next one is sent.
    if (batches_.size() > 1)
        read_batch();
}

void PgPipeline::finish()
{
    if (!on_)
        return;
    if (unsynced_ > 0)
        sync();
    while (!batches_.empty())
        read_batch();
    leave();
}

void PgPipeline::sync()
{
    if (libpq().PQpipelineSync(connection_.conn_) != 1)
        connection_.throw_last_error();
    batches_.push_back(unsynced_);
    unsynced_ = 0;
}

void PgPipeline::read_batch()
{
    const LibPq& pq = libpq();
    const int statements = batches_.front();
    batches_.erase(batches_.begin());
    std::exception_ptr failure;
    // Each statement's answer ends with a null result, the batch with the
    // sync point; more nulls than statements mean nothing more will come.
    int nulls = 0;
    for (;;) {
        PGresult* r = pq.PQgetResult(connection_.conn_);
        if (!r) {
            if (++nulls > statements) {
                if (failure && !connection_.broken())
                    std::rethrow_exception(failure);
                connection_.throw_last_error();
            }
            continue;
        }
        const ExecStatusType status = pq.PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            pq.PQclear(r);
            break;
        }
        // The statements after a failure report only that they did not run.
        if (status == PGRES_PIPELINE_ABORTED || failure) {
            pq.PQclear(r);
            continue;
        }
        try {
            pq.PQclear(connection_.checked(r));
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
    }
    // A server that ended the session said so in the statement's answer; the
    // user hears what a single statement would have told: the connection is gone.
    if (failure && connection_.broken())
        connection_.throw_last_error();
    if (failure)
        std::rethrow_exception(failure);
}

void PgPipeline::leave()
{
    on_ = false;
    if (libpq().PQexitPipelineMode(connection_.conn_) == 1)
        return;
    // Answers left unread: the session cannot be trusted to be in step, so it
    // ends (the server rolls its transaction back) and a new one begins.
    const QString message = connection_.last_error();
    connection_.start_over();
    throw AppError(connection_lost_message(message));
}

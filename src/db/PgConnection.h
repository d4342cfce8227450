#pragma once

#include "db/Record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

// One text parameter of a statement; no value is SQL NULL.
using PgParam = std::optional<QByteArray>;
using PgParams = std::vector<PgParam>;

PgParam pg_text(const std::optional<QString>& value);
PgParam pg_int(qint64 value);

// One libpq connection. Every statement runs with bound parameters; a failure
// throws AppError with the server's own primary message, PermissionDenied
// where the role lacks the privilege.
class PgConnection {
public:
    // Parameters in libpq's syntax (URI or key=value). Without `password`
    // libpq finds one itself (~/.pgpass, the service file, the environment);
    // a given one goes to libpq as a parameter of its own, never into the text.
    // A failure to connect throws ConnectionFailed. A non-empty `user`
    // replaces the login the parameters name.
    explicit PgConnection(const QString& conninfo, const QString& password = QString(),
                          const QString& user = QString());
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    QVector<Record> query(const char* sql, const PgParams& params = {});
    std::optional<Record> query_one(const char* sql, const PgParams& params = {});
    // The first column of the first row; no value when there is no row or it holds none.
    std::optional<QString> scalar(const char* sql, const PgParams& params = {});
    void exec(const char* sql, const PgParams& params = {});
    // Several statements in one text, such as a file of packaging/server;
    // no parameters.
    void exec_script(const QByteArray& sql);
    // The first column of every row in the server's binary form (a bytea's
    // bytes as they are, without the text form's escaping); no value is SQL NULL.
    std::vector<PgParam> binary_column(const char* sql, const PgParams& params = {});

    // The socket to watch for notifications; it changes when the connection is made anew.
    int socket() const;
    // LISTEN on the channel, again after every reconnect.
    void listen(const char* channel);
    // Whether the server went away; the next statement outside a transaction reconnects.
    bool broken() const;
    // A new connection in place of a broken one; never inside a transaction,
    // whose earlier statements went with the old connection.
    void reconnect_if_broken();
    // A new connection in place of this one, whether it is known to be broken
    // or not, with its LISTENs; outside a transaction only (else nothing happens).
    void reconnect();
    // How often the connection was made anew.
    int reconnects() const { return reconnects_; }
    // Reads what the server sent; true when another connection notified since
    // the last call (this connection's own notifications do not count, nor
    // those of the server processes `also_own`).
    bool take_notifications(const std::vector<int>& also_own = {}) { return !take_notices(also_own).isEmpty(); }
    // The same, with the payload of each notification of another connection.
    QStringList take_notices(const std::vector<int>& also_own = {});
    // The server process of this connection.
    int backend_pid() const;

    // The text as an SQL string literal, for the statements that take no
    // parameters (COMMENT, GRANT, ALTER ROLE).
    QByteArray literal(const QByteArray& text) const;

    // The message of the last failure on this connection, without the final line break.
    QString last_error() const;
    pg_conn* handle() { return conn_; }

    // Throws the last failure: a lost connection as such, else libpq's message.
    [[noreturn]] void throw_last_error() const;

private:
    friend class PgTransaction;
    friend class PgPipeline;
    pg_result* run(const char* sql, const PgParams& params, int result_format = 0);
    // Throws the failure a result reports, or returns it.
    pg_result* checked(pg_result* result);
    // A new session in place of this one, inside a transaction too (whose
    // work the server then rolls back), with its LISTENs.
    void start_over();
    // Prepared statements of pipelines, dropped once their transaction has
    // ended (a failed one takes no DEALLOCATE before its rollback).
    QByteArray new_statement_name();
    void drop_statements_after_transaction();

    pg_conn* conn_ = nullptr;
    std::vector<QByteArray> channels_;
    int open_transactions_ = 0;
    int reconnects_ = 0;
    int statements_named_ = 0;
    std::vector<QByteArray> statements_to_drop_;
};

// What the user sees when the server went away during an action.
QString connection_lost_message(const QString& libpq_message);

// BEGIN at construction; ROLLBACK unless commit() ran, so an exception undoes
// everything the transaction wrote, large objects included.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& connection);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void commit();

private:
    PgConnection& connection_;
    bool done_ = false;
};

// Statements sent without waiting for each one's answer, so that the server
// works through them while the next ones are read and sent: for many small
// statements in one transaction (a restore). The answers are read a batch
// behind; the first failure is thrown as exec() would throw it, from exec()
// or at the latest from finish(), and the statements after it in its batch
// do not run. Nothing else may use the connection until finish() or the
// destructor. Where libpq has no pipeline mode, exec() runs each statement at once.
class PgPipeline {
public:
    // Only inside a transaction: a failure must undo the statements before it.
    explicit PgPipeline(PgConnection& connection);
    // Reads what is still unanswered without throwing; the transaction
    // around it is rolled back by its own destructor.
    ~PgPipeline();
    PgPipeline(const PgPipeline&) = delete;
    PgPipeline& operator=(const PgPipeline&) = delete;

    void exec(const char* sql, const PgParams& params = {});
    // Every answer read; the connection takes ordinary statements again.
    void finish();

    // Statements per batch: their answers wait in the socket's buffer, far
    // below its size, so that the server never stops reading.
    static constexpr int kBatch = 64;

private:
    void sync();
    void read_batch();
    void leave();

    PgConnection& connection_;
    bool on_ = false;
    int unsynced_ = 0;
    // Each text is parsed and planned once: its prepared statement's name.
    std::vector<std::pair<QByteArray, QByteArray>> prepared_;
    std::vector<int> batches_; // statements of the synced batches not yet read, oldest first
};

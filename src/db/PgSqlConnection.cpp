/*
 * Carries the register's dialect-neutral statements to PostgreSQL: the dialect rewrites the text,
 * pg_params() turns the values into parameters, and the connection runs both. One transaction
 * object at most is held between begin() and commit() or rollback().
 */
#include "db/PgSqlConnection.h"

namespace {

// Keeps the order of the places; a value that is neither text nor number becomes an empty
// parameter, SQL NULL.
PgParams pg_params(const SqlValues& params)
{
    PgParams out;
    out.reserve(size_t(params.size()));
    for (const SqlValue& v : params) {
        if (const QString* text = std::get_if<QString>(&v))
            out.push_back(pg_text(*text));
        else if (const qint64* number = std::get_if<qint64>(&v))
            out.push_back(pg_int(*number));
        else
            out.emplace_back();
    }
    return out;
}

} // namespace

PgSqlConnection::PgSqlConnection(const QString& conninfo, const QString& password, const QString& user)
    : SqlConnection(SqlDialect::postgres()), connection_(conninfo, password, user)
{
}

PgSqlConnection::~PgSqlConnection() = default;

QVector<Record> PgSqlConnection::query(const QString& sql, const SqlValues& params)
{
    return connection_.query(dialect().statement(sql).toUtf8().constData(), pg_params(params));
}

void PgSqlConnection::exec(const QString& sql, const SqlValues& params)
{
    connection_.exec(dialect().statement(sql).toUtf8().constData(), pg_params(params));
}

void PgSqlConnection::begin()
{
    transaction_ = std::make_unique<PgTransaction>(connection_);
}

void PgSqlConnection::commit()
{
    // If this commit throws, the transaction stays held, and rollback() can still release it.
    if (transaction_)
        transaction_->commit();
    transaction_.reset();
}

void PgSqlConnection::rollback()
{
    transaction_.reset();
}

/*
 * Lets one SQL text with "?" placeholders serve both back ends. A SqlStatement collects values by
 * position and hands them with its text to the connection, whose dialect holds what differs
 * between the two. Inserts follow that dialect too: the new id comes back either from the
 * statement itself or from a second call to the connection.
 */
#include "db/SqlConnection.h"

#include "common/AppError.h"

SqlDialect::SqlDialect(bool numbered, bool nulls_last, QString folded_label, bool returns_id)
    : numbered_(numbered), nulls_last_(nulls_last), folded_label_(std::move(folded_label)), returns_id_(returns_id)
{
}

const SqlDialect& SqlDialect::sqlite()
{
    static const SqlDialect dialect(false, false, QStringLiteral("label COLLATE NOCASE"), false);
    return dialect;
}

const SqlDialect& SqlDialect::postgres()
{
    static const SqlDialect dialect(
        true, true, QStringLiteral("translate(label, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"),
        true);
    return dialect;
}

QString SqlDialect::statement(const QString& sql) const
{
    if (!numbered_)
        return sql;
    QString out;
    out.reserve(sql.size() + 16);
    int n = 0;
    for (const QChar c : sql) {
        // The counter rises before use, so "a = ? AND b = ?" becomes "a = $1 AND b = $2".
        if (c == QLatin1Char('?'))
            out += QLatin1Char('$') + QString::number(++n);
        else
            out += c;
    }
    return out;
}

QString SqlDialect::descending(const QString& key) const
{
    // PostgreSQL ranks NULL above other values, so a plain DESC there would put rows without a
    // date first.
    return key + (nulls_last_ ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" DESC"));
}

qint64 SqlConnection::last_insert_id()
{
    // Only a dialect without "RETURNING id" asks.
    throw AppError(QStringLiteral("Diese Datenbank nennt neue Nummern nur mit RETURNING."));
}

qint64 SqlConnection::insert(const QString& sql, const SqlValues& params)
{
    if (dialect().returns_id()) {
        // When the insert returns no row, the caller gets 0 instead of an id.
        const QVector<Record> rows = query(sql + QStringLiteral(" RETURNING id"), params);
        return rows.isEmpty() ? 0 : rows.first().id();
    }
    // Nothing may be inserted on this connection between these two calls, or the id would belong
    // to another row.
    exec(sql, params);
    return last_insert_id();
}

SqlStatement& SqlStatement::set(int position, SqlValue value)
{
    // Positions may be bound in any order: binding 3 first grows the list to three, with 1 and 2
    // left as NULL until they are set.
    if (params_.size() < position)
        params_.resize(position);
    params_[position - 1] = std::move(value);
    return *this;
}

SqlStatement& SqlStatement::bind(int position, const std::optional<QString>& value)
{
    return value ? set(position, *value) : bind_null(position);
}

SqlStatement& SqlStatement::bind(int position, qint64 value)
{
    return set(position, value);
}

SqlStatement& SqlStatement::bind(int position, std::optional<qint64> value)
{
    return value ? set(position, *value) : bind_null(position);
}

SqlStatement& SqlStatement::bind_null(int position)
{
    return set(position, std::monostate());
}

std::optional<Record> SqlStatement::row()
{
    // The whole result is fetched even though one row is kept, so a large one should be limited in
    // the SQL.
    QVector<Record> all = rows();
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

#pragma once

#include "db/Record.h"

#include <QString>
#include <QVector>
#include <memory>
#include <optional>
#include <variant>

// One bound value: no value (SQL NULL), text or an integer.
using SqlValue = std::variant<std::monostate, QString, qint64>;
using SqlValues = QVector<SqlValue>;

// The few places where SQLite and PostgreSQL spell the same thing differently.
class SqlDialect {
public:
    static const SqlDialect& sqlite();
    static const SqlDialect& postgres();

    // The statement with each "?" numbered for the server ("$1", "$2", ...).
    // The register's statements hold no "?" inside a quoted text.
    QString statement(const QString& sql) const;
    // A descending sort key: SQLite puts NULL last there by itself.
    QString descending(const QString& key) const;
    // The label order: only the 26 ASCII letters folded, as SQLite's NOCASE.
    const QString& folded_label() const { return folded_label_; }
    // Whether an INSERT names its new id with "RETURNING id"; else the
    // connection's last insert id.
    bool returns_id() const { return returns_id_; }

private:
    SqlDialect(bool numbered, bool nulls_last, QString folded_label, bool returns_id);

    bool numbered_;
    bool nulls_last_;
    QString folded_label_;
    bool returns_id_;
};

// One connection to the register's database. Failures throw what the
// underlying library throws, with its own message.
class SqlConnection {
public:
    explicit SqlConnection(const SqlDialect& dialect) : dialect_(dialect) {}
    virtual ~SqlConnection() = default;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    const SqlDialect& dialect() const { return dialect_; }
    // The rows of a statement written with "?" placeholders.
    virtual QVector<Record> query(const QString& sql, const SqlValues& params) = 0;
    virtual void exec(const QString& sql, const SqlValues& params) = 0;
    // The id the last INSERT gave, where the dialect does not return it.
    virtual qint64 last_insert_id();
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Runs an INSERT and gives the new row's id.
    qint64 insert(const QString& sql, const SqlValues& params);

private:
    const SqlDialect& dialect_;
};

// A statement of one connection: bound by position (from 1), then run.
class SqlStatement {
public:
    SqlStatement(SqlConnection& connection, QString sql) : connection_(connection), sql_(std::move(sql)) {}

    SqlStatement& bind(int position, const std::optional<QString>& value);
    SqlStatement& bind(int position, const QString& value) { return bind(position, std::optional<QString>(value)); }
    SqlStatement& bind(int position, qint64 value);
    SqlStatement& bind(int position, std::optional<qint64> value);
    SqlStatement& bind_null(int position);

    QVector<Record> rows() { return connection_.query(sql_, params_); }
    std::optional<Record> row();
    void exec() { connection_.exec(sql_, params_); }
    qint64 insert() { return connection_.insert(sql_, params_); }

private:
    SqlStatement& set(int position, SqlValue value);

    SqlConnection& connection_;
    QString sql_;
    SqlValues params_;
};

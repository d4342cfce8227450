#pragma once

#include "db/SqlConnection.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
}

// The register's file through SQLiteCpp; its exceptions pass unchanged, so
// SQLite's own messages reach the user.
class SqliteConnection final : public SqlConnection {
public:
    // Opens or creates the file, waiting up to 5 s for another program's lock.
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection() override;

    QVector<Record> query(const QString& sql, const SqlValues& params) override;
    void exec(const QString& sql, const SqlValues& params) override;
    qint64 last_insert_id() override;
    void begin() override;
    void commit() override;
    void rollback() override;

    SQLite::Database& database() { return *db_; }

private:
    // Inside a transaction each statement is prepared once: with the change
    // log's triggers compiled into every write, preparing costs more than
    // running it, and a bulk write repeats the same few statements.
    SQLite::Statement& prepared(const QString& sql, std::unique_ptr<SQLite::Statement>& single);
    void forget_prepared();

    std::unique_ptr<SQLite::Database> db_;
    bool in_transaction_ = false;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> prepared_;
};

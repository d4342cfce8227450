#pragma once

#include "db/SqlConnection.h"

#include <memory>

namespace SQLite {
class Database;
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
    std::unique_ptr<SQLite::Database> db_;
};

#pragma once

#include "db/PgConnection.h"
#include "db/SqlConnection.h"

#include <memory>

// The register's statements on a PostgreSQL server, over one PgConnection.
class PgSqlConnection final : public SqlConnection {
public:
    // `password`, `user`: see PgConnection.
    PgSqlConnection(const QString& conninfo, const QString& password, const QString& user = QString());
    ~PgSqlConnection() override;

    QVector<Record> query(const QString& sql, const SqlValues& params) override;
    void exec(const QString& sql, const SqlValues& params) override;
    void begin() override;
    void commit() override;
    void rollback() override;

    PgConnection& connection() { return connection_; }

private:
    PgConnection connection_;
    std::unique_ptr<PgTransaction> transaction_;
};

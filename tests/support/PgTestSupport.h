#pragma once

#include "common/AppError.h"
#include "db/PgConnection.h"

#include <QCoreApplication>
#include <QString>
#include <memory>

// A database of its own for one test process on the server that libpq's
// environment names (pg_virtualenv sets it), emptied for every test.
// Without a reachable server, available() is false and the tests skip.
class PgTestServer {
public:
    PgTestServer()
        : name_(QStringLiteral("lr_test_%1").arg(QCoreApplication::applicationPid()))
    {
        try {
            admin_ = std::make_unique<PgConnection>(QStringLiteral("connect_timeout=5"));
            admin_->exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_).toUtf8().constData());
            admin_->exec(QStringLiteral("CREATE DATABASE %1").arg(name_).toUtf8().constData());
        } catch (const AppError& e) {
            reason_ = e.message();
            admin_.reset();
        }
    }
    ~PgTestServer()
    {
        test_db_.reset();
        if (!admin_)
            return;
        try {
            admin_->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_).toUtf8().constData());
        } catch (const AppError&) {
            // A database left behind goes with the throw-away cluster.
        }
    }
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    bool available() const { return admin_ != nullptr; }
    const QString& why_not() const { return reason_; }

    // The parameters of the test database, for SupplierService::on_server and PgDatabase.
    QString conninfo() const { return QStringLiteral("connect_timeout=5 dbname=") + name_; }

    // One connection to the test database for the tests' own statements:
    // every new connection costs an authentication.
    PgConnection& sql()
    {
        if (!test_db_)
            test_db_ = std::make_unique<PgConnection>(conninfo());
        return *test_db_;
    }

    // No tables and no large objects: the next store starts from nothing.
    void reset()
    {
        sql().exec("SELECT lo_unlink(oid) FROM pg_largeobject_metadata");
        sql().exec("DROP SCHEMA public CASCADE");
        sql().exec("CREATE SCHEMA public");
    }

private:
    QString name_;
    QString reason_;
    std::unique_ptr<PgConnection> admin_;
    std::unique_ptr<PgConnection> test_db_;
};

#pragma once

#include "common/AppError.h"
#include "db/PgConnection.h"
#include "db/PgDatabase.h"
#include "services/SupplierService.h"

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <memory>

// A database of its own for one test process on the server that libpq's
// environment names (pg_virtualenv sets it), emptied for every test.
// Without a reachable server, available() is false and the tests skip.
class PgTestServer {
public:
    PgTestServer() : name_(QStringLiteral("lr_test_%1").arg(QCoreApplication::applicationPid()))
    {
        try {
            admin_ = std::make_unique<PgConnection>(QStringLiteral("connect_timeout=5"));
            admin_->exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_).toUtf8().constData());
            admin_->exec(QStringLiteral("CREATE DATABASE %1").arg(name_).toUtf8().constData());
            prepare();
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
            // Roles belong to the cluster: dropped once their database is gone.
            if (reader_made_)
                admin_->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(reader_name()).toUtf8().constData());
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

    // A login role of this test process that may connect and read the tables
    // as they are now, and nothing else; its connection parameters. Call it
    // after the tables exist (and again after a reset).
    QString reading_conninfo()
    {
        const QByteArray role = reader_name().toUtf8();
        const auto run = [](PgConnection& c, const QByteArray& statement) { c.exec(statement.constData()); };
        if (!reader_made_) {
            run(*admin_, QByteArray("DROP ROLE IF EXISTS ") + role);
            run(*admin_, QByteArray("CREATE ROLE ") + role + " LOGIN PASSWORD '" + reader_password() + "'");
            reader_made_ = true;
        }
        run(*admin_, QByteArray("GRANT CONNECT ON DATABASE ") + name_.toUtf8() + " TO " + role);
        run(sql(), QByteArray("GRANT USAGE ON SCHEMA public TO ") + role);
        run(sql(), QByteArray("GRANT SELECT ON ALL TABLES IN SCHEMA public TO ") + role);
        // The documents are for the register's reading group.
        run(*admin_, QByteArray("GRANT lieferanten_lesen TO ") + role);
        return conninfo() + QStringLiteral(" user=%1 password=%2").arg(reader_name(), QLatin1String(reader_password()));
    }

    // The register as the program creates it, with no record and no large
    // object, and the local program's first admin account, with which the
    // tests log in (the program itself adds no account on a server).
    void reset()
    {
        empty();
        prepare();
    }

    // No tables and no large objects: the next store starts from nothing.
    void empty()
    {
        sql().exec("SELECT lo_unlink(oid) FROM pg_largeobject_metadata");
        sql().exec("DROP SCHEMA public CASCADE");
        sql().exec("CREATE SCHEMA public");
    }

private:
    void prepare()
    {
        PgDatabase db(conninfo());
        db.connection().exec("INSERT INTO users (username, password_hash, role)"
                             " VALUES ('admin', encode(sha256(convert_to($1, 'UTF8')), 'hex'), 'admin')",
                             {default_admin_password().toUtf8()});
    }

    QString reader_name() const { return name_ + QStringLiteral("_leser"); }
    static const char* reader_password() { return "nur-lesen"; }

    QString name_;
    bool reader_made_ = false;
    QString reason_;
    std::unique_ptr<PgConnection> admin_;
    std::unique_ptr<PgConnection> test_db_;
};

// Whether a change notice from another workstation reaches `service` within
// about two seconds.
inline bool change_notice_arrives(SupplierService& service)
{
    for (int i = 0; i < 100; ++i) {
        if (service.changed_elsewhere())
            return true;
        QTest::qWait(20);
    }
    return false;
}

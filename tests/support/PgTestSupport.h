#pragma once

#include "common/AppError.h"
#include "db/PgConnection.h"
#include "db/PgDatabase.h"
#include "services/SupplierService.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

// Person logins of the register for tests: the group roles, the grants on a test database's tables as
// they are now and the people functions (tests/support/register_rights.sql
// and packaging/server/people.sql, compiled in through register_rights.qrc),
// then a login of this test process in one group. Roles belong to the
// cluster: each name carries the process id, and they are dropped once the
// test database is gone.
class TestPeople {
public:
    // Run as superuser on the test database `c` is connected to.
    static void grant_register_rights(PgConnection& c)
    {
        run_script(c, resource(QStringLiteral(":/test_rights/register_rights.sql")));
        run_script(c, "SET ROLE lieferanten_eigentuemer;\n" + resource(QStringLiteral(":/test_rights/people.sql")) +
                          "\nRESET ROLE;");
    }

    // A login in the group of `recht` ("lesen", "schreiben", "admin") with
    // password(), made at its first use; `tag` tells several apart. Grants
    // the rights on the database of `c` (a superuser's connection) first.
    static QString person(PgConnection& c, const QString& recht = QStringLiteral("admin"),
                          const QString& tag = QString())
    {
        grant_register_rights(c);
        const QString login = login_of(QCoreApplication::applicationPid(), recht, tag);
        if (made().contains(login))
            return login;
        const QByteArray password = TestPeople::password().toUtf8();
        const QByteArray name = login.toUtf8();
        // As the program does it: no clear password in a statement.
        const std::unique_ptr<char, decltype(&PQfreemem)> verifier(
            PQencryptPasswordConn(c.handle(), password.constData(), name.constData(), "scram-sha-256"), &PQfreemem);
        if (!verifier)
            throw AppError(c.last_error());
        const std::unique_ptr<char, decltype(&PQfreemem)> literal(
            PQescapeLiteral(c.handle(), verifier.get(), qstrlen(verifier.get())), &PQfreemem);
        c.exec(QByteArray("DROP ROLE IF EXISTS " + name).constData());
        c.exec(QByteArray("CREATE ROLE " + name + " LOGIN PASSWORD " + literal.get() + " IN ROLE lieferanten_" +
                          recht.toUtf8())
                   .constData());
        made() << login;
        return login;
    }
    static QString password() { return QStringLiteral("Personen-Passwort 1"); }
    // The name person() gives in the test process `pid`.
    static QString login_of(qint64 pid, const QString& recht = QStringLiteral("admin"), const QString& tag = QString())
    {
        return QStringLiteral("lr_test_%1_%2%3").arg(pid).arg(recht, tag);
    }
    // A server whose grants let the groups read but not write, so that the
    // server itself refuses a person's change; person() grants all again.
    static void revoke_writes(PgConnection& c)
    {
        c.exec("REVOKE INSERT, UPDATE, DELETE ON suppliers, contacts, files FROM lieferanten_schreiben");
    }

    // After the test database is dropped: what the logins owned went with it.
    static void drop_all(PgConnection& c)
    {
        for (const QString& login : made())
            c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login).toUtf8().constData());
        made().clear();
    }

private:
    // Never destroyed: the server fixture's destructor still needs it at exit.
    static QStringList& made()
    {
        static auto* logins = new QStringList;
        return *logins;
    }
    static QByteArray resource(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(path + QStringLiteral(": not compiled into this test (register_rights.qrc)"));
        return file.readAll();
    }
    // Several statements at once, which only the simple protocol takes.
    static void run_script(PgConnection& c, const QByteArray& script)
    {
        PGresult* r = PQexec(c.handle(), script.constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        const QString message = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        if (!ok)
            throw AppError(message);
    }
};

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
            TestPeople::drop_all(*admin_);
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

    // See TestPeople: a person login with access to this test database.
    QString person(const QString& recht = QStringLiteral("admin"), const QString& tag = QString())
    {
        return TestPeople::person(sql(), recht, tag);
    }
    static QString person_password() { return TestPeople::password(); }

    // The register as the program creates it, with no record and no large
    // object, and the local program's first admin account, which a transfer
    // and a backup carry (the program itself adds no account on a server).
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

// Logs the register's admin in: on a server a person login of the test
// process with the right "admin" on `server`'s test database, else the
// account "admin" of the data folder.
inline bool login_admin(SupplierService& service, PgTestServer& server)
{
    if (!service.is_on_server())
        return service.login(QStringLiteral("admin"), default_admin_password());
    return service.login(server.person(), PgTestServer::person_password());
}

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

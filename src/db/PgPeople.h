#pragma once

#include "db/PgConnection.h"

#include <QString>
#include <QVector>

// A person of the register on a server: a login of its own, member of one
// of the groups lieferanten_lesen, _schreiben, _admin.
struct ServerPerson {
    QString login;
    // "lesen", "schreiben" or "admin"
    QString recht;
    bool gesperrt = false;
};

// The server's people functions (packaging/server/people.sql) on one
// connection. Passwords leave this class only as SCRAM verifiers made by
// libpq, so no clear password is ever part of a statement or the server's log.
class PgPeople {
public:
    explicit PgPeople(PgConnection& connection) : connection_(connection) {}

    // The right of the connection's login; empty when it has none.
    QString my_right();
    QVector<ServerPerson> list();
    void add(const QString& login, const QString& recht, const QString& password);
    void set_right(const QString& login, const QString& recht);
    void set_password(const QString& login, const QString& password);
    void lock(const QString& login, bool gesperrt);
    // The connection's own login gets the new password.
    void change_own_password(const QString& new_password);

private:
    QByteArray verifier(const QString& login, const QString& password);

    PgConnection& connection_;
};

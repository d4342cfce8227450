/*
 * Manages the people of the register as login roles on the server, through the connection it was
 * given and does not own. Listing, adding, changing a right and locking are one call each to an
 * lr_ function of the server. The methods that take a password first pass it through verifier(),
 * which has libpq derive the SCRAM secret; only changing one's own password builds an ALTER ROLE
 * statement instead of calling a function.
 */
#include "db/PgPeople.h"

#include "common/AppError.h"

#include "db/LibPq.h"

#include <memory>

QString PgPeople::my_right()
{
    return connection_.scalar("SELECT lr_my_right()").value_or(QString());
}

QVector<ServerPerson> PgPeople::list()
{
    // PostgreSQL writes a true boolean as "t" in text form; any other value, NULL included, reads
    // as not locked.
    QVector<ServerPerson> people;
    for (const Record& row : connection_.query("SELECT login, recht, gesperrt FROM lr_person_list()"))
        people.append({row.text_or_empty(QStringLiteral("login")), row.text_or_empty(QStringLiteral("recht")),
                       row.text_or_empty(QStringLiteral("gesperrt")) == QLatin1String("t")});
    return people;
}

void PgPeople::add(const QString& login, const QString& recht, const QString& password)
{
    connection_.exec("SELECT lr_person_add($1, $2, $3)", {pg_text(login), pg_text(recht), verifier(login, password)});
}

void PgPeople::set_right(const QString& login, const QString& recht)
{
    connection_.exec("SELECT lr_person_set_right($1, $2)", {pg_text(login), pg_text(recht)});
}

void PgPeople::set_password(const QString& login, const QString& password)
{
    connection_.exec("SELECT lr_person_set_password($1, $2)", {pg_text(login), verifier(login, password)});
}

void PgPeople::lock(const QString& login, bool gesperrt)
{
    connection_.exec("SELECT lr_person_lock($1, $2)", {pg_text(login), QByteArray(gesperrt ? "true" : "false")});
}

void PgPeople::change_own_password(const QString& new_password)
{
    // The same role that ALTER ROLE CURRENT_USER changes below, so verifier and role belong
    // together.
    const QString login = connection_.scalar("SELECT current_user").value_or(QString());
    const QByteArray secret = verifier(login, new_password);
    // ALTER ROLE takes no parameters: the verifier goes in as a quoted literal.
    const std::unique_ptr<char, decltype(libpq().PQfreemem)> literal(
        libpq().PQescapeLiteral(connection_.handle(), secret.constData(), size_t(secret.size())), libpq().PQfreemem);
    if (!literal)
        connection_.throw_last_error();
    // PQescapeLiteral returns the text with its quotes, so none are added here.
    const QByteArray statement = QByteArray("ALTER ROLE CURRENT_USER PASSWORD ") + literal.get();
    connection_.exec(statement.constData());
}

QByteArray PgPeople::verifier(const QString& login, const QString& password)
{
    // Naming the method keeps libpq from asking the server for its password_encryption setting.
    // The result is libpq's memory and goes back through PQfreemem.
    const std::unique_ptr<char, decltype(libpq().PQfreemem)> made(
        libpq().PQencryptPasswordConn(connection_.handle(), password.toUtf8().constData(), login.toUtf8().constData(),
                                      "scram-sha-256"),
        libpq().PQfreemem);
    if (!made)
        connection_.throw_last_error();
    return QByteArray(made.get());
}

#include "db/PgLargeObject.h"

#include <libpq-fe.h>
#include <libpq/libpq-fs.h>

#include <QString>

#include <cstdio>

quint32 PgLargeObject::create(PgConnection& connection)
{
    const Oid oid = lo_creat(connection.handle(), INV_READ | INV_WRITE);
    if (oid == InvalidOid)
        connection.throw_last_error();
    // GRANT takes no parameters; the number comes from the server, not from a user.
    connection.exec(QStringLiteral("GRANT SELECT ON LARGE OBJECT %1 TO PUBLIC").arg(oid).toUtf8().constData());
    return oid;
}

bool PgLargeObject::exists(PgConnection& connection, quint32 oid)
{
    return connection.scalar("SELECT 1 FROM pg_largeobject_metadata WHERE oid = $1::oid", {pg_int(oid)}).has_value();
}

PgLargeObject::PgLargeObject(PgConnection& connection, quint32 oid, bool writable) : connection_(connection)
{
    fd_ = lo_open(connection_.handle(), oid, writable ? INV_WRITE : INV_READ);
    if (fd_ < 0)
        connection_.throw_last_error();
}

PgLargeObject::~PgLargeObject()
{
    // The transaction's end closes it anyway; a failure here changes nothing.
    if (fd_ >= 0 && !connection_.broken())
        lo_close(connection_.handle(), fd_);
}

int PgLargeObject::read(char* data, int size)
{
    const int n = lo_read(connection_.handle(), fd_, data, static_cast<size_t>(size));
    if (n < 0)
        connection_.throw_last_error();
    return n;
}

void PgLargeObject::write(const char* data, int size)
{
    if (lo_write(connection_.handle(), fd_, data, static_cast<size_t>(size)) != size)
        connection_.throw_last_error();
}

qint64 PgLargeObject::size()
{
    PGconn* c = connection_.handle();
    const pg_int64 here = lo_tell64(c, fd_);
    const pg_int64 end = here < 0 ? -1 : lo_lseek64(c, fd_, 0, SEEK_END);
    if (end < 0 || lo_lseek64(c, fd_, here, SEEK_SET) < 0)
        connection_.throw_last_error();
    return qint64(end);
}

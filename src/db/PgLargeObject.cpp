#include "db/PgLargeObject.h"

#include "common/AppError.h"

#include "db/LibPq.h"

#include <QString>

#include <algorithm>
#include <cstdio>

quint32 PgLargeObject::create(PgConnection& connection)
{
    // The server's function makes it, owned by the register and readable by its groups.
    return connection.scalar("SELECT lr_document_create()").value_or(QString()).toUInt();
}

bool PgLargeObject::exists(PgConnection& connection, quint32 oid)
{
    return connection.scalar("SELECT 1 FROM pg_largeobject_metadata WHERE oid = $1::oid", {pg_int(oid)}).has_value();
}

namespace {

// An oid[] parameter in the array's text form.
QByteArray oid_array(const std::vector<quint32>& oids)
{
    QByteArray text("{");
    for (size_t i = 0; i < oids.size(); ++i) {
        if (i > 0)
            text += ',';
        text += QByteArray::number(oids[i]);
    }
    return text + '}';
}

} // namespace

QHash<quint32, qint64> PgLargeObject::sizes(PgConnection& connection, const std::vector<quint32>& oids)
{
    // The server searches its descriptors from the first on each open, and a
    // rollback to the savepoint closes a part's descriptors: parts keep the
    // opens linear instead of quadratic.
    constexpr size_t kPart = 4096;
    QHash<quint32, qint64> found;
    found.reserve(int(oids.size()));
    connection.exec("SAVEPOINT lr_sizes");
    for (size_t from = 0; from < oids.size(); from += kPart) {
        const std::vector<quint32> part(oids.begin() + std::ptrdiff_t(from),
                                        oids.begin() + std::ptrdiff_t(std::min(oids.size(), from + kPart)));
        // pg_largeobject itself is for superusers only; lo_open checks the same
        // privilege a read does (262144 = INV_READ).
        const QVector<Record> rows =
            connection.query("SELECT m.oid AS id, lo_lseek64(lo_open(m.oid, 262144), 0, 2) AS size"
                             " FROM (SELECT DISTINCT o FROM unnest($1::oid[]) AS u(o)) AS u"
                             " JOIN pg_largeobject_metadata m ON m.oid = u.o",
                             {oid_array(part)});
        for (const Record& row : rows)
            found.insert(quint32(row.id()), row.integer(QStringLiteral("size")).value_or(0));
        connection.exec("ROLLBACK TO SAVEPOINT lr_sizes");
    }
    connection.exec("RELEASE SAVEPOINT lr_sizes");
    return found;
}

std::vector<QByteArray> PgLargeObject::read_all(PgConnection& connection, const std::vector<quint32>& oids)
{
    const std::vector<PgParam> values = connection.binary_column(
        "SELECT lo_get(u.o) FROM unnest($1::oid[]) WITH ORDINALITY AS u(o, n) ORDER BY u.n", {oid_array(oids)});
    if (values.size() != oids.size())
        throw AppError(
            QStringLiteral("Der Server lieferte %1 statt %2 Dokumente.").arg(values.size()).arg(oids.size()));
    std::vector<QByteArray> contents;
    contents.reserve(values.size());
    for (const PgParam& v : values)
        contents.push_back(v.value_or(QByteArray()));
    return contents;
}

PgLargeObject::PgLargeObject(PgConnection& connection, quint32 oid, bool writable) : connection_(connection)
{
    fd_ = libpq().lo_open(connection_.handle(), oid, writable ? INV_WRITE : INV_READ);
    if (fd_ < 0)
        connection_.throw_last_error();
}

PgLargeObject::~PgLargeObject()
{
    // The transaction's end closes it anyway; a failure here changes nothing.
    if (fd_ >= 0 && !connection_.broken())
        libpq().lo_close(connection_.handle(), fd_);
}

int PgLargeObject::read(char* data, int size)
{
    const int n = libpq().lo_read(connection_.handle(), fd_, data, static_cast<size_t>(size));
    if (n < 0)
        connection_.throw_last_error();
    return n;
}

void PgLargeObject::write(const char* data, int size)
{
    if (libpq().lo_write(connection_.handle(), fd_, data, static_cast<size_t>(size)) != size)
        connection_.throw_last_error();
}

qint64 PgLargeObject::size()
{
    PGconn* c = connection_.handle();
    const pg_int64 here = libpq().lo_tell64(c, fd_);
    const pg_int64 end = here < 0 ? -1 : libpq().lo_lseek64(c, fd_, 0, SEEK_END);
    if (end < 0 || libpq().lo_lseek64(c, fd_, here, SEEK_SET) < 0)
        connection_.throw_last_error();
    return qint64(end);
}

#pragma once

#include "db/PgConnection.h"

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

#include <vector>

// One large object opened inside the caller's transaction; closed with this
// object. Failures throw as the connection's other statements do.
class PgLargeObject {
public:
    // A new, empty document (lr_document_create): the register's groups read
    // it, the writing ones write it until a file record names it.
    static quint32 create(PgConnection& connection);
    // Whether the object exists (the catalog is readable by everybody).
    static bool exists(PgConnection& connection, quint32 oid);
    // The size of each of the objects that exist, a few thousand to a round
    // trip; an oid that names no object has no entry. Inside a transaction only.
    static QHash<quint32, qint64> sizes(PgConnection& connection, const std::vector<quint32>& oids);
    // The whole content of each object, in the order of the oids, in one round
    // trip; for small objects, since all of them are in memory at once.
    static std::vector<QByteArray> read_all(PgConnection& connection, const std::vector<quint32>& oids);

    PgLargeObject(PgConnection& connection, quint32 oid, bool writable);
    ~PgLargeObject();
    PgLargeObject(const PgLargeObject&) = delete;
    PgLargeObject& operator=(const PgLargeObject&) = delete;

    // Bytes read, 0 at the end.
    int read(char* data, int size);
    void write(const char* data, int size);
    // The size of the object; the position stays where it was.
    qint64 size();

private:
    PgConnection& connection_;
    int fd_ = -1;
};

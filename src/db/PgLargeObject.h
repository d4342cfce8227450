#pragma once

#include "db/PgConnection.h"

#include <QtGlobal>

// One large object opened inside the caller's transaction; closed with this
// object. Failures throw as the connection's other statements do.
class PgLargeObject {
public:
    // A new, empty object that every role allowed to connect may read.
    static quint32 create(PgConnection& connection);
    // Whether the object exists (the catalog is readable by everybody).
    static bool exists(PgConnection& connection, quint32 oid);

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

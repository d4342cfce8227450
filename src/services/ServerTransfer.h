#pragma once

#include "common/DataLocation.h"
#include "common/Progress.h"

#include <QString>

// Copies the register of a data folder (suppliers, contacts, file records,
// accounts and every document's bytes) into the database of a server, all or
// nothing in one transaction. Ids stay as they are, so every reference holds;
// the server's counters continue after them. The server's database must hold
// no supplier, contact or file record, else AppError and nothing changes; its
// accounts are replaced by the folder's. A failure, or a stop through
// `progress`, leaves the server as it was. Reads the folder's database through
// a connection of its own, so it may run on any thread.
void transfer_to_server(const DataLocation& location, const QString& conninfo, const QString& password,
                        const Progress& progress);

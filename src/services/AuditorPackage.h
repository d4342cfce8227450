#pragma once

#include "common/Progress.h"
#include "db/Record.h"
#include "services/ChangeLog.h"
#include "services/Retention.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

class SupplierService;

// A ZIP for an auditor: the documents of a period, their index with SHA-256
// checksums, the change log of the period and a description of how the
// register archives, written from the settings in force.
namespace AuditorPackage {

struct Request {
    QDate from, to; // inclusive
    QString target; // the ZIP to write
    // Where the register is kept, as the description names it: the data folder,
    // or the server's connection URI (which never holds a password).
    QString data_folder;
    QString server_uri;
    // When the package is made; the description states it.
    QDateTime made_at = QDateTime::currentDateTime();
};

// What the description says besides the request.
struct Facts {
    // The retention in force, as the service enforces it.
    RetentionPolicy retention;
    ChangeLogCheck log_check;
    // The newest archive check the log holds.
    std::optional<ChangeLogEntry> last_archive_check;
    int documents = 0;
    qint64 log_entries = 0;
};

struct Result {
    int documents = 0;
    qint64 log_entries = 0;
};

// A document belongs to the period when its validity date or its upload day
// (UTC, as stored) lies within it, both ends included: an auditor gets the
// documents in force then and those filed then.
bool in_period(const FileRecord& file, const QDate& from, const QDate& to);
// A name for a file or folder inside the package that every unpacker accepts:
// no separators, control or reserved characters, no leading dots, at most 120
// characters; "dokument" when nothing remains.
QString safe_name(const QString& name);
// Beschreibung.txt.
QString description(const Request& request, const Facts& facts);

// Writes the package, reads it back and compares every document's checksum
// and every text file with what was meant to be written. On any failure
// nothing is left at the target and the error says what went wrong;
// `progress` counts the documents' bytes, read twice.
Result write(SupplierService& service, const Request& request, const Progress& progress = {});

} // namespace AuditorPackage

#pragma once

// Pieces shared by the backup writer and reader, and by the server's backup.
#include "common/AppError.h"
#include "common/LibZip.h"

#include <QString>

#include <ctime>

#include <sys/types.h>

namespace zip_support {

inline QString zip_message(zip_error_t* error)
{
    return QString::fromLocal8Bit(libzip().zip_error_strerror(error));
}

inline QString zip_code_message(int code)
{
    zip_error_t error;
    libzip().zip_error_init_with_code(&error, code);
    const QString message = zip_message(&error);
    libzip().zip_error_fini(&error);
    return message;
}

// "{message}: '{path}'", the form the platform's errors take elsewhere.
[[noreturn]] inline void throw_with_path(const QString& message, const QString& path)
{
    throw AppError(QStringLiteral("%1: '%2'").arg(message, path));
}

struct ZipHandle {
    zip_t* za = nullptr;
    ~ZipHandle()
    {
        if (za)
            libzip().zip_discard(za);
    }
};

// Opens the archive at zip_path to read into `archive`.
void open_for_reading(ZipHandle& archive, const QString& zip_path);
// A new archive at zip_path; libzip writes it beside and renames it over the
// target only in zip_close.
void open_for_writing(ZipHandle& archive, const QString& zip_path);
// The archive just written, opened again to be checked.
void open_written(ZipHandle& archive, const QString& zip_path);

// A folder entry with the Unix mode `mode` (permission bits) and `mtime`;
// throws libzip's error.
void add_folder_entry(zip_t* za, const char* name, zip_flags_t encoding, time_t mtime, mode_t mode);
// A deflated file entry read from `source`, which goes to the archive or is
// freed; a null source is libzip's error.
void add_file_entry(zip_t* za, const char* name, zip_source_t* source, zip_flags_t encoding, time_t mtime,
                    mode_t mode);

// One entry open for reading; its errors name it as `shown`.
struct ZipFile {
    zip_file_t* zf = nullptr;
    QString shown;

    ZipFile(zip_t* za, zip_uint64_t index, const QString& shown);
    ~ZipFile() { libzip().zip_fclose(zf); }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // The bytes read into data, 0 at the end.
    zip_int64_t read(char* data, zip_uint64_t size);
};

// An entry as a restore sees it.
struct ArchiveEntry {
    QString name;       // as stored
    QString path;       // where it restores to below the data folder; empty only for a folder
    bool is_folder = false;
    bool is_link = false; // a file entry that is a link
};

// Throws for a name libzip cannot give and for a file entry whose name leads nowhere.
ArchiveEntry archive_entry(zip_t* za, zip_uint64_t index);

} // namespace zip_support

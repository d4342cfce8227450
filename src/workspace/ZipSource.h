#pragma once

// What the backups need to feed libzip from their own readers: the bytes
// count, and their CRC is taken, as libzip reads them.
#include "common/LibZip.h"
#include "common/Progress.h"

#include <zlib.h>

namespace zip_support {

// Bytes read of all entries so far, and whom to tell.
struct ArchiveProgress {
    const Progress& progress;
    qint64 total = 0;
    qint64 done = 0;
    bool cancelled = false;

    // False once the user asked to stop.
    bool add(qint64 bytes)
    {
        done += bytes;
        if (progress.report(done, total))
            return true;
        cancelled = true;
        return false;
    }
};

// One entry that libzip reads through Derived while it writes the archive.
// Reading through our own source yields the CRC and size of exactly the bytes
// that went in, so a check afterwards needs no second pass. Derived has
//   bool open_input()                                 false: failed, error set
//   zip_int64_t read_input(void* data, zip_uint64_t len)  the bytes read, -1: error set
//   void close_input()
//   bool stat_input(zip_stat_t* st)                   fills st; false: error set
// and may wrap handle(), as zip_source_function's callback calls Derived's.
template <class Derived>
struct ReadSource {
    ArchiveProgress* archive_progress = nullptr;
    uLong crc = 0;
    zip_uint64_t read_bytes = 0;
    zip_error_t error;

    explicit ReadSource(ArchiveProgress* p) : archive_progress(p) { libzip().zip_error_init(&error); }
    ~ReadSource() { libzip().zip_error_fini(&error); }
    ReadSource(const ReadSource&) = delete;
    ReadSource& operator=(const ReadSource&) = delete;

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        return static_cast<Derived*>(userdata)->handle(data, len, cmd);
    }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        Derived& self = static_cast<Derived&>(*this);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            if (!self.open_input())
                return -1;
            crc = crc32_z(0, nullptr, 0);
            read_bytes = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_int64_t n = self.read_input(data, len);
            if (n < 0)
                return -1;
            crc = crc32_z(crc, static_cast<const Bytef*>(data), size_t(n));
            read_bytes += zip_uint64_t(n);
            // Stopping here makes zip_close fail, and libzip removes its temporary file.
            if (!archive_progress->add(n)) {
                libzip().zip_error_set(&error, ZIP_ER_CANCELLED, 0);
                return -1;
            }
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            self.close_input();
            return 0;
        case ZIP_SOURCE_STAT: {
            // What ZIP_SOURCE_GET_ARGS does, through the loaded library.
            if (len < sizeof(zip_stat_t)) {
                libzip().zip_error_set(&error, ZIP_ER_INVAL, 0);
                return -1;
            }
            zip_stat_t* st = static_cast<zip_stat_t*>(data);
            if (!self.stat_input(st))
                return -1;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return libzip().zip_error_to_data(&error, data, len);
        case ZIP_SOURCE_FREE:
            self.close_input();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return libzip().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                           ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            libzip().zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

} // namespace zip_support

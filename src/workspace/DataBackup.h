#pragma once

#include "common/Progress.h"

#include <QString>

// ZIP backup and restore of the whole data folder.
class DataBackup {
public:
    // Writes one entry per file and folder below data_dir into zip_path, then
    // reopens the archive and checks entry count and checksums. Fails with AppError;
    // a stop through `progress` (bytes read) leaves the target as it was.
    static void backup(const QString& data_dir, const QString& zip_path, const Progress& progress = {});
    // Extracts the archive into a new folder beside data_dir and swaps it in
    // only when every entry has been written; on failure data_dir stays as it was.
    // `progress` counts bytes written and can stop the restore until the swap.
    static void restore(const QString& zip_path, const QString& data_dir, const Progress& progress = {});
    // The same for the window: an archive whose app.db is missing or is no
    // database with this program's tables is refused before anything changes.
    static void restore_register(const QString& zip_path, const QString& data_dir, const Progress& progress = {});
    // Refuses, as restore_register does, a file that is no database with this program's tables.
    static void check_register_file(const QString& database);
    // An entry name as a relative path below the data folder ("/" separated),
    // or empty text when nothing of it remains.
    static QString sanitize_entry_name(const QString& name);

private:
    static void restore_checked(const QString& zip_path, const QString& data_dir, const Progress& progress,
                                bool require_register);
};

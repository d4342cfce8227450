#pragma once

#include "common/DataLocation.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Holds the data folder for this process: a lock file beside the folder (not in
// it, so that backups do not carry it). The kernel drops the lock when the
// process ends, however it ends, so a lock file left by a crash is never in the way.
class InstanceLock {
public:
    // The lock, or nothing when another process holds it. Fails with AppError
    // when the lock file cannot be made.
    static std::unique_ptr<InstanceLock> acquire(const DataLocation& location);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // ".<folder name>.lock" beside the data folder.
    static QString lock_path(const DataLocation& location);

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

namespace DataFolderGuard {

enum class Recovery { None, Finished, Undone };

// A restore killed between moving the old folder aside and moving the new one
// in leaves no data folder, only its staging folder beside it. Puts a complete
// new folder in place (the restore is finished), else the old one (undone).
// Call only while holding the InstanceLock.
Recovery recover_interrupted_restore(const DataLocation& location);

// Removes staging folders of earlier restores beside an intact data folder:
// with the lock held, no restore can be using them.
void remove_stale_staging(const DataLocation& location);

// The staging folders of restores of this data folder, as found beside it.
QStringList staging_folders(const DataLocation& location);

// The name of a network or user-space file system ("NFS", "SMB/CIFS", "FUSE")
// for a statfs f_type, or nothing for a local one.
std::optional<QString> network_filesystem_kind(long f_type);

// What network_filesystem_kind says of the file system the data folder (or,
// when it is missing, its parent) lies on.
std::optional<QString> network_filesystem_of(const DataLocation& location);

// Tests replace the statfs probe; an empty function restores it.
void set_filesystem_probe(std::function<long(const QString& path)> probe);

} // namespace DataFolderGuard

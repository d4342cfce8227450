/*
 * Keeps a second process off a data folder, puts the folder back after a restore that was cut
 * short, and tells which kind of file system it lies on. The lock file and the staging folders sit
 * in the parent directory and are named after the data folder, so their paths start from
 * data_info. The lock is taken first, then an interrupted restore is recovered, and then leftovers
 * are removed, since recovery takes its data from those staging folders. The replaceable statfs
 * probe is the state shared between calls.
 */
#include "workspace/DataFolderGuard.h"

#include "common/AppError.h"
#include "common/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Absolute and cleaned, because the callers build names from fileName(): for "data/" that would be
// empty, while the cleaned path gives "data" and so ".data.lock".
QFileInfo data_info(const DataLocation& location)
{
    return QFileInfo(QDir::cleanPath(QFileInfo(location.data_dir()).absoluteFilePath()));
}

std::function<long(const QString&)>& probe()
{
    static std::function<long(const QString&)> current;
    return current;
}

// A failed statfs gives 0, which network_filesystem_kind does not list, so the folder then counts
// as local.
long statfs_type(const QString& path)
{
    struct statfs st {};
    if (::statfs(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return static_cast<long>(st.f_type);
}

// lstat does not follow links, so a data folder that is a dangling link still exists and recovery
// puts nothing in its place.
bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void move(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw_system_error(errno, to);
    const QString parent = QFileInfo(to).absolutePath();
    // Syncing the parent directory makes the rename itself durable across a power failure. It is
    // best effort: the move has already happened, so errors here are ignored.
    const int fd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString InstanceLock::lock_path(const DataLocation& location)
{
    const QFileInfo info = data_info(location);
    return QDir(info.absolutePath()).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const DataLocation& location)
{
    const QString path = lock_path(location);
    // A flock belongs to the open file description, so without O_CLOEXEC a program started from
    // here could keep the lock after this process ends.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw_system_error(errno, path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return nullptr;
        throw_system_error(err, path);
    }
    // Who holds it, for a person looking at the file; the lock itself is the flock.
    const QByteArray pid = QByteArray::number(static_cast<qlonglong>(::getpid())) + '\n';
    // Written after the flock is held, so a refused process leaves the holder's number in place.
    // Truncating first keeps digits of a longer old number from remaining.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) < 0) {
        // Only informative; the lock holds without it.
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock()
{
    // Closing releases the flock. The file stays, since with it deleted another process could lock
    // a new file of the same name beside a holder of the old one.
    if (fd_ >= 0)
        ::close(fd_);
}

namespace DataFolderGuard {

QStringList staging_folders(const DataLocation& location)
{
    const QFileInfo info = data_info(location);
    const QDir parent(info.absolutePath());
    QStringList found;
    // The names start with a dot, so QDir::Hidden is needed. QDir::Time sorts newest first, an
    // order recover_interrupted_restore depends on.
    const QStringList names = parent.entryList({QLatin1Char('.') + info.fileName() + QStringLiteral("-restore-*")},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time);
    for (const QString& name : names)
        found << parent.filePath(name);
    return found;
}

Recovery recover_interrupted_restore(const DataLocation& location)
{
    const QString target = data_info(location).absoluteFilePath();
    if (exists(target))
        return Recovery::None;
    // Newest first: the last restore is the one that was interrupted.
    for (const QString& staging : staging_folders(location)) {
        const QString fresh = staging + QStringLiteral("/data");
        // Without the "complete" marker "data" may be half extracted, so it is passed over and
        // "old" is tried next.
        if (exists(staging + QStringLiteral("/complete")) && QFileInfo(fresh).isDir()) {
            move(fresh, target);
            return Recovery::Finished;
        }
        const QString old = staging + QStringLiteral("/old");
        if (QFileInfo(old).isDir()) {
            move(old, target);
            return Recovery::Undone;
        }
    }
    return Recovery::None;
}

void remove_stale_staging(const DataLocation& location)
{
    const QFileInfo info = data_info(location);
    // With no data folder, a staging folder may hold the last copy of the data, so nothing is
    // deleted.
    if (!QFileInfo(info.absoluteFilePath()).isDir())
        return;
    // Database snapshots of a backup that was killed part-way.
    const QDir parent(info.absolutePath());
    for (const QString& name : parent.entryList({QStringLiteral(".app.db-snapshot-*")}, QDir::Files | QDir::Hidden))
        QFile::remove(parent.filePath(name));
    for (const QString& staging : staging_folders(location)) {
        std::error_code ec;
        // The error_code overload does not throw; what cannot be deleted is left for a later call.
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(staging).toStdString()), ec);
    }
}

std::optional<QString> network_filesystem_kind(long f_type)
{
    // Where long has 32 bits, a large magic number arrives negative: -11317950 becomes 0xFF534D42
    // again under the mask.
    switch (static_cast<unsigned long>(f_type) & 0xffffffffUL) {
    case 0x6969UL: // NFS_SUPER_MAGIC
        return QStringLiteral("NFS");
    case 0x517BUL:     // SMB_SUPER_MAGIC
    case 0xFF534D42UL: // CIFS_MAGIC_NUMBER
    case 0xFE534D42UL: // SMB2_MAGIC_NUMBER
        return QStringLiteral("SMB/CIFS");
    case 0x65735546UL: // FUSE_SUPER_MAGIC
        return QStringLiteral("FUSE");
    default:
        return std::nullopt;
    }
}

std::optional<QString> network_filesystem_of(const DataLocation& location)
{
    const QFileInfo info = data_info(location);
    // statfs fails on a missing path and the folder would pass for local, so the parent is asked
    // instead.
    const QString path = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    const long type = probe() ? probe()(path) : statfs_type(path);
    return network_filesystem_kind(type);
}

void set_filesystem_probe(std::function<long(const QString& path)> replacement)
{
    probe() = std::move(replacement);
}

} // namespace DataFolderGuard

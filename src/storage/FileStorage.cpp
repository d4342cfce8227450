#include "storage/FileStorage.h"

#include "common/Filesystem.h"
#include "common/AppError.h"
#include "common/SystemError.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor and removes the temporary file unless released.
struct TempFile {
    int fd = -1;
    QByteArray path;
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void copy_content(int in, int out, const QString& source, const QString& target)
{
    // copy_file_range lets the kernel move the bytes; fall back to read/write
    // where the file systems do not support it.
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break;
        const int err = errno;
        // A read error names the source, everything else the target.
        throw_system_error(err, err == EISDIR || err == EIO ? source : target);
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw_system_error(errno, source);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.constData() + done, n - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw_system_error(errno, target);
            }
            done += w;
        }
    }
}

// Moves the finished temporary file to the first free name; never replaces.
QString place_without_replacing(const QByteArray& temp, const QString& folder, const QString& name)
{
    const QFileInfo info(name);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix();
    const bool has_suffix = !suffix.isEmpty() && !stem.isEmpty();
    for (int n = 1;; ++n) {
        QString candidate = name;
        if (n > 1)
            candidate = has_suffix ? QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(suffix)
                                   : QStringLiteral("%1 (%2)").arg(name).arg(n);
        const QString target = QDir(folder).filePath(candidate);
        const QByteArray target_bytes = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target_bytes.constData(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            throw_system_error(errno, target);
        // No RENAME_NOREPLACE on this file system: a hard link fails on an
        // existing name as well.
        if (::link(temp.constData(), target_bytes.constData()) == 0) {
            ::unlink(temp.constData());
            return target;
        }
        if (errno == EEXIST)
            continue;
        throw_system_error(errno, target);
    }
}

} // namespace

FileStorage::FileStorage(const QString& base_dir) : base_dir_(base_dir)
{
    ensure_directory(base_dir_);
}

QString FileStorage::_slug(const QString& value)
{
    static const QRegularExpression not_slug(QStringLiteral("[^a-z0-9]+"));
    QString slug = value.toLower();
    slug.replace(not_slug, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug.isEmpty() ? QStringLiteral("lieferant") : slug;
}

QString FileStorage::supplier_root(qint64 supplier_id, const QString& supplier_name) const
{
    return QDir(base_dir_).filePath(QStringLiteral("%1_%2").arg(supplier_id).arg(_slug(supplier_name)));
}

QString FileStorage::typ_subdir(const QString& typ)
{
    if (typ == QLatin1String("preisliste_einkauf"))
        return QStringLiteral("files/preislisten/einkauf");
    if (typ == QLatin1String("preisliste_verkauf"))
        return QStringLiteral("files/preislisten/verkauf");
    return QStringLiteral("files/allgemeines");
}

QString FileStorage::save_file(qint64 supplier_id, const QString& supplier_name, const QString& typ,
                               const QString& source_path, const QString& suggested_name) const
{
    const QByteArray source_bytes = QFile::encodeName(source_path);
    struct stat source_stat {};
    if (source_path.isEmpty() || ::stat(source_bytes.constData(), &source_stat) != 0)
        throw AppError(QStringLiteral("Quelldatei nicht gefunden: %1").arg(QDir::toNativeSeparators(source_path)));

    const QString folder = QDir(supplier_root(supplier_id, supplier_name)).filePath(typ_subdir(typ));
    ensure_directory(folder);

    const QString file_name = suggested_name.isEmpty() ? QFileInfo(source_path).fileName() : suggested_name;
    const QString name = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd_")) + file_name;

    Fd in;
    in.fd = ::open(source_bytes.constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        throw_system_error(errno, source_path);
    // Times as they were before this copy read the source.
    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        throw_system_error(errno, source_path);

    TempFile out;
    out.path = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".upload-XXXXXX")));
    out.fd = ::mkostemp(out.path.data(), O_CLOEXEC);
    if (out.fd < 0) {
        const int err = errno;
        out.path.clear();
        throw_system_error(err, folder);
    }
    copy_content(in.fd, out.fd, source_path, folder);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd, times) != 0 || ::fchmod(out.fd, st.st_mode & 07777) != 0)
        throw_system_error(errno, folder);
    if (::close(out.fd) != 0) {
        out.fd = -1;
        throw_system_error(errno, folder);
    }
    out.fd = -1;

    const QString target = place_without_replacing(out.path, folder, name);
    out.path.clear();
    return target;
}

void FileStorage::delete_file(const QString& path) const
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(bytes.constData(), &st) != 0)
        return;
    if (::unlink(bytes.constData()) != 0)
        throw_system_error(errno, path);
}

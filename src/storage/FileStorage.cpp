/*
 * Copies a supplier's document into a folder tree below the base directory and deletes such a copy
 * again. save_file checks the source, copies it under a temporary name into the folder for its
 * type, and only then moves it to its dated final name, so a half-written copy never bears a
 * document's name. A name already taken is not overwritten: the new copy gets a number instead.
 * The path that save_file returns therefore tells where the copy really went, and is the one to
 * hand to delete_file.
 */
#include "storage/FileStorage.h"

#include "common/Filesystem.h"
#include "common/AppError.h"
#include "common/SystemError.h"
#include "common/DateFormat.h"
#include "common/DocumentTypes.h"
#include "common/Posix.h"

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

// Removes the temporary file unless released; its descriptor closes first.
struct TempFile {
    UniqueFd fd;
    // Empty means there is nothing to remove; save_file clears it once the file has moved to its
    // final name.
    QByteArray path;
    ~TempFile()
    {
        fd.reset();
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};

[[noreturn]] void throw_not_regular(const QString& source_path, mode_t mode)
{
    // A folder keeps the platform's own words, as before.
    if (S_ISDIR(mode))
        throw_system_error(EISDIR, source_path);
    throw AppError(QStringLiteral("Keine reguläre Datei (Pipe, Gerät oder Socket): '%1'").arg(source_path));
}

// Only a regular file may be copied: a pipe or device would block or never end.
// A source that exists but may not be reached is a refusal, not "not found".
void check_source(const QString& source_path, const QByteArray& source_bytes)
{
    struct stat st {};
    if (source_path.isEmpty() || ::stat(source_bytes.constData(), &st) != 0) {
        // An empty path skips stat, so errno would be left over from some earlier call.
        const int err = source_path.isEmpty() ? ENOENT : errno;
        // ENOTDIR arises when a part of the path before the last is a file, so the source cannot
        // exist there either.
        if (err == ENOENT || err == ENOTDIR)
            throw AppError(
                QStringLiteral("Quelldatei nicht gefunden: %1").arg(QDir::toNativeSeparators(source_path)));
        throw_system_error(err, source_path);
    }
    if (!S_ISREG(st.st_mode))
        throw_not_regular(source_path, st.st_mode);
}

// Moves the finished temporary file to the first free name; never replaces.
QString place_without_replacing(const QByteArray& temp, const QString& folder, const QString& name)
{
    const QFileInfo info(name);
    // Only the last dot separates the suffix: "preise.v2.pdf" becomes "preise.v2 (2).pdf" when the
    // name is taken.
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix();
    const bool has_suffix = !suffix.isEmpty() && !stem.isEmpty();
    // The move itself finds out whether a name is free. A check beforehand would let another
    // process take the name in between.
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
            // Both names led to the same file, so removing the temporary one leaves the content in
            // place.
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
    // Each run of other characters becomes one hyphen, umlauts included: "Müller & Söhne" gives
    // "m-ller-s-hne".
    static const QRegularExpression not_slug(QStringLiteral("[^a-z0-9]+"));
    QString slug = value.toLower();
    slug.replace(not_slug, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug.isEmpty() ? QStringLiteral("lieferant") : slug;
}

// The id keeps suppliers with equal slugs apart. The name is part of the path too, so a renamed
// supplier can get a new folder for later files.
QString FileStorage::supplier_root(qint64 supplier_id, const QString& supplier_name) const
{
    return QDir(base_dir_).filePath(QStringLiteral("%1_%2").arg(supplier_id).arg(_slug(supplier_name)));
}

QString FileStorage::typ_subdir(const QString& typ)
{
    return document_type(typ).subfolder;
}

QString FileStorage::save_file(qint64 supplier_id, const QString& supplier_name, const QString& typ,
                               const QString& source_path, const QString& suggested_name,
                               const Progress& progress) const
{
    const QByteArray source_bytes = QFile::encodeName(source_path);
    check_source(source_path, source_bytes);

    const QString folder = QDir(supplier_root(supplier_id, supplier_name)).filePath(typ_subdir(typ));
    ensure_directory(folder);

    const QString file_name = suggested_name.isEmpty() ? QFileInfo(source_path).fileName() : suggested_name;
    const QString name = iso_date(QDate::currentDate()) + QLatin1Char('_') + file_name;

    // Without O_NONBLOCK, opening a pipe that took the place of the file
    // would wait for a writer; what was opened is checked again below.
    const UniqueFd in(::open(source_bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!in.valid())
        throw_system_error(errno, source_path);
    // Times as they were before this copy read the source.
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path was replaced meanwhile.
    if (::fstat(in.get(), &st) != 0)
        throw_system_error(errno, source_path);
    if (!S_ISREG(st.st_mode))
        throw_not_regular(source_path, st.st_mode);
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw_system_error(errno, source_path);

    TempFile out;
    // In the target folder itself, because neither a rename nor a hard link works across file
    // systems.
    out.path = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".upload-XXXXXX")));
    // Writes the real name over the X's in out.path, which the later move and the cleanup rely on.
    out.fd.reset(::mkostemp(out.path.data(), O_CLOEXEC));
    if (!out.fd.valid()) {
        const int err = errno;
        // No file was created, so the destructor must not try to remove one.
        out.path.clear();
        throw_system_error(err, folder);
    }
    copy_fd(in.get(), out.fd.get(), source_path, folder,
            [&](qint64 copied) { return progress.report(copied, qint64(st.st_size)); });
    // Set after the copy, since writing would change the modification time again. The mask drops
    // the file type bits: 0100644 becomes 0644.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd.get(), times) != 0 || ::fchmod(out.fd.get(), st.st_mode & 07777) != 0)
        throw_system_error(errno, folder);
    // Closed before the move, so an error reported only on closing still leaves no document under
    // the final name.
    out.fd.close_or_throw(folder);

    const QString target = place_without_replacing(out.path, folder, name);
    out.path.clear();
    return target;
}

void FileStorage::delete_file(const QString& path) const
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link whose target is gone is still removed. A
    // file that no longer exists is not an error.
    if (::lstat(bytes.constData(), &st) != 0)
        return;
    if (::unlink(bytes.constData()) != 0)
        throw_system_error(errno, path);
}

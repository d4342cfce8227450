// Restore: checks the entry names, extracts into a staging folder, swaps it in.
#include "workspace/DataBackup.h"

#include "common/AppError.h"
#include "common/Filesystem.h"
#include "common/LibZip.h"
#include "common/Posix.h"
#include "common/Progress.h"
#include "common/SystemError.h"
#include "workspace/ZipSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zip_support;

namespace {

// A hidden folder beside the data folder that holds the extracted archive and,
// during the swap, the old data; removed with everything in it unless kept.
struct Staging {
    QByteArray path;
    bool keep = false;
    ~Staging()
    {
        if (path.isEmpty() || keep)
            return;
        std::error_code ec;
        fs::remove_all(fs::path(path.toStdString()), ec);
    }
};

// Creates the folders root/parts[0]/.../parts[count-1]. A file in the way came
// from an earlier entry and gives way, since the later entry wins.
void make_folders(const QString& root, const QStringList& parts, int count, const QString& data_dir)
{
    QString path = root;
    for (int i = 0; i < count; ++i) {
        path += QLatin1Char('/') + parts[i];
        const QByteArray bytes = QFile::encodeName(path);
        if (::mkdir(bytes.constData(), 0777) == 0)
            continue;
        const QString shown = QDir(data_dir).filePath(parts.mid(0, i + 1).join(QLatin1Char('/')));
        if (errno != EEXIST)
            throw_system_error(errno, shown);
        struct stat st {};
        if (::lstat(bytes.constData(), &st) != 0)
            throw_system_error(errno, shown);
        if (S_ISDIR(st.st_mode))
            continue;
        if (::unlink(bytes.constData()) != 0 || ::mkdir(bytes.constData(), 0777) != 0)
            throw_system_error(errno, shown);
    }
}

// Bytes written of all entries so far, and whom to tell.
struct WriteProgress {
    const Progress& progress;
    qint64 total = 0;
    qint64 done = 0;
};

void extract_file(zip_t* za, zip_uint64_t index, const QString& entry_name, const QByteArray& target,
                  const QString& shown, std::vector<char>& buffer, WriteProgress& written)
{
    // An earlier entry may have made a folder of this name; the later entry wins.
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::error_code ec;
        fs::remove_all(fs::path(target.toStdString()), ec);
        if (ec)
            throw_system_error(ec.value(), shown);
    }

    ZipFile in(za, index, entry_name);

    UniqueFd out(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid())
        throw_system_error(errno, shown);
    for (;;) {
        const zip_int64_t n = in.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        write_all(out.get(), buffer.data(), static_cast<size_t>(n), shown);
        written.done += n;
        written.progress.step(written.done, written.total);
    }
    out.close_or_throw(shown);
}

// Returns the bytes written.
qint64 extract_all(zip_t* za, const QString& root, const QString& data_dir, const Progress& progress)
{
    // A journal from another state would be played into the restored database
    // (or roll it back) and corrupt it; the archive's own app.db stands alone.
    static const QStringList database_side_files = {
        QStringLiteral("app.db-journal"), QStringLiteral("app.db-wal"), QStringLiteral("app.db-shm")};

    std::vector<char> buffer(256 * 1024);
    const zip_int64_t count = libzip().zip_get_num_entries(za, 0);
    WriteProgress written{progress};
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (libzip().zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            written.total += qint64(st.size);
    }
    progress.step(0, written.total);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        const ArchiveEntry entry = archive_entry(za, index);
        if (entry.path.isEmpty())
            continue;
        if (database_side_files.contains(entry.path))
            continue;
        // A link's entry is left out, so nothing is written through one.
        if (entry.is_link)
            continue;

        const QStringList parts = entry.path.split(QLatin1Char('/'));
        if (entry.is_folder) {
            make_folders(root, parts, parts.size(), data_dir);
            continue;
        }
        make_folders(root, parts, parts.size() - 1, data_dir);
        extract_file(za, index, entry.name, QFile::encodeName(root + QLatin1Char('/') + entry.path),
                     QDir(data_dir).filePath(entry.path), buffer, written);
    }
    return written.done;
}

// An archive that is no backup of this program would replace the register with
// something it cannot open: refused while the old data is still in place.
void check_register(const QString& database)
{
    const QString not_a_backup = QStringLiteral("Das Archiv ist kein Backup des Lieferantenregisters: ");
    struct stat st {};
    const QByteArray path = QFile::encodeName(database);
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw AppError(not_a_backup + QStringLiteral("Es enthält keine Datenbank (app.db)."));

    struct Connection {
        sqlite3* db = nullptr;
        ~Connection() { sqlite3_close_v2(db); }
    } connection;
    QStringList tables;
    int rc = sqlite3_open_v2(path.constData(), &connection.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        rc = sqlite3_prepare_v2(connection.db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement,
                                nullptr);
        while (rc == SQLITE_OK) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_ROW)
                tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            else
                rc = step == SQLITE_DONE ? SQLITE_DONE : step;
        }
        sqlite3_finalize(statement);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK)
        throw AppError(not_a_backup + QStringLiteral("app.db ist keine Datenbank dieses Programms (%1).")
                                          .arg(QString::fromUtf8(sqlite3_errmsg(connection.db))));
    for (const char* table : {"suppliers", "contacts", "files", "users"})
        if (!tables.contains(QLatin1String(table)))
            throw AppError(not_a_backup + QStringLiteral("app.db enthält nicht die Tabellen dieses Programms."));
}

} // namespace

void DataBackup::check_register_file(const QString& database)
{
    check_register(database);
}

QString DataBackup::sanitize_entry_name(const QString& name)
{
    QString rest = name;
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const auto is_ascii_letter = [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    };
    QStringList parts;
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == QLatin1Char(':')) {
        parts = rest.mid(2).split(QLatin1Char('/'));
    } else if (rest.startsWith(QLatin1String("//")) && rest.size() > 2 && rest[2] != QLatin1Char('/')) {
        // "//server/share/...": the two empty parts, the server and the share go.
        parts = rest.split(QLatin1Char('/')).mid(4);
    } else {
        parts = rest.split(QLatin1Char('/'));
    }
    QStringList kept;
    for (QString part : qAsConst(parts)) {
        if (kept.isEmpty()) {
            // A drive letter behind separators or dots ("/C:/x", "..\\C:\\x") is as
            // much a prefix as one at the very start.
            int skip = 0;
            while (part.size() - skip >= 2 && is_ascii_letter(part[skip]) && part[skip + 1] == QLatin1Char(':'))
                skip += 2;
            part.remove(0, skip);
        }
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

void DataBackup::restore(const QString& zip_path, const QString& data_dir, const Progress& progress)
{
    restore_checked(zip_path, data_dir, progress, false);
}

void DataBackup::restore_register(const QString& zip_path, const QString& data_dir, const Progress& progress)
{
    restore_checked(zip_path, data_dir, progress, true);
}

void DataBackup::restore_checked(const QString& zip_path, const QString& data_dir, const Progress& progress,
                                 bool require_register)
{
    ZipHandle archive;
    open_for_reading(archive, zip_path);

    QFileInfo target_info(QDir::cleanPath(QFileInfo(data_dir).absoluteFilePath()));
    // A data folder that is a link to a folder elsewhere is replaced where it
    // really lies; the link stays.
    if (target_info.isSymLink() && target_info.isDir())
        target_info = QFileInfo(target_info.canonicalFilePath());
    const QString parent = target_info.absolutePath();
    ensure_directory(parent);

    Staging staging;
    staging.path = QFile::encodeName(QStringLiteral("%1/.%2-restore-XXXXXX").arg(parent, target_info.fileName()));
    if (!::mkdtemp(staging.path.data())) {
        const int err = errno;
        staging.path.clear();
        throw_system_error(err, parent);
    }
    // mkdir rather than the private mode of mkdtemp: the new data folder gets
    // the usual permissions.
    const QString fresh = QFile::decodeName(staging.path) + QStringLiteral("/data");
    const QByteArray fresh_bytes = QFile::encodeName(fresh);
    if (::mkdir(fresh_bytes.constData(), 0777) != 0)
        throw_system_error(errno, fresh);

    const qint64 written = extract_all(archive.za, fresh, data_dir, progress);
    if (require_register)
        check_register(fresh + QStringLiteral("/app.db"));

    // Marks the new folder as whole: should the swap below be cut short, the
    // next start may put it in place.
    {
        const QString marker = QFile::decodeName(staging.path) + QStringLiteral("/complete");
        UniqueFd done(::open(QFile::encodeName(marker).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!done.valid())
            throw_system_error(errno, data_dir);
        done.close_or_throw(data_dir);
    }

    // Everything on disk before the old data goes.
    {
        const UniqueFd folder(::open(fresh_bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid() || ::syncfs(folder.get()) != 0)
            throw_system_error(errno, data_dir);
    }

    // The last moment a stop leaves everything as it was: the staging folder goes.
    progress.step(written, written);
    progress.commit();

    const QByteArray target = QFile::encodeName(target_info.absoluteFilePath());
    const QByteArray old = staging.path + "/old";
    struct stat st {};
    const bool had_old = ::lstat(target.constData(), &st) == 0;
    if (!had_old && errno != ENOENT)
        throw_system_error(errno, data_dir);
    // Swapped in one step, so that a crash leaves the old or the new folder in
    // place, never neither; the old one ends up in the staging folder.
    bool swapped = false;
    if (had_old) {
        swapped = ::renameat2(AT_FDCWD, fresh_bytes.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0;
        if (!swapped && errno != EINVAL && errno != ENOSYS)
            throw_system_error(errno, data_dir);
    }
    // File systems without the swap: two renames, with the old data beside the
    // new until the second one.
    if (!swapped && had_old && ::rename(target.constData(), old.constData()) != 0)
        throw_system_error(errno, data_dir);
    if (!swapped && ::rename(fresh_bytes.constData(), target.constData()) != 0) {
        const int err = errno;
        // Put the old data back; should even that fail, it stays in the staging folder.
        if (had_old && ::rename(old.constData(), target.constData()) != 0)
            staging.keep = true;
        throw_system_error(err, data_dir);
    }
    const UniqueFd folder(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    // The staging folder with the old data goes when `staging` ends; a failure
    // there leaves a hidden folder but the restore itself has succeeded.
}

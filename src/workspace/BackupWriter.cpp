// Backup: walks the data folder, writes the archive, then checks it.
#include "workspace/DataBackup.h"

#include "common/AppError.h"
#include "common/Filesystem.h"
#include "common/LibZip.h"
#include "common/Posix.h"
#include "common/Progress.h"
#include "common/SystemError.h"
#include "workspace/ZipSource.h"
#include "workspace/ZipSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zip_support;

namespace {

// One file of the data folder, read by libzip while it writes the archive.
struct FileSource : ReadSource<FileSource> {
    QByteArray path;
    QString shown;
    int fd = -1;
    int failed_errno = 0;

    FileSource(QByteArray p, QString s, ArchiveProgress* r) : ReadSource(r), path(std::move(p)), shown(std::move(s))
    {
    }
    ~FileSource() { close_input(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    void fail(int zip_code, int err)
    {
        if (failed_errno == 0)
            failed_errno = err;
        libzip().zip_error_set(&error, zip_code, err);
    }

    bool open_input()
    {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fail(ZIP_ER_OPEN, errno);
            return false;
        }
        return true;
    }

    zip_int64_t read_input(void* data, zip_uint64_t len)
    {
        const size_t want = size_t(std::min<zip_uint64_t>(len, SSIZE_MAX));
        for (;;) {
            const ssize_t n = ::read(fd, data, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fail(ZIP_ER_READ, errno);
                return -1;
            }
            return n;
        }
    }

    void close_input()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    bool stat_input(zip_stat_t* st)
    {
        // The size lets libzip do without ZIP64 headers for ordinary files.
        struct stat sb {};
        if (::stat(path.constData(), &sb) != 0) {
            fail(ZIP_ER_READ, errno);
            return false;
        }
        libzip().zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = zip_uint64_t(sb.st_size);
        st->mtime = sb.st_mtime;
        return true;
    }
};

struct BackupItem {
    std::string name; // entry name, folders with a final "/"
    fs::path path;
    QString shown;
    bool is_dir = false;
    time_t mtime = 0;
    mode_t mode = 0;
    FileSource* source = nullptr;
};

// A folder by device and inode: what a link leads to, whatever its name.
using FolderId = std::pair<dev_t, ino_t>;

// The database's side files hold state of a moment; the archive gets a
// consistent copy of the database itself instead.
bool is_database_side_file(const std::string& rel)
{
    return rel == "app.db-journal" || rel == "app.db-wal" || rel == "app.db-shm";
}

// The search index is read from the documents again after a restore.
bool is_derived_file(const std::string& rel)
{
    return rel == "suchindex.db" || rel == "suchindex.db-journal" || rel == "suchindex.db-wal"
           || rel == "suchindex.db-shm";
}

// Collects the folder's entries depth first, each folder before its content.
// Links count as what they point to, linked folders with all they hold (a
// folder moved to another disk is still part of the data); a link back to a
// folder the walk is inside of fails the backup. Dangling links, sockets,
// pipes and devices hold no data and are left out.
void collect(const fs::path& dir, const std::string& prefix, const QString& data_dir,
             const std::string& skip_name, std::vector<FolderId>& ancestors, std::vector<BackupItem>& items)
{
    const auto shown_of = [&](const std::string& rel) {
        return QDir(data_dir).filePath(QFile::decodeName(QByteArray::fromStdString(rel)));
    };
    std::error_code ec;
    std::vector<fs::directory_entry> children;
    fs::directory_iterator it(dir, ec);
    if (ec)
        throw_system_error(ec.value(), prefix.empty() ? data_dir : shown_of(prefix));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        children.push_back(*it);
    }
    if (ec)
        throw_system_error(ec.value(), prefix.empty() ? data_dir : shown_of(prefix));
    std::sort(children.begin(), children.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });

    for (const fs::directory_entry& child : children) {
        const std::string rel = prefix + child.path().filename().string();
        // Skipped by name before anything else: a journal may be gone by now.
        if (rel == skip_name || (prefix.empty() && (is_database_side_file(rel) || is_derived_file(rel))))
            continue;
        struct stat st {};
        if (::stat(child.path().c_str(), &st) != 0) {
            const int err = errno;
            // A link whose target is gone holds nothing to keep.
            if ((err == ENOENT || err == ELOOP) && child.is_symlink(ec))
                continue;
            throw_system_error(err, shown_of(rel));
        }
        BackupItem item;
        item.path = child.path();
        item.shown = shown_of(rel);
        item.mtime = st.st_mtime;
        item.mode = st.st_mode;
        if (S_ISDIR(st.st_mode)) {
            const FolderId id{st.st_dev, st.st_ino};
            if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
                throw AppError(QStringLiteral("Ein symbolischer Link führt zurück in einen übergeordneten Ordner "
                                              "(Schleife): '%1'")
                                   .arg(item.shown));
            item.name = rel + '/';
            item.is_dir = true;
            items.push_back(std::move(item));
            ancestors.push_back(id);
            collect(child.path(), rel + '/', data_dir, skip_name, ancestors, items);
            ancestors.pop_back();
        } else if (S_ISREG(st.st_mode)) {
            item.name = rel;
            items.push_back(std::move(item));
        }
    }
}

// A consistent copy of an SQLite database, made with SQLite's online backup in
// a hidden file beside the data folder and removed with this object.
struct DatabaseSnapshot {
    fs::path path;

    ~DatabaseSnapshot()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }

    static bool is_sqlite_file(const fs::path& file)
    {
        static const char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
        char head[16] = {};
        const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        return fd.valid() && ::read(fd.get(), head, sizeof head) == ssize_t(sizeof head)
               && std::memcmp(head, header, sizeof head) == 0;
    }

    // False for a file that is no SQLite database: it is archived as it is.
    bool take(const fs::path& source, const fs::path& folder, const QString& shown)
    {
        if (!is_sqlite_file(source))
            return false;
        std::string name = (folder / ".app.db-snapshot-XXXXXX").string();
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            throw_system_error(errno, QFile::decodeName(QByteArray::fromStdString(folder.string())));
        ::close(fd);
        path = name;

        struct Connection {
            sqlite3* db = nullptr;
            ~Connection() { sqlite3_close_v2(db); }
        } from, to;
        const auto fail = [&](sqlite3* db) {
            throw AppError(QStringLiteral("%1: '%2'").arg(QString::fromUtf8(sqlite3_errmsg(db)), shown));
        };
        // Read-write, as any connection of the program: a journal left by an
        // interrupted write is rolled back first, so the copy is consistent.
        if (sqlite3_open_v2(source.c_str(), &from.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail(from.db);
        if (sqlite3_open_v2(path.c_str(), &to.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail(to.db);
        // A writer holding the database is waited for as the program does elsewhere.
        sqlite3_busy_timeout(from.db, 5000);
        sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
        if (!backup)
            fail(to.db);
        int rc = SQLITE_OK;
        do {
            rc = sqlite3_backup_step(backup, -1);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                sqlite3_sleep(50);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            fail(to.db);
        return true;
    }
};

// The target's name relative to the data folder when it lies inside it, else
// empty. Its folder is resolved, its own name kept: that is where libzip puts it.
std::string target_inside(const fs::path& canonical_root, const QString& zip_path)
{
    std::error_code ec;
    const fs::path target = fs::absolute(fs::path(QFile::encodeName(zip_path).toStdString()), ec);
    if (ec)
        return {};
    const fs::path folder = fs::weakly_canonical(target.parent_path(), ec);
    if (ec)
        return {};
    const fs::path rel = (folder / target.filename()).lexically_relative(canonical_root);
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        return {};
    return rel.generic_string();
}

// libzip drops an archive without entries instead of writing it, so the
// empty archive, a bare end-of-central-directory record, is written by hand.
void write_empty_archive(const QString& zip_path)
{
    static const char record[22] = {'P', 'K', 5, 6};
    UniqueFd out(::open(QFile::encodeName(zip_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid())
        throw_system_error(errno, zip_path);
    write_all(out.get(), record, sizeof record, zip_path);
    out.close_or_throw(zip_path);
}

void verify_archive(const QString& zip_path, const std::vector<BackupItem>& items)
{
    ZipHandle check;
    open_written(check, zip_path);

    const zip_int64_t count = libzip().zip_get_num_entries(check.za, 0);
    if (count != zip_int64_t(items.size()))
        throw AppError(QStringLiteral("Das Archiv enthält %1 statt %2 Einträge.").arg(count).arg(items.size()));

    std::unordered_map<std::string, const BackupItem*> expected;
    expected.reserve(items.size());
    for (const BackupItem& item : items)
        expected.emplace(item.name, &item);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (libzip().zip_stat_index(check.za, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0)
            throw AppError(zip_message(libzip().zip_get_error(check.za)));
        const auto found = expected.find(st.name);
        if (found == expected.end())
            throw_with_path(QStringLiteral("Unerwarteter Eintrag im Archiv"), QString::fromUtf8(st.name));
        const BackupItem& item = *found->second;
        expected.erase(found);
        if (item.is_dir)
            continue;
        if (st.size != item.source->read_bytes || st.crc != item.source->crc)
            throw_with_path(QStringLiteral("Eintrag im Archiv weicht von der Datei ab"), item.shown);
    }
}

} // namespace

void DataBackup::backup(const QString& data_dir, const QString& zip_path, const Progress& progress)
{
    std::error_code ec;
    const fs::path root = fs::canonical(fs::path(QFile::encodeName(data_dir).toStdString()), ec);
    if (ec)
        throw_system_error(ec.value(), data_dir);
    if (!fs::is_directory(root, ec))
        throw_system_error(ENOTDIR, data_dir);

    std::vector<BackupItem> items;
    {
        struct stat root_stat {};
        if (::stat(root.c_str(), &root_stat) != 0)
            throw_system_error(errno, data_dir);
        std::vector<FolderId> ancestors{{root_stat.st_dev, root_stat.st_ino}};
        collect(root, std::string(), data_dir, target_inside(root, zip_path), ancestors, items);
    }
    // The database goes in as a snapshot taken through SQLite, so that a write
    // by another connection meanwhile cannot leave a torn copy in the archive.
    DatabaseSnapshot snapshot;
    for (BackupItem& item : items)
        if (item.name == "app.db" && snapshot.take(item.path, root.parent_path(), item.shown))
            item.path = snapshot.path;

    if (items.empty()) {
        write_empty_archive(zip_path);
        verify_archive(zip_path, items);
        return;
    }

    // Declared before the archive so that they outlive it: libzip reads them
    // when the archive is closed and frees its sources on discard.
    std::vector<std::unique_ptr<FileSource>> sources;
    ArchiveProgress read_progress{progress};
    for (const BackupItem& item : items) {
        const std::uintmax_t item_size = item.is_dir ? 0 : fs::file_size(item.path, ec);
        if (!item.is_dir && !ec)
            read_progress.total += qint64(item_size);
    }
    // libzip writes into a temporary file beside the target and renames it over
    // the target only in zip_close, once everything has been read.
    ZipHandle archive;
    open_for_writing(archive, zip_path);
    zip_t* za = archive.za;

    for (BackupItem& item : items) {
        if (item.is_dir) {
            add_folder_entry(za, item.name.c_str(), ZIP_FL_ENC_GUESS, item.mtime, item.mode & 07777);
            continue;
        }
        sources.push_back(std::make_unique<FileSource>(QByteArray::fromStdString(item.path.string()), item.shown,
                                                       &read_progress));
        item.source = sources.back().get();
        add_file_entry(za, item.name.c_str(), libzip().zip_source_function(za, FileSource::callback, item.source),
                       ZIP_FL_ENC_GUESS, item.mtime, item.mode & 07777);
    }

    progress.step(0, read_progress.total);
    if (libzip().zip_close(za) != 0) {
        if (read_progress.cancelled)
            throw OperationCancelled();
        // A file that could not be read says best what went wrong.
        for (const auto& source : sources)
            if (source->failed_errno != 0)
                throw_system_error(source->failed_errno, source->shown);
        throw AppError(zip_message(libzip().zip_get_error(za)));
    }
    archive.za = nullptr;
    // The archive has replaced the target; there is nothing left to undo.
    progress.commit();

    verify_archive(zip_path, items);
}

#include "workspace/DataBackup.h"

#include "common/Filesystem.h"
#include "common/AppError.h"
#include "common/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int deflate_level = 6;

QString zip_message(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString zip_code_message(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString message = zip_message(&error);
    zip_error_fini(&error);
    return message;
}

// "{message}: '{path}'", the form the platform's errors take elsewhere.
[[noreturn]] void throw_with_path(const QString& message, const QString& path)
{
    throw AppError(QStringLiteral("%1: '%2'").arg(message, path));
}

struct ZipHandle {
    zip_t* za = nullptr;
    ~ZipHandle()
    {
        if (za)
            zip_discard(za);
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

// One file of the data folder, read by libzip while it writes the archive.
// Reading through our own source yields the CRC and size of exactly the bytes
// that went in, so the check afterwards needs no second pass over the files.
struct FileSource {
    QByteArray path;
    QString shown;
    int fd = -1;
    uLong crc = 0;
    zip_uint64_t size = 0;
    int failed_errno = 0;
    zip_error_t error;

    FileSource(QByteArray p, QString s) : path(std::move(p)), shown(std::move(s)) { zip_error_init(&error); }
    ~FileSource()
    {
        close_fd();
        zip_error_fini(&error);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    void close_fd()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    zip_int64_t fail(int zip_code, int err)
    {
        if (failed_errno == 0)
            failed_errno = err;
        zip_error_set(&error, zip_code, err);
        return -1;
    }

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        return static_cast<FileSource*>(userdata)->handle(data, len, cmd);
    }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd)
    {
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return fail(ZIP_ER_OPEN, errno);
            crc = crc32_z(0, nullptr, 0);
            size = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const size_t want = size_t(std::min<zip_uint64_t>(len, SSIZE_MAX));
            for (;;) {
                const ssize_t n = ::read(fd, data, want);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(ZIP_ER_READ, errno);
                crc = crc32_z(crc, static_cast<const Bytef*>(data), size_t(n));
                size += zip_uint64_t(n);
                return n;
            }
        }
        case ZIP_SOURCE_CLOSE:
            close_fd();
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
            if (!st)
                return -1;
            // The size lets libzip do without ZIP64 headers for ordinary files.
            struct stat sb {};
            if (::stat(path.constData(), &sb) != 0)
                return fail(ZIP_ER_READ, errno);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            st->size = zip_uint64_t(sb.st_size);
            st->mtime = sb.st_mtime;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error, data, len);
        case ZIP_SOURCE_FREE:
            close_fd();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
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

// Collects the folder's entries depth first, each folder before its content.
// Links count as what they point to, but linked folders are not descended into,
// so the walk stays inside the data folder. Dangling links, sockets, pipes and
// devices hold no data and are left out.
void collect(const fs::path& dir, const std::string& prefix, const QString& data_dir,
             const std::string& skip_name, std::vector<BackupItem>& items)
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
            item.name = rel + '/';
            item.is_dir = true;
            items.push_back(std::move(item));
            if (!child.is_symlink(ec))
                collect(child.path(), rel + '/', data_dir, skip_name, items);
        } else if (S_ISREG(st.st_mode)) {
            if (rel == skip_name)
                continue;
            item.name = rel;
            items.push_back(std::move(item));
        }
    }
}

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
    Fd out;
    out.fd = ::open(QFile::encodeName(zip_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out.fd < 0)
        throw_system_error(errno, zip_path);
    const ssize_t written = ::write(out.fd, record, sizeof record);
    if (written != ssize_t(sizeof record))
        throw_system_error(written < 0 ? errno : ENOSPC, zip_path);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        throw_system_error(errno, zip_path);
}

void verify_archive(const QString& zip_path, const std::vector<BackupItem>& items)
{
    int code = 0;
    ZipHandle check;
    check.za = zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!check.za)
        throw_with_path(QStringLiteral("Geschriebenes Archiv nicht lesbar: %1").arg(zip_code_message(code)), zip_path);

    const zip_int64_t count = zip_get_num_entries(check.za, 0);
    if (count != zip_int64_t(items.size()))
        throw AppError(QStringLiteral("Das Archiv enthält %1 statt %2 Einträge.").arg(count).arg(items.size()));

    std::unordered_map<std::string, const BackupItem*> expected;
    expected.reserve(items.size());
    for (const BackupItem& item : items)
        expected.emplace(item.name, &item);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(check.za, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0)
            throw AppError(zip_message(zip_get_error(check.za)));
        const auto found = expected.find(st.name);
        if (found == expected.end())
            throw_with_path(QStringLiteral("Unerwarteter Eintrag im Archiv"), QString::fromUtf8(st.name));
        const BackupItem& item = *found->second;
        expected.erase(found);
        if (item.is_dir)
            continue;
        if (st.size != item.source->size || st.crc != item.source->crc)
            throw_with_path(QStringLiteral("Eintrag im Archiv weicht von der Datei ab"), item.shown);
    }
}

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

bool is_symlink_entry(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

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

void write_all(int fd, const char* data, size_t length, const QString& shown)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw_system_error(errno, shown);
        data += n;
        length -= size_t(n);
    }
}

void extract_file(zip_t* za, zip_uint64_t index, const QString& entry_name, const QByteArray& target,
                  const QString& shown, std::vector<char>& buffer)
{
    // An earlier entry may have made a folder of this name; the later entry wins.
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::error_code ec;
        fs::remove_all(fs::path(target.toStdString()), ec);
        if (ec)
            throw_system_error(ec.value(), shown);
    }

    struct ZipFile {
        zip_file_t* zf = nullptr;
        ~ZipFile()
        {
            if (zf)
                zip_fclose(zf);
        }
    } in;
    in.zf = zip_fopen_index(za, index, 0);
    if (!in.zf)
        throw_with_path(zip_message(zip_get_error(za)), entry_name);

    Fd out;
    out.fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out.fd < 0)
        throw_system_error(errno, shown);
    for (;;) {
        const zip_int64_t n = zip_fread(in.zf, buffer.data(), buffer.size());
        if (n < 0)
            throw_with_path(zip_message(zip_file_get_error(in.zf)), entry_name);
        if (n == 0)
            break;
        write_all(out.fd, buffer.data(), size_t(n), shown);
    }
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        throw_system_error(errno, shown);
}

void extract_all(zip_t* za, const QString& root, const QString& data_dir)
{
    // A journal from another state would be played into the restored database
    // (or roll it back) and corrupt it; the archive's own app.db stands alone.
    static const QStringList database_side_files = {
        QStringLiteral("app.db-journal"), QStringLiteral("app.db-wal"), QStringLiteral("app.db-shm")};

    std::vector<char> buffer(256 * 1024);
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        const char* raw = zip_get_name(za, index, 0);
        if (!raw)
            throw AppError(zip_message(zip_get_error(za)));
        const QString name = QString::fromUtf8(raw);
        const bool is_folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        const QString rel = DataBackup::sanitize_entry_name(name);
        if (rel.isEmpty()) {
            if (is_folder)
                continue;
            throw_with_path(QStringLiteral("Ungültiger Dateiname im Archiv"), name);
        }
        if (database_side_files.contains(rel))
            continue;
        // A link could point anywhere; its entry is left out, so the restore
        // never creates a link and nothing is written through one.
        if (!is_folder && is_symlink_entry(za, index))
            continue;

        const QStringList parts = rel.split(QLatin1Char('/'));
        if (is_folder) {
            make_folders(root, parts, parts.size(), data_dir);
            continue;
        }
        make_folders(root, parts, parts.size() - 1, data_dir);
        extract_file(za, index, name, QFile::encodeName(root + QLatin1Char('/') + rel),
                     QDir(data_dir).filePath(rel), buffer);
    }
}

} // namespace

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

void DataBackup::backup(const QString& data_dir, const QString& zip_path)
{
    std::error_code ec;
    const fs::path root = fs::canonical(fs::path(QFile::encodeName(data_dir).toStdString()), ec);
    if (ec)
        throw_system_error(ec.value(), data_dir);
    if (!fs::is_directory(root, ec))
        throw_system_error(ENOTDIR, data_dir);

    std::vector<BackupItem> items;
    collect(root, std::string(), data_dir, target_inside(root, zip_path), items);

    if (items.empty()) {
        write_empty_archive(zip_path);
        verify_archive(zip_path, items);
        return;
    }

    // Declared before the archive so that they outlive it: libzip reads them
    // when the archive is closed and frees its sources on discard.
    std::vector<std::unique_ptr<FileSource>> sources;
    ZipHandle archive;
    int code = 0;
    archive.za = zip_open(QFile::encodeName(zip_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive.za)
        throw_with_path(zip_code_message(code), zip_path);
    zip_t* za = archive.za;
    const auto fail = [&]() { throw AppError(zip_message(zip_get_error(za))); };

    for (BackupItem& item : items) {
        zip_int64_t index = -1;
        zip_uint32_t attributes = 0;
        if (item.is_dir) {
            index = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_GUESS);
            if (index < 0)
                fail();
            // Unix mode in the upper half, the MS-DOS folder flag in the lower.
            attributes = (zip_uint32_t(S_IFDIR | (item.mode & 07777)) << 16) | 0x10;
        } else {
            sources.push_back(std::make_unique<FileSource>(QByteArray::fromStdString(item.path.string()), item.shown));
            item.source = sources.back().get();
            zip_source_t* source = zip_source_function(za, FileSource::callback, item.source);
            if (!source)
                fail();
            index = zip_file_add(za, item.name.c_str(), source, ZIP_FL_ENC_GUESS);
            if (index < 0) {
                zip_source_free(source);
                fail();
            }
            if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, deflate_level) != 0)
                fail();
            attributes = zip_uint32_t(S_IFREG | (item.mode & 07777)) << 16;
        }
        if (zip_file_set_mtime(za, zip_uint64_t(index), item.mtime, 0) != 0
            || zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, attributes) != 0)
            fail();
    }

    if (zip_close(za) != 0) {
        // A file that could not be read says best what went wrong.
        for (const auto& source : sources)
            if (source->failed_errno != 0)
                throw_system_error(source->failed_errno, source->shown);
        throw AppError(zip_message(zip_get_error(za)));
    }
    archive.za = nullptr;

    verify_archive(zip_path, items);
}

void DataBackup::restore(const QString& zip_path, const QString& data_dir)
{
    const QByteArray zip_bytes = QFile::encodeName(zip_path);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(zip_bytes.constData(), 0, -1, &error);
    ZipHandle archive;
    if (source) {
        archive.za = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive.za)
            zip_source_free(source);
    }
    if (!archive.za) {
        const QString message = zip_message(&error);
        zip_error_fini(&error);
        throw_with_path(message, zip_path);
    }
    zip_error_fini(&error);
    // libzip takes an empty file for an empty archive; it is none.
    struct stat zip_stat {};
    if (zip_get_num_entries(archive.za, 0) == 0 && ::stat(zip_bytes.constData(), &zip_stat) == 0 && zip_stat.st_size == 0)
        throw_with_path(zip_code_message(ZIP_ER_NOZIP), zip_path);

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

    extract_all(archive.za, fresh, data_dir);

    // Everything on disk before the old data goes.
    {
        Fd folder;
        folder.fd = ::open(fresh_bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder.fd < 0 || ::syncfs(folder.fd) != 0)
            throw_system_error(errno, data_dir);
    }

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
    Fd folder;
    folder.fd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd >= 0)
        ::fsync(folder.fd);
    // The staging folder with the old data goes when `staging` ends; a failure
    // there leaves a hidden folder but the restore itself has succeeded.
}

/*
 * Wraps the libzip calls that backup and restore share and turns their failures into AppError. The
 * open functions fill a ZipHandle owned by the caller, whose destructor discards the archive if a
 * later step throws. A writer then adds folder and file entries; a reader asks archive_entry for
 * an entry's kind and target path and reads its bytes through ZipFile. Adding a file only
 * registers its source: libzip reads the data in zip_close, so whatever a source reads from must
 * live until then.
 */
#include "workspace/ZipSupport.h"

#include "workspace/DataBackup.h"

#include <QFile>

#include <sys/stat.h>

namespace zip_support {

namespace {

constexpr int deflate_level = 6;

// The upper 16 bits hold the Unix mode: 0xA1FF0000 shifts to 0xA1FF (octal 120777), whose type
// bits 0xA000 are S_IFLNK. For entries made on other systems these bits mean nothing, so they
// count as no link.
bool is_symlink_entry(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (libzip().zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

} // namespace

void open_for_reading(ZipHandle& archive, const QString& zip_path)
{
    const QByteArray zip_bytes = QFile::encodeName(zip_path);
    zip_error_t error;
    libzip().zip_error_init(&error);
    zip_source_t* source = libzip().zip_source_file_create(zip_bytes.constData(), 0, -1, &error);
    if (source) {
        // On success the archive owns the source; on failure it is still ours to free.
        archive.za = libzip().zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive.za)
            libzip().zip_source_free(source);
    }
    if (!archive.za) {
        // Taken before zip_error_fini, which releases the text the error holds.
        const QString message = zip_message(&error);
        libzip().zip_error_fini(&error);
        throw_with_path(message, zip_path);
    }
    libzip().zip_error_fini(&error);
    // libzip takes an empty file for an empty archive; it is none.
    struct stat zip_stat {};
    // A real archive without entries still has its end record, so its size is above zero and it
    // passes.
    if (libzip().zip_get_num_entries(archive.za, 0) == 0 && ::stat(zip_bytes.constData(), &zip_stat) == 0 &&
        zip_stat.st_size == 0)
        throw_with_path(zip_code_message(ZIP_ER_NOZIP), zip_path);
}

void open_for_writing(ZipHandle& archive, const QString& zip_path)
{
    int code = 0;
    archive.za = libzip().zip_open(QFile::encodeName(zip_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive.za)
        throw_with_path(zip_code_message(code), zip_path);
}

void open_written(ZipHandle& archive, const QString& zip_path)
{
    int code = 0;
    archive.za = libzip().zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive.za)
        throw_with_path(QStringLiteral("Geschriebenes Archiv nicht lesbar: %1").arg(zip_code_message(code)), zip_path);
}

// With mode 0755 the attributes become 0x41ED0010: 0x41ED is S_IFDIR with the permissions, 0x10
// the folder flag.
void add_folder_entry(zip_t* za, const char* name, zip_flags_t encoding, time_t mtime, mode_t mode)
{
    const zip_int64_t index = libzip().zip_dir_add(za, name, encoding);
    // Unix mode in the upper half, the MS-DOS folder flag in the lower.
    if (index < 0 || libzip().zip_file_set_mtime(za, zip_uint64_t(index), mtime, 0) != 0 ||
        libzip().zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                  (zip_uint32_t(S_IFDIR | mode) << 16) | 0x10) != 0)
        throw AppError(zip_message(libzip().zip_get_error(za)));
}

void add_file_entry(zip_t* za, const char* name, zip_source_t* source, zip_flags_t encoding, time_t mtime,
                    mode_t mode)
{
    const auto fail = [&]() { throw AppError(zip_message(libzip().zip_get_error(za))); };
    if (!source)
        fail();
    // Takes over the source only when it succeeds, hence the free below; after that the archive
    // frees it, and later failures must not.
    const zip_int64_t index = libzip().zip_file_add(za, name, source, encoding);
    if (index < 0) {
        libzip().zip_source_free(source);
        fail();
    }
    if (libzip().zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, deflate_level) != 0 ||
        libzip().zip_file_set_mtime(za, zip_uint64_t(index), mtime, 0) != 0 ||
        libzip().zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                  zip_uint32_t(S_IFREG | mode) << 16) != 0)
        fail();
}

ZipFile::ZipFile(zip_t* za, zip_uint64_t index, const QString& shown_as) : shown(shown_as)
{
    // If this throws, the destructor does not run, so zip_fclose never gets a null handle.
    zf = libzip().zip_fopen_index(za, index, 0);
    if (!zf)
        throw_with_path(zip_message(libzip().zip_get_error(za)), shown);
}

// May return fewer bytes than asked for. Read on until 0: libzip compares the checksum only at the
// end of the entry.
zip_int64_t ZipFile::read(char* data, zip_uint64_t size)
{
    const zip_int64_t n = libzip().zip_fread(zf, data, size);
    if (n < 0)
        throw_with_path(zip_message(libzip().zip_file_get_error(zf)), shown);
    return n;
}

ArchiveEntry archive_entry(zip_t* za, zip_uint64_t index)
{
    ArchiveEntry entry;
    const char* raw = libzip().zip_get_name(za, index, 0);
    if (!raw)
        throw AppError(zip_message(libzip().zip_get_error(za)));
    entry.name = QString::fromUtf8(raw);
    // Tested on the stored name, before sanitizing; a trailing backslash marks a folder too, as in
    // "a\b\".
    entry.is_folder = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'));
    entry.path = DataBackup::sanitize_entry_name(entry.name);
    if (entry.path.isEmpty() && !entry.is_folder)
        throw_with_path(QStringLiteral("Ungültiger Dateiname im Archiv"), entry.name);
    // A link could point anywhere: a restore never creates one.
    entry.is_link = !entry.is_folder && !entry.path.isEmpty() && is_symlink_entry(za, index);
    return entry;
}

} // namespace zip_support

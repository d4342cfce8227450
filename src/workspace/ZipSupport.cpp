#include "workspace/ZipSupport.h"

#include "workspace/DataBackup.h"

#include <QFile>

#include <sys/stat.h>

namespace zip_support {

namespace {

bool is_symlink_entry(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

} // namespace

void open_for_reading(ZipHandle& archive, const QString& zip_path)
{
    const QByteArray zip_bytes = QFile::encodeName(zip_path);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(zip_bytes.constData(), 0, -1, &error);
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
}

ZipFile::ZipFile(zip_t* za, zip_uint64_t index, const QString& shown_as) : shown(shown_as)
{
    zf = zip_fopen_index(za, index, 0);
    if (!zf)
        throw_with_path(zip_message(zip_get_error(za)), shown);
}

zip_int64_t ZipFile::read(char* data, zip_uint64_t size)
{
    const zip_int64_t n = zip_fread(zf, data, size);
    if (n < 0)
        throw_with_path(zip_message(zip_file_get_error(zf)), shown);
    return n;
}

ArchiveEntry archive_entry(zip_t* za, zip_uint64_t index)
{
    ArchiveEntry entry;
    const char* raw = zip_get_name(za, index, 0);
    if (!raw)
        throw AppError(zip_message(zip_get_error(za)));
    entry.name = QString::fromUtf8(raw);
    entry.is_folder = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'));
    entry.path = DataBackup::sanitize_entry_name(entry.name);
    if (entry.path.isEmpty() && !entry.is_folder)
        throw_with_path(QStringLiteral("Ungültiger Dateiname im Archiv"), entry.name);
    // A link could point anywhere: a restore never creates one.
    entry.is_link = !entry.is_folder && !entry.path.isEmpty() && is_symlink_entry(za, index);
    return entry;
}

} // namespace zip_support

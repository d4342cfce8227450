/*
 * Opens office archives through libzip and streams their XML parts to the readers of text and
 * tables. Both open_archive overloads fill an Archive, which closes the handle, and refuse one
 * with too many entries. A PartReader then works on that handle: read inflates a part chunk by
 * chunk, feeds an XML reader and calls the handler for each valid token until the part ends, a
 * limit is passed or the handler stops it. The inflated total is kept across the parts of one
 * PartReader, so one reader should serve the whole archive. worksheet_names and
 * read_shared_strings add what workbooks need.
 */
#include "content/OfficeParts.h"
#include "content/TextSink.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace content {

namespace {

// Closes the entry on every way out of PartReader::read, which has many early returns.
struct ZipFile {
    ~ZipFile()
    {
        if (file)
            libzip().zip_fclose(file);
    }
    zip_file_t* file = nullptr;
};

// An office file that is no ZIP: encrypted OOXML is an OLE compound file.
QString not_a_zip_reason(const QByteArray& head)
{
    return head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") ? QStringLiteral("Verschlüsseltes Dokument")
                                                               : damaged_reason();
}

bool count_entries(const ExtractionLimits& limits, Archive& archive, zip_int64_t& entries, QString& reason)
{
    entries = libzip().zip_get_num_entries(archive.za, 0);
    // The count is negative when libzip cannot give one. On failure the handle stays in archive,
    // whose destructor discards it.
    if (entries < 0 || entries > limits.max_zip_entries) {
        reason = entries < 0 ? damaged_reason() : QStringLiteral("Zu viele Einträge im Archiv");
        return false;
    }
    return true;
}

} // namespace

QString damaged_reason()
{
    return QStringLiteral("Beschädigtes Dokument");
}

QString too_large_reason()
{
    return QStringLiteral("Entpackt zu groß");
}

// The 0 passed to zip_source_buffer_create leaves the buffer with the caller, and libzip reads
// from it without a copy. zip_bytes must therefore stay alive and unchanged as long as archive is
// in use.
bool open_archive(const QByteArray& zip_bytes, const ExtractionLimits& limits, Archive& archive, zip_int64_t& entries,
                  QString& reason)
{
    if (zip_bytes.isEmpty()) {
        reason = QStringLiteral("Leere Datei");
        return false;
    }
    zip_error_t error;
    libzip().zip_error_init(&error);
    zip_source_t* source =
        libzip().zip_source_buffer_create(zip_bytes.constData(), zip_uint64_t(zip_bytes.size()), 0, &error);
    if (source) {
        // A successful open takes over the source; only after a failed one does it still belong to
        // this function and must be freed here.
        archive.za = libzip().zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive.za)
            libzip().zip_source_free(source);
    }
    libzip().zip_error_fini(&error);
    if (!archive.za) {
        reason = not_a_zip_reason(zip_bytes.left(8));
        return false;
    }
    return count_entries(limits, archive, entries, reason);
}

bool open_archive(const QString& path, const ExtractionLimits& limits, Archive& archive, zip_int64_t& entries,
                  QString& reason)
{
    // Only a carrier for the reason that open_for_reading sets.
    ExtractedText checked;
    QFile file(path);
    if (!open_for_reading(file, limits, checked)) {
        reason = checked.skipped;
        return false;
    }
    // The first bytes are taken before libzip opens the file by its path, so that a failure can
    // still be told apart as encrypted or damaged.
    const QByteArray head = file.peek(8);
    file.close();
    int error = 0;
    archive.za = libzip().zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive.za) {
        reason = not_a_zip_reason(head);
        return false;
    }
    return count_entries(limits, archive, entries, reason);
}

bool PartReader::has(const char* name) const
{
    return libzip().zip_name_locate(za_, name, ZIP_FL_ENC_RAW) >= 0;
}

// Missing and Damaged differ so that callers can accept an absent optional part. Full means that
// the handler returned false; tokens handled before any failure have already taken effect in the
// caller.
PartStatus PartReader::read(const char* name, const TokenHandler& handle)
{
    const zip_int64_t index = libzip().zip_name_locate(za_, name, ZIP_FL_ENC_RAW);
    if (index < 0)
        return PartStatus::Missing;
    ZipFile part;
    part.file = libzip().zip_fopen_index(za_, zip_uint64_t(index), 0);
    if (!part.file)
        return PartStatus::Damaged;
    QXmlStreamReader xml;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 inflated = 0;
    int depth = 0;
    for (;;) {
        const zip_int64_t n = libzip().zip_fread(part.file, chunk.data(), zip_uint64_t(chunk.size()));
        if (n < 0)
            return PartStatus::Damaged;
        if (n == 0)
            break;
        // Counts the bytes that really came out, before they are parsed. The first limit holds for
        // this part, the second for all parts read through this object; either is overshot by at
        // most one chunk of 64 KiB.
        inflated += n;
        total_inflated_ += n;
        if (inflated > limits_.max_inflated_bytes || total_inflated_ > limits_.max_inflated_total_bytes)
            return PartStatus::TooLarge;
        xml.addData(QByteArray(chunk.constData(), int(n)));
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            // Either the chunk ended in the middle of the document or the XML is wrong. The check
            // after the loop tells them apart: a premature end just waits for the next addData,
            // any other error is damage.
            if (token == QXmlStreamReader::Invalid)
                break;
            // depth grows only on a start element, thanks to the order of the two conditions.
            // Nesting beyond the limit is treated as damage.
            if (token == QXmlStreamReader::StartElement && ++depth > limits_.max_xml_depth)
                return PartStatus::Damaged;
            if (token == QXmlStreamReader::EndElement)
                --depth;
            if (!handle(xml))
                return PartStatus::Full;
        }
        if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            return PartStatus::Damaged;
    }
    // Everything inflated: the document must be complete now.
    if (xml.hasError() || !xml.atEnd())
        return PartStatus::Damaged;
    return PartStatus::Ok;
}

// The worksheets by their number: xl/worksheets/sheet1.xml, sheet2.xml, ...
std::vector<std::pair<int, QByteArray>> worksheet_names(zip_t* za, zip_int64_t entries)
{
    // At most six digits, so toInt cannot overflow.
    const QRegularExpression pattern(QStringLiteral("^xl/worksheets/sheet([0-9]{1,6})\\.xml$"));
    std::vector<std::pair<int, QByteArray>> sheets;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = libzip().zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name)
            continue;
        const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(name));
        // The raw name is kept because PartReader::read looks entries up by raw bytes as well.
        if (m.hasMatch())
            sheets.emplace_back(m.captured(1).toInt(), QByteArray(name));
    }
    // Pairs compare by number first, so sheet2 comes before sheet10, whatever their order in the
    // archive.
    std::sort(sheets.begin(), sheets.end());
    return sheets;
}

PartStatus read_shared_strings(PartReader& reader, qint64 max_chars, std::vector<QString>& strings, bool& cut)
{
    QString current;
    bool in_si = false;
    bool in_t = false;
    // A counter beside in_t, because phonetic hints hold <t> elements of their own.
    int in_phonetic = 0;
    qint64 chars = 0;
    return reader.read("xl/sharedStrings.xml", [&](QXmlStreamReader& xml) {
        if (is_start(xml, QLatin1String("si"))) {
            in_si = true;
            current.clear();
        } else if (is_end(xml, QLatin1String("si"))) {
            in_si = false;
            chars += current.size();
            // The string that passes the limit is dropped whole. With max_chars 10, "abcdef" (6)
            // is kept and "ghijk" makes 11, so cut is set and the part ends as Full.
            if (chars > max_chars) {
                cut = true;
                return false;
            }
            // Empty strings are stored too: cells refer to strings by position, and leaving one
            // out would shift all later indexes.
            strings.push_back(current);
        } else if (is_start(xml, QLatin1String("rPh"))) {
            ++in_phonetic;
        } else if (is_end(xml, QLatin1String("rPh"))) {
            --in_phonetic;
        } else if (is_start(xml, QLatin1String("t"))) {
            in_t = true;
        } else if (is_end(xml, QLatin1String("t"))) {
            in_t = false;
        } else if (in_si && in_t && in_phonetic == 0 && is_text(xml)) {
            current += xml.text();
            // Checked while the string grows as well, so a single huge <si> is stopped before its
            // end tag.
            if (current.size() > max_chars) {
                cut = true;
                return false;
            }
        }
        return true;
    });
}

} // namespace content

// Office documents are ZIP archives of XML parts. Each part is inflated in
// chunks straight into the XML reader: the sizes an archive declares are
// never trusted, a part that inflates beyond the limit stops the reading.
#include "content/TextExtraction.h"
#include "content/TextSink.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <zip.h>

namespace {

const QString kDamaged = QStringLiteral("Beschädigtes Dokument");
const QString kEncrypted = QStringLiteral("Verschlüsseltes Dokument");
const QString kTooLarge = QStringLiteral("Entpackt zu groß");

enum class PartStatus { Ok, Missing, Damaged, TooLarge, Full };

struct Archive {
    zip_t* za = nullptr;
    ~Archive()
    {
        if (za)
            zip_discard(za);
    }
};

struct ZipFile {
    zip_file_t* file = nullptr;
    ~ZipFile()
    {
        if (file)
            zip_fclose(file);
    }
};

// What one part's reader does with the XML: called for every token while
// the part streams in; returns false to stop (text full).
using TokenHandler = std::function<bool(QXmlStreamReader&)>;

class PartReader {
public:
    PartReader(zip_t* za, const ExtractionLimits& limits) : za_(za), limits_(limits) {}

    PartStatus read(const char* name, const TokenHandler& handle)
    {
        const zip_int64_t index = zip_name_locate(za_, name, ZIP_FL_ENC_RAW);
        if (index < 0)
            return PartStatus::Missing;
        ZipFile part;
        part.file = zip_fopen_index(za_, zip_uint64_t(index), 0);
        if (!part.file)
            return PartStatus::Damaged;
        QXmlStreamReader xml;
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        qint64 inflated = 0;
        int depth = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(part.file, chunk.data(), zip_uint64_t(chunk.size()));
            if (n < 0)
                return PartStatus::Damaged;
            if (n == 0)
                break;
            inflated += n;
            total_inflated_ += n;
            if (inflated > limits_.max_inflated_bytes || total_inflated_ > limits_.max_inflated_total_bytes)
                return PartStatus::TooLarge;
            xml.addData(QByteArray(chunk.constData(), int(n)));
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::Invalid)
                    break;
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

private:
    zip_t* za_;
    const ExtractionLimits& limits_;
    qint64 total_inflated_ = 0;
};

bool is_start(const QXmlStreamReader& xml, QLatin1String name)
{
    return xml.tokenType() == QXmlStreamReader::StartElement && xml.name() == name;
}

bool is_end(const QXmlStreamReader& xml, QLatin1String name)
{
    return xml.tokenType() == QXmlStreamReader::EndElement && xml.name() == name;
}

bool is_text(const QXmlStreamReader& xml)
{
    return xml.tokenType() == QXmlStreamReader::Characters;
}

// The first reason given is the one reported.
void note(ExtractedText& result, const QString& reason)
{
    if (result.skipped.isEmpty())
        result.skipped = reason;
}

// Maps a part's status onto the result; true when reading may go on.
bool carry_on(ExtractedText& result, PartStatus status)
{
    switch (status) {
    case PartStatus::Ok:
        return true;
    case PartStatus::Missing:
    case PartStatus::Damaged:
        note(result, kDamaged);
        return false;
    case PartStatus::TooLarge:
        note(result, kTooLarge);
        return false;
    case PartStatus::Full:
        note(result, content::text_cut_reason());
        return false;
    }
    return false;
}

// --- XLSX ---------------------------------------------------------------------

// xl/sharedStrings.xml: <si> holds <t> directly or in rich-text runs <r>;
// phonetic hints <rPh> are not part of the text.
PartStatus read_shared_strings(PartReader& reader, qint64 max_chars, std::vector<QString>& strings, bool& cut)
{
    QString current;
    bool in_si = false;
    bool in_t = false;
    int in_phonetic = 0;
    qint64 chars = 0;
    return reader.read("xl/sharedStrings.xml", [&](QXmlStreamReader& xml) {
        if (is_start(xml, QLatin1String("si"))) {
            in_si = true;
            current.clear();
        } else if (is_end(xml, QLatin1String("si"))) {
            in_si = false;
            chars += current.size();
            if (chars > max_chars) {
                cut = true;
                return false;
            }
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
            if (current.size() > max_chars) {
                cut = true;
                return false;
            }
        }
        return true;
    });
}

// The worksheets by their number: xl/worksheets/sheet1.xml, sheet2.xml, ...
std::vector<std::pair<int, QByteArray>> worksheet_names(zip_t* za, zip_int64_t entries)
{
    const QRegularExpression pattern(QStringLiteral("^xl/worksheets/sheet([0-9]{1,6})\\.xml$"));
    std::vector<std::pair<int, QByteArray>> sheets;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name)
            continue;
        const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(name));
        if (m.hasMatch())
            sheets.emplace_back(m.captured(1).toInt(), QByteArray(name));
    }
    std::sort(sheets.begin(), sheets.end());
    return sheets;
}

// One worksheet: a row per line, cells separated by tabs. Cells hold a shared
// string's index (t="s"), inline text (t="inlineStr"), a formula's text
// (t="str") or a number; booleans and errors are left out.
PartStatus read_worksheet(PartReader& reader, const QByteArray& name, const std::vector<QString>& shared,
                          content::TextSink& sink)
{
    QString type;
    QString value;
    bool in_value = false;
    bool in_inline_t = false;
    bool cells_in_row = false;
    return reader.read(name.constData(), [&](QXmlStreamReader& xml) {
        if (is_start(xml, QLatin1String("c"))) {
            type = xml.attributes().value(QLatin1String("t")).toString();
            value.clear();
        } else if (is_start(xml, QLatin1String("v"))) {
            in_value = true;
        } else if (is_end(xml, QLatin1String("v"))) {
            in_value = false;
        } else if (is_start(xml, QLatin1String("t"))) {
            in_inline_t = true;
        } else if (is_end(xml, QLatin1String("t"))) {
            in_inline_t = false;
        } else if (is_text(xml) && (in_value || in_inline_t)) {
            value += xml.text();
            if (value.size() > 32767) // Excel's own limit for one cell
                value.truncate(32767);
        } else if (is_end(xml, QLatin1String("c"))) {
            QString text;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const qulonglong index = value.trimmed().toULongLong(&ok);
                if (ok && index < shared.size())
                    text = shared[index];
            } else if (type != QLatin1String("b") && type != QLatin1String("e")) {
                text = value;
            }
            if (!text.isEmpty()) {
                if (cells_in_row && !sink.append(QLatin1Char('\t')))
                    return false;
                cells_in_row = true;
                if (!sink.append(text))
                    return false;
            }
        } else if (is_end(xml, QLatin1String("row"))) {
            if (cells_in_row)
                sink.end_line();
            cells_in_row = false;
        }
        return !sink.full();
    });
}

void read_xlsx(zip_t* za, zip_int64_t entries, const ExtractionLimits& limits, ExtractedText& result)
{
    PartReader reader(za, limits);
    std::vector<QString> shared;
    bool cut = false;
    const PartStatus strings = read_shared_strings(reader, limits.max_text_chars, shared, cut);
    if (strings == PartStatus::TooLarge || strings == PartStatus::Damaged) {
        carry_on(result, strings);
        return;
    }
    if (cut)
        note(result, content::text_cut_reason());
    const std::vector<std::pair<int, QByteArray>> sheets = worksheet_names(za, entries);
    if (sheets.empty()) {
        note(result, kDamaged);
        return;
    }
    content::TextSink sink(limits.max_text_chars);
    for (const auto& sheet : sheets) {
        if (result.pages >= limits.max_pages) {
            note(result, QStringLiteral("Nur die ersten %1 Tabellenblätter gelesen").arg(limits.max_pages));
            break;
        }
        sink.end_line();
        const PartStatus status = read_worksheet(reader, sheet.second, shared, sink);
        if (status == PartStatus::TooLarge) {
            carry_on(result, status);
            return;
        }
        ++result.pages;
        if (!carry_on(result, status))
            break;
    }
    result.text = sink.take();
}

// --- DOCX ---------------------------------------------------------------------

// word/document.xml: text in <w:t>, a paragraph per line; <w:tab/> and
// <w:br/> inside runs as tab and line break.
void read_docx(zip_t* za, const ExtractionLimits& limits, ExtractedText& result)
{
    PartReader reader(za, limits);
    content::TextSink sink(limits.max_text_chars);
    bool in_t = false;
    int in_run = 0;
    const PartStatus status = reader.read("word/document.xml", [&](QXmlStreamReader& xml) {
        if (is_start(xml, QLatin1String("t"))) {
            in_t = true;
        } else if (is_end(xml, QLatin1String("t"))) {
            in_t = false;
        } else if (is_text(xml) && in_t) {
            return sink.append(xml.text().toString());
        } else if (is_start(xml, QLatin1String("r"))) {
            ++in_run;
        } else if (is_end(xml, QLatin1String("r"))) {
            --in_run;
        } else if (in_run > 0 && is_start(xml, QLatin1String("tab"))) {
            return sink.append(QLatin1Char('\t'));
        } else if (in_run > 0 && (is_start(xml, QLatin1String("br")) || is_start(xml, QLatin1String("cr")))) {
            return sink.append(QLatin1Char('\n'));
        } else if (is_end(xml, QLatin1String("p"))) {
            sink.end_line();
        }
        return !sink.full();
    });
    if (status == PartStatus::TooLarge) {
        carry_on(result, status);
        return;
    }
    carry_on(result, status);
    result.text = sink.take();
}

// --- ODS / ODT ----------------------------------------------------------------

// content.xml: paragraphs and headings of the text namespace, a line each;
// in tables the paragraphs of a cell joined by blanks, cells by tabs and rows
// by lines. Repeated cells are read once.
void read_odf(zip_t* za, OfficeKind kind, const ExtractionLimits& limits, ExtractedText& result)
{
    static const QString text_ns = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    static const QString table_ns = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    PartReader reader(za, limits);
    content::TextSink sink(limits.max_text_chars);
    int in_paragraph = 0;
    int in_cell = 0;
    bool cell_has_text = false;
    bool row_has_cells = false;
    int tables = 0;
    const PartStatus status = reader.read("content.xml", [&](QXmlStreamReader& xml) {
        const QXmlStreamReader::TokenType token = xml.tokenType();
        if (token == QXmlStreamReader::Characters) {
            if (in_paragraph > 0)
                return sink.append(xml.text().toString());
            return true;
        }
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            return true;
        const bool start = token == QXmlStreamReader::StartElement;
        const QStringRef ns = xml.namespaceUri();
        const QStringRef name = xml.name();
        if (ns == text_ns) {
            if (name == QLatin1String("p") || name == QLatin1String("h")) {
                if (start) {
                    if (in_cell > 0 && cell_has_text)
                        sink.append(QLatin1Char(' '));
                    ++in_paragraph;
                } else {
                    --in_paragraph;
                    if (in_cell > 0)
                        cell_has_text = true;
                    else
                        sink.end_line();
                }
            } else if (start && in_paragraph > 0 && name == QLatin1String("s")) {
                const int count = xml.attributes().value(text_ns, QLatin1String("c")).toInt();
                return sink.append(QString(std::clamp(count, 1, 100), QLatin1Char(' ')));
            } else if (start && in_paragraph > 0 && name == QLatin1String("tab")) {
                return sink.append(QLatin1Char('\t'));
            } else if (start && in_paragraph > 0 && name == QLatin1String("line-break")) {
                return sink.append(QLatin1Char('\n'));
            }
        } else if (ns == table_ns) {
            if (name == QLatin1String("table-cell") || name == QLatin1String("covered-table-cell")) {
                if (start) {
                    ++in_cell;
                    cell_has_text = false;
                } else {
                    --in_cell;
                    if (cell_has_text)
                        sink.append(QLatin1Char('\t'));
                    row_has_cells = row_has_cells || cell_has_text;
                    cell_has_text = false;
                }
            } else if (!start && name == QLatin1String("table-row")) {
                if (row_has_cells) {
                    // The tab after the last cell becomes the line break.
                    sink.end_line();
                }
                row_has_cells = false;
            } else if (start && name == QLatin1String("table") && in_cell == 0) {
                if (kind == OfficeKind::Ods && tables >= limits.max_pages) {
                    note(result, QStringLiteral("Nur die ersten %1 Tabellenblätter gelesen").arg(limits.max_pages));
                    return false;
                }
                ++tables;
                sink.end_line();
            }
        }
        return !sink.full();
    });
    if (kind == OfficeKind::Ods)
        result.pages = tables;
    if (status == PartStatus::TooLarge) {
        carry_on(result, status);
        result.pages = 0;
        return;
    }
    // Stopped at the sheet limit: that reason is noted already.
    if (!(status == PartStatus::Full && !result.skipped.isEmpty()))
        carry_on(result, status);
    QString text = sink.take();
    text.replace(QLatin1String("\t\n"), QLatin1String("\n"));
    if (text.endsWith(QLatin1Char('\t')))
        text.chop(1);
    result.text = text;
}

// --- shared -------------------------------------------------------------------

ExtractedText read_archive(zip_t* za, OfficeKind kind, const ExtractionLimits& limits)
{
    ExtractedText result;
    const zip_int64_t entries = zip_get_num_entries(za, 0);
    if (entries < 0 || entries > limits.max_zip_entries) {
        result.skipped = entries < 0 ? kDamaged : QStringLiteral("Zu viele Einträge im Archiv");
        return result;
    }
    switch (kind) {
    case OfficeKind::Xlsx:
        read_xlsx(za, entries, limits, result);
        break;
    case OfficeKind::Docx:
        read_docx(za, limits, result);
        break;
    case OfficeKind::Ods:
    case OfficeKind::Odt:
        read_odf(za, kind, limits, result);
        break;
    }
    return result;
}

// An office file that is no ZIP: encrypted OOXML is an OLE compound file.
QString not_a_zip_reason(const QByteArray& head)
{
    return head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") ? kEncrypted : kDamaged;
}

} // namespace

bool office_kind_for_suffix(const QString& suffix, OfficeKind* kind)
{
    static const std::pair<const char*, OfficeKind> kinds[] = {
        {"xlsx", OfficeKind::Xlsx}, {"docx", OfficeKind::Docx}, {"ods", OfficeKind::Ods}, {"odt", OfficeKind::Odt}};
    const QString lower = suffix.toLower();
    for (const auto& k : kinds) {
        if (lower == QLatin1String(k.first)) {
            if (kind)
                *kind = k.second;
            return true;
        }
    }
    return false;
}

ExtractedText extract_office_text(const QByteArray& zip_bytes, OfficeKind kind, const ExtractionLimits& limits)
{
    ExtractedText result;
    if (zip_bytes.isEmpty()) {
        result.skipped = QStringLiteral("Leere Datei");
        return result;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip_bytes.constData(), zip_uint64_t(zip_bytes.size()), 0, &error);
    Archive archive;
    if (source) {
        archive.za = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive.za)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!archive.za) {
        result.skipped = not_a_zip_reason(zip_bytes.left(8));
        return result;
    }
    return read_archive(archive.za, kind, limits);
}

ExtractedText extract_office_text(const QString& path, OfficeKind kind, const ExtractionLimits& limits)
{
    ExtractedText result;
    QFile file(path);
    if (!content::open_for_reading(file, limits, result))
        return result;
    const QByteArray head = file.peek(8);
    file.close();
    int error = 0;
    Archive archive;
    archive.za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive.za) {
        result.skipped = not_a_zip_reason(head);
        return result;
    }
    return read_archive(archive.za, kind, limits);
}

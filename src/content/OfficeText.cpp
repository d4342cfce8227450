// The text of office documents, a ZIP archive of XML parts each.
#include "common/LibZip.h"
#include "content/OfficeParts.h"
#include "content/TextExtraction.h"
#include "content/TextSink.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

using content::PartReader;
using content::PartStatus;
using content::is_end;
using content::is_start;
using content::is_text;

// These two repeat the wording of content::too_large_reason and content::damaged_reason; a change
// here belongs there too.
const QString kTooLarge = QStringLiteral("Entpackt zu groß");
const QString kDamaged = QStringLiteral("Beschädigtes Dokument");

// The first reason given is the one reported.
void note(ExtractedText& result, const QString& reason)
{
    if (result.skipped.isEmpty())
        result.skipped = reason;
}

// Maps a part's status onto the result; true when reading may go on.
bool carry_on(ExtractedText& result, PartStatus status)
{
    // A missing part counts as damage here. Where a part may be absent, the caller has to handle
    // Missing before it calls this.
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

// One worksheet: a row per line, cells separated by tabs. Cells hold a shared
// string's index (t="s"), inline text (t="inlineStr"), a formula's text
// (t="str") or a number; booleans and errors are left out.
PartStatus read_worksheet(PartReader& reader, const QByteArray& name, const std::vector<QString>& shared,
                          content::TextSink& sink)
{
    // State of the current cell, kept between tokens. The text is collected from <v> or <t> and
    // only interpreted at the end of <c>, when type and value are both complete.
    QString type;
    QString value;
    bool in_value = false;
    bool in_inline_t = false;
    bool cells_in_row = false;
    return reader.read(name.constData(), [&](QXmlStreamReader& xml) {
        if (is_start(xml, QLatin1String("c"))) {
            // A cell without the attribute gives an empty type and is treated as a number, taken
            // over as written in the file.
            type = xml.attributes().value(QLatin1String("t")).toString();
            // Without this a cell that has no value would repeat the previous one.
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
            // Appended, since the text of one element can arrive in several tokens.
            value += xml.text();
            if (value.size() > 32767) // Excel's own limit for one cell
                value.truncate(32767);
        } else if (is_end(xml, QLatin1String("c"))) {
            QString text;
            if (type == QLatin1String("s")) {
                bool ok = false;
                // An index that is no number or lies past the strings leaves the cell empty. The
                // latter happens when the shared strings were cut at the limit.
                const qulonglong index = value.trimmed().toULongLong(&ok);
                if (ok && index < shared.size())
                    text = shared[index];
            } else if (type != QLatin1String("b") && type != QLatin1String("e")) {
                text = value;
            }
            if (!text.isEmpty()) {
                // The tab goes before each cell but the first one with text. Empty cells add
                // nothing, so "x", empty, "y" becomes "x", tab, "y": the text does not keep column
                // positions.
                if (cells_in_row && !sink.append(QLatin1Char('\t')))
                    return false;
                cells_in_row = true;
                if (!sink.append(text))
                    return false;
            }
        } else if (is_end(xml, QLatin1String("row"))) {
            // Rows without any text leave no blank line.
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
    const PartStatus strings = content::read_shared_strings(reader, limits.max_text_chars, shared, cut);
    // Missing is accepted, because a workbook with only numbers or inline text needs no shared
    // strings. Full is accepted as well: it means the strings were cut, and those read so far are
    // still usable.
    if (strings == PartStatus::TooLarge || strings == PartStatus::Damaged) {
        carry_on(result, strings);
        return;
    }
    // Noted before the sheets are read, so this stays the reported reason even if a sheet fails
    // later.
    if (cut)
        note(result, content::text_cut_reason());
    const std::vector<std::pair<int, QByteArray>> sheets = content::worksheet_names(za, entries);
    if (sheets.empty()) {
        note(result, kDamaged);
        return;
    }
    // One sink for all sheets, so the character limit applies to the workbook as a whole.
    content::TextSink sink(limits.max_text_chars);
    for (const auto& sheet : sheets) {
        // pages counts the sheets already read. With max_pages 2 and three sheets, the third pass
        // finds 2, notes the reason and stops; the text of the first two is kept.
        if (result.pages >= limits.max_pages) {
            note(result, QStringLiteral("Nur die ersten %1 Tabellenblätter gelesen").arg(limits.max_pages));
            break;
        }
        // Keeps the sheets apart even if the previous one did not end with a finished row.
        sink.end_line();
        const PartStatus status = read_worksheet(reader, sheet.second, shared, sink);
        // Inflating beyond the limit gives up the text altogether, as the return skips
        // sink.take(). Damage or a full sink only ends the loop and keeps what was read.
        if (status == PartStatus::TooLarge) {
            carry_on(result, status);
            return;
        }
        // Counted before the status is judged, so a sheet that was read in part is included.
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
    // Elements are matched by local name, without the prefix: <w:t> arrives as "t".
    PartReader reader(za, limits);
    content::TextSink sink(limits.max_text_chars);
    bool in_t = false;
    // <w:tab> also defines tab stops in paragraph properties, outside any run; only one inside a
    // run is a typed tab. Runs can nest, for instance through a text box, hence a counter and not
    // a flag.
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
            // Empty paragraphs come through here too; they have an end tag like the others.
            sink.end_line();
        }
        return !sink.full();
    });
    // As with workbooks, too much inflated data means no text at all, while the other failures
    // below keep what was collected.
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
    // Elements are told apart by namespace URI, not by prefix, since a document may bind any
    // prefix to it.
    static const QString text_ns = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    static const QString table_ns = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    PartReader reader(za, limits);
    content::TextSink sink(limits.max_text_chars);
    // Counters, because paragraphs and cells can contain others, for example in notes, frames or
    // nested tables.
    int in_paragraph = 0;
    int in_cell = 0;
    bool cell_has_text = false;
    bool row_has_cells = false;
    int tables = 0;
    const PartStatus status = reader.read("content.xml", [&](QXmlStreamReader& xml) {
        const QXmlStreamReader::TokenType token = xml.tokenType();
        if (token == QXmlStreamReader::Characters) {
            // Text outside paragraphs and headings, such as the white space between elements, is
            // dropped.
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
                    // Joins the paragraphs of a cell: "A" and "B" become "A B". cell_has_text is
                    // set at the end of the first paragraph, so no blank comes before it.
                    if (in_cell > 0 && cell_has_text)
                        sink.append(QLatin1Char(' '));
                    ++in_paragraph;
                } else {
                    --in_paragraph;
                    // In a cell a paragraph must not end the line, since that would split the
                    // table row.
                    if (in_cell > 0)
                        cell_has_text = true;
                    else
                        sink.end_line();
                }
            } else if (start && in_paragraph > 0 && name == QLatin1String("s")) {
                // <text:s> stands for several blanks. A missing or unreadable count gives 0 from
                // toInt and is raised to 1; a count of 500 is lowered to 100, so a short element
                // cannot produce a huge text.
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
                    // The tab follows the cell here, unlike in read_worksheet, so each row with
                    // text ends in one too many; it is removed after reading. Cells without a
                    // paragraph add none.
                    if (cell_has_text)
                        sink.append(QLatin1Char('\t'));
                    row_has_cells = row_has_cells || cell_has_text;
                    cell_has_text = false;
                }
            } else if (!start && name == QLatin1String("table-row")) {
                // Skips the line end for rows in which no cell held a paragraph.
                if (row_has_cells) {
                    // The tab after the last cell becomes the line break.
                    sink.end_line();
                }
                row_has_cells = false;
            } else if (start && name == QLatin1String("table") && in_cell == 0) {
                // Only spreadsheets have the sheet limit. Returning false makes the part end as
                // Full, with the reason already in result.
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
    // No text was stored yet, so the result holds only the reason; the sheet count set above is
    // taken back.
    if (status == PartStatus::TooLarge) {
        carry_on(result, status);
        result.pages = 0;
        return;
    }
    // Stopped at the sheet limit: that reason is noted already.
    if (!(status == PartStatus::Full && !result.skipped.isEmpty()))
        carry_on(result, status);
    QString text = sink.take();
    // Removes the tab left by the last cell of each row: "x", tab, "y", tab, newline becomes "x",
    // tab, "y", newline. The check after it covers a final row that no newline follows.
    text.replace(QLatin1String("\t\n"), QLatin1String("\n"));
    if (text.endsWith(QLatin1Char('\t')))
        text.chop(1);
    result.text = text;
}

// --- shared -------------------------------------------------------------------

ExtractedText read_archive(zip_t* za, zip_int64_t entries, OfficeKind kind, const ExtractionLimits& limits)
{
    // za is only borrowed; the Archive in extract_office_text closes it after this returns.
    ExtractedText result;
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

} // namespace

// Expects the suffix without a dot, in any case. kind may be null for a plain yes or no, and is
// left untouched when nothing matches.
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

// archive reads straight from zip_bytes, so the caller's bytes must not change during the call. If
// opening fails, the reason is written directly into the returned result.
ExtractedText extract_office_text(const QByteArray& zip_bytes, OfficeKind kind, const ExtractionLimits& limits)
{
    content::Archive archive;
    zip_int64_t entries = 0;
    ExtractedText result;
    if (!content::open_archive(zip_bytes, limits, archive, entries, result.skipped))
        return result;
    return read_archive(archive.za, entries, kind, limits);
}

// The same for a file on disk: libzip opens it by its path, so the archive need not be held in
// memory as a whole.
ExtractedText extract_office_text(const QString& path, OfficeKind kind, const ExtractionLimits& limits)
{
    content::Archive archive;
    zip_int64_t entries = 0;
    ExtractedText result;
    if (!content::open_archive(path, limits, archive, entries, result.skipped))
        return result;
    return read_archive(archive.za, entries, kind, limits);
}

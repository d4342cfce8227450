/*
 * Builds XLSX and ODS files as byte arrays for tests. A test turns rows of strings into sheet XML
 * with xlsx_rows or ods_table, or writes that XML by hand, and passes it to xlsx_of or ods_of,
 * which put the package parts around it and leave the packing to zip_of. Sheet XML is inserted as
 * it stands, so whoever builds it must escape it, while sheet names and shared strings are escaped
 * here. The failures zip_of checks for end the program through qFatal, so callers have no error
 * value to test.
 */
#pragma once

// Spreadsheets written by tests: XLSX and ODS files as the office programs
// lay them out, with the sheet XML given by the test where its shape matters.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <map>
#include <utility>
#include <vector>

#include <zip.h>

using ZipParts = std::vector<std::pair<QByteArray, QByteArray>>;

// A ZIP of the parts in their order, deflated, in memory.
inline QByteArray zip_of(const ZipParts& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // If the buffer could not be created, za is null as well, so the single check below covers
    // both calls.
    zip_t* za = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!za)
        qFatal("zip_open_from_source failed");
    // An opened archive owns its source, and zip_close drops that reference. The extra reference
    // taken here keeps the buffer alive so that the finished bytes can be read from it afterwards.
    zip_source_keep(buffer);
    for (const auto& part : parts) {
        // The final 0 leaves the bytes in the ownership of parts. libzip reads them only during
        // zip_close, so parts must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(za, part.second.constData(), zip_uint64_t(part.second.size()), 0);
        if (zip_file_add(za, part.first.constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            qFatal("zip_file_add failed");
    }
    if (zip_close(za) != 0)
        qFatal("zip_close failed");
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
        qFatal("zip_source_open failed");
    QByteArray bytes(int(st.size), Qt::Uninitialized);
    // The array starts uninitialized, so a short read has to count as a failure; otherwise its end
    // would hold garbage.
    if (zip_source_read(buffer, bytes.data(), st.size) != zip_int64_t(st.size))
        qFatal("zip_source_read failed");
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// Replaces angle brackets, ampersands and double quotes. Apostrophes stay, so the result suits
// element text and attributes in double quotes, the form used throughout this header.
inline QString xml_escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// An XLSX: sheets by name with their <sheetData> content; shared strings and
// the styles' <cellXfs>/<numFmts> as given.
struct XlsxSheet {
    QString name;
    QString data; // the content of <sheetData>, or more of <worksheet> when starting with "<"
};

inline QByteArray xlsx_of(const std::vector<XlsxSheet>& sheets, const QStringList& shared = {},
                          const QString& styles = {}, bool date1904 = false)
{
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    const QString main_ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString rel_ns = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QString types =
        head + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    QString book = head + QStringLiteral("<workbook xmlns=\"%1\" xmlns:r=\"%2\">").arg(main_ns, rel_ns);
    // With this flag a date serial counts from 1904 instead of 1900, so the same cell number means
    // a different day.
    if (date1904)
        book += QStringLiteral("<workbookPr date1904=\"1\"/>");
    book += QStringLiteral("<sheets>");
    QString rels =
        head + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    ZipParts parts;
    for (size_t i = 0; i < sheets.size(); ++i) {
        const int n = int(i) + 1;
        // The number from 1 ties three places together: the second sheet gets sheetId 2,
        // relationship rId2 and the part sheet2.xml. Changing one of them alone would break the
        // lookup from workbook to sheet.
        book += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"rId%2\"/>")
                    .arg(xml_escaped(sheets[i].name))
                    .arg(n);
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/worksheet\" Target=\"worksheets/sheet%1.xml\"/>")
                    .arg(n)
                    .arg(rel_ns);
        // One arg call with three strings fills the markers in a single pass, so a "%1" inside the
        // sheet data stays as it is. Chained calls would substitute into it.
        const QString sheet =
            head + QStringLiteral("<worksheet xmlns=\"%1\" xmlns:r=\"%2\"><sheetData>%3</sheetData></worksheet>")
                       .arg(main_ns, rel_ns, sheets[i].data);
        parts.emplace_back(QStringLiteral("xl/worksheets/sheet%1.xml").arg(n).toUtf8(), sheet.toUtf8());
    }
    book += QStringLiteral("</sheets></workbook>");
    rels += QStringLiteral("</Relationships>");
    types += QStringLiteral("</Types>");
    parts.emplace_back("[Content_Types].xml", types.toUtf8());
    parts.emplace_back("xl/workbook.xml", book.toUtf8());
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels.toUtf8());
    if (!shared.isEmpty()) {
        // Shared string cells refer to this list by position from 0, so order and duplicates are
        // kept: the third entry of shared is index 2.
        QString sst =
            head + QStringLiteral("<sst xmlns=\"%1\" count=\"%2\" uniqueCount=\"%2\">").arg(main_ns).arg(shared.size());
        for (const QString& s : shared)
            sst += QStringLiteral("<si><t xml:space=\"preserve\">%1</t></si>").arg(xml_escaped(s));
        sst += QStringLiteral("</sst>");
        parts.emplace_back("xl/sharedStrings.xml", sst.toUtf8());
    }
    if (!styles.isEmpty())
        parts.emplace_back(
            "xl/styles.xml",
            (head + QStringLiteral("<styleSheet xmlns=\"%1\">%2</styleSheet>").arg(main_ns, styles)).toUtf8());
    return zip_of(parts);
}

// Cells as text (inline strings) or numbers: a cell that reads as a number
// in C notation is written as one.
inline QString xlsx_rows(const QVector<QStringList>& rows)
{
    QString data;
    for (int r = 0; r < rows.size(); ++r) {
        data += QStringLiteral("<row r=\"%1\">").arg(r + 1);
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString& cell = rows[r][c];
            if (cell.isEmpty())
                continue;
            // The reference joins column letter and row number from 1: r = 1 and c = 2 give "C2".
            // One letter covers c from 0 to 25. Since cells carry their reference, the empty ones
            // skipped above leave a gap and do not shift their neighbours.
            const QString ref = QString(QChar('A' + c % 26)) + QString::number(r + 1);
            bool number = false;
            // Only the success flag matters; the original text is written, so "1e3" becomes a
            // number cell holding 1e3, while "1,5" stays text.
            cell.toDouble(&number);
            if (number)
                data += QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(ref, cell);
            else
                data +=
                    QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>").arg(ref, xml_escaped(cell));
        }
        data += QStringLiteral("</row>");
    }
    return data;
}

// An ODS whose body holds the given <table:table> elements.
inline QByteArray ods_of(const QString& tables)
{
    const QString content =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.3\">"
                       "<office:body><office:spreadsheet>") +
        tables + QStringLiteral("</office:spreadsheet></office:body></office:document-content>");
    // zip_of keeps the order of the parts, which puts mimetype first, where the OpenDocument
    // format expects it.
    return zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content.toUtf8()}});
}

// A table of text cells (numbers in C notation become float cells).
inline QString ods_table(const QString& name, const QVector<QStringList>& rows)
{
    QString t = QStringLiteral("<table:table table:name=\"%1\">").arg(xml_escaped(name));
    for (const QStringList& row : rows) {
        t += QStringLiteral("<table:table-row>");
        for (const QString& cell : row) {
            bool number = false;
            cell.toDouble(&number);
            // ODS cells carry no reference and count by position, so an empty string still needs
            // an element; leaving it out would move the rest of the row to the left.
            if (cell.isEmpty())
                t += QStringLiteral("<table:table-cell/>");
            else if (number)
                t += QStringLiteral("<table:table-cell office:value-type=\"float\" "
                                    "office:value=\"%1\"><text:p>%1</text:p></table:table-cell>")
                         .arg(cell);
            else
                t += QStringLiteral(
                         "<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>")
                         .arg(xml_escaped(cell));
        }
        t += QStringLiteral("</table:table-row>");
    }
    return t + QStringLiteral("</table:table>");
}

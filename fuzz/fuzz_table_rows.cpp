// Any bytes as a table (the first byte picks CSV, XLSX or ODS): the reader
// stays within its row, column and cell limits, explains itself with one of
// its known reasons and leaves no empty cell at a row's end nor an empty row
// at the table's end. With the first byte's high bit set, the bytes are the
// XML of the parts instead, packed into a valid archive here. Every cell also
// goes through the amount reader.
#include "content/TableRows.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <zip.h>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

// An archive holding `xml` under every name the reader of XLSX or ODS looks for.
QByteArray pack(const QByteArray& xml, bool xlsx)
{
    static const char* const xlsx_names[] = {
        "xl/workbook.xml",      "xl/_rels/workbook.xml.rels", "xl/styles.xml",
        "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml",   "xl/worksheets/sheet2.xml"};
    static const char* const ods_names[] = {"content.xml"};
    const char* const* names = xlsx ? xlsx_names : ods_names;
    const int count = xlsx ? 6 : 1;

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!za)
        std::abort();
    zip_source_keep(buffer);
    for (int i = 0; i < count; ++i) {
        zip_source_t* part = zip_source_buffer(za, xml.constData(), zip_uint64_t(xml.size()), 0);
        const zip_int64_t index = zip_file_add(za, names[i], part, 0);
        if (index < 0 || zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
            std::abort();
    }
    if (zip_close(za) != 0)
        std::abort();
    zip_stat_t st;
    QByteArray bytes;
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
        std::abort();
    bytes.resize(int(st.size));
    if (zip_source_read(buffer, bytes.data(), st.size) != zip_int64_t(st.size))
        std::abort();
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const suffixes[] = {"csv", "xlsx", "ods"};
    const int kind = data[0] % 3;
    const QByteArray rest = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QByteArray bytes = (data[0] & 0x80) && kind > 0 ? pack(rest, kind == 1) : rest;

    ExtractionLimits limits;
    limits.max_inflated_bytes = 1 << 20;
    limits.max_inflated_total_bytes = 4 << 20;
    limits.max_text_chars = 1 << 16;
    limits.max_zip_entries = 256;
    limits.max_xml_depth = 64;
    limits.max_pages = 8;
    limits.max_table_rows = 1000;
    limits.max_table_columns = 64;
    limits.max_table_cells = 20000;
    const TableRows result = read_table_rows(bytes, QString::fromLatin1(suffixes[kind]), limits);

    static const QRegularExpression cut(
        QStringLiteral("^Nur die ersten [0-9]+ (Zeilen|Spalten|Tabellenblätter) gelesen$"));
    static const QStringList reasons = {QString(),
                                        QStringLiteral("Beschädigtes Dokument"),
                                        QStringLiteral("Verschlüsseltes Dokument"),
                                        QStringLiteral("Entpackt zu groß"),
                                        QStringLiteral("Text gekürzt"),
                                        QStringLiteral("Leere Datei"),
                                        QStringLiteral("Zu viele Einträge im Archiv")};
    if (!reasons.contains(result.skipped) && !cut.match(result.skipped).hasMatch())
        fail("unexpected reason", result.skipped);
    if (result.rows.size() > limits.max_table_rows)
        fail("rows beyond the limit", QString::number(result.rows.size()));
    if (kind == 0 && !result.sheet.isEmpty())
        fail("a sheet name for CSV", result.sheet);
    if (!result.rows.isEmpty() && result.rows.last().isEmpty())
        fail("an empty row at the end", QString());
    qint64 cells = 0;
    for (const QStringList& row : result.rows) {
        cells += row.size();
        if (row.size() > limits.max_table_columns)
            fail("columns beyond the limit", QString::number(row.size()));
        if (!row.isEmpty() && row.last().isEmpty())
            fail("an empty cell at a row's end", row.join(QLatin1Char('|')));
        for (const QString& cell : row) {
            const std::optional<double> amount = parse_amount(cell);
            if (amount && !std::isfinite(*amount))
                fail("an amount that is no number", cell);
        }
    }
    if (cells > limits.max_table_cells)
        fail("cells beyond the limit", QString::number(cells));
    return 0;
}

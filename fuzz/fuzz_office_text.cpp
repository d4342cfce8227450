// Any bytes as an office file (the first byte picks XLSX, DOCX, ODS or ODT):
// the reader stays within its limits and explains itself with one of its
// known reasons. With the first byte's high bit set, the bytes are the XML
// of the document's parts instead, packed into a valid archive here: mutated
// archives rarely get past their checksums to the XML.
#include "content/TextExtraction.h"

#include <QStringList>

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

// An archive holding `xml` stored under the names the reader of `kind` looks for.
QByteArray pack(const QByteArray& xml, OfficeKind kind)
{
    static const char* const xlsx[] = {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};
    static const char* const docx[] = {"word/document.xml"};
    static const char* const odf[] = {"content.xml"};
    const char* const* names = kind == OfficeKind::Xlsx ? xlsx : kind == OfficeKind::Docx ? docx : odf;
    const int count = kind == OfficeKind::Xlsx ? 3 : 1;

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
    static const OfficeKind kinds[] = {OfficeKind::Xlsx, OfficeKind::Docx, OfficeKind::Ods, OfficeKind::Odt};
    const OfficeKind kind = kinds[data[0] % 4];
    const QByteArray rest = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QByteArray bytes = data[0] & 0x80 ? pack(rest, kind) : rest;

    ExtractionLimits limits;
    limits.max_inflated_bytes = 1 << 20;
    limits.max_inflated_total_bytes = 4 << 20;
    limits.max_text_chars = 1 << 16;
    limits.max_zip_entries = 256;
    limits.max_xml_depth = 64;
    limits.max_pages = 8;
    const ExtractedText result = extract_office_text(bytes, kind, limits);

    static const QStringList reasons = {QString(),
                                        QStringLiteral("Beschädigtes Dokument"),
                                        QStringLiteral("Verschlüsseltes Dokument"),
                                        QStringLiteral("Entpackt zu groß"),
                                        QStringLiteral("Text gekürzt"),
                                        QStringLiteral("Leere Datei"),
                                        QStringLiteral("Zu viele Einträge im Archiv"),
                                        QStringLiteral("Nur die ersten 8 Tabellenblätter gelesen")};
    if (!reasons.contains(result.skipped))
        fail("unexpected reason", result.skipped);
    if (result.text.size() > limits.max_text_chars)
        fail("text beyond the limit", QString::number(result.text.size()));
    if (result.pages < 0 || result.pages > limits.max_pages)
        fail("pages beyond the limit", QString::number(result.pages));
    if (result.used_ocr)
        fail("office files need no OCR", QString());
    if (result.skipped == QStringLiteral("Entpackt zu groß") && !result.text.isEmpty())
        fail("text kept from a part that inflates too far", result.text.left(200));
    return 0;
}

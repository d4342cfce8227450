// Any bytes as an office file (the first byte picks XLSX, DOCX, ODS or ODT):
// the reader stays within its limits and explains itself with one of its
// known reasons.
#include "content/TextExtraction.h"

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const OfficeKind kinds[] = {OfficeKind::Xlsx, OfficeKind::Docx, OfficeKind::Ods, OfficeKind::Odt};
    const OfficeKind kind = kinds[data[0] % 4];
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), int(size - 1));

    ExtractionLimits limits;
    limits.max_inflated_bytes = 1 << 20;
    limits.max_inflated_total_bytes = 4 << 20;
    limits.max_text_chars = 1 << 16;
    limits.max_zip_entries = 256;
    limits.max_xml_depth = 64;
    limits.max_pages = 8;
    const ExtractedText result = extract_office_text(bytes, kind, limits);

    static const QStringList reasons = {
        QString(), QStringLiteral("Beschädigtes Dokument"), QStringLiteral("Verschlüsseltes Dokument"),
        QStringLiteral("Entpackt zu groß"), QStringLiteral("Text gekürzt"), QStringLiteral("Leere Datei"),
        QStringLiteral("Zu viele Einträge im Archiv"), QStringLiteral("Nur die ersten 8 Tabellenblätter gelesen")};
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

/*
 * Routes a document to one reader by its file name's suffix; the content is not probed here. The
 * branches return early and no state is kept between calls. PDF and XML also go through the
 * e-invoice reader, whose data is turned into searchable text.
 */
#include "content/TextExtraction.h"

#include "content/EInvoice.h"

#include <QFileInfo>

namespace {

// Compares exactly, so the suffix must already be in lower case.
bool is_image_suffix(const QString& suffix)
{
    static const char* const suffixes[] = {"png", "jpg", "jpeg", "tif", "tiff", "bmp"};
    for (const char* s : suffixes)
        if (suffix == QLatin1String(s))
            return true;
    return false;
}

} // namespace

ExtractedText extract_text(const QString& path, const ExtractionLimits& limits)
{
    // Only the part after the last dot counts: "scan.old.PDF" gives "pdf".
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Just a starting value, used only after office_kind_for_suffix has returned true.
    OfficeKind kind = OfficeKind::Xlsx;
    if (suffix == QLatin1String("txt") || suffix == QLatin1String("csv"))
        return extract_plain_text(path, limits);
    if (suffix == QLatin1String("pdf")) {
        // A ZUGFeRD invoice's data follows its pages, so that its number,
        // items and IBAN are found even where the pages are scanned.
        ExtractedText text = extract_pdf_text(path, limits);
        // Runs even when the pages gave no text; a reason already in text.skipped stays.
        const einvoice::Reading invoice = einvoice::read_file(path, limits);
        if (invoice.invoice) {
            const QString data = einvoice::search_text(*invoice.invoice);
            text.text = (text.text.isEmpty() ? data : text.text + QLatin1Char('\n') + data).left(int(limits.max_text_chars));
        }
        return text;
    }
    if (suffix == QLatin1String("xml")) {
        // Without an invoice the text stays empty, and the reader's own reason goes before the
        // general one.
        const einvoice::Reading invoice = einvoice::read_file(path, limits);
        ExtractedText text;
        if (invoice.invoice)
            text.text = einvoice::search_text(*invoice.invoice).left(int(limits.max_text_chars));
        else
            text.skipped = invoice.skipped.isEmpty() ? QStringLiteral("Format wird nicht gelesen") : invoice.skipped;
        return text;
    }
    if (office_kind_for_suffix(suffix, &kind))
        return extract_office_text(path, kind, limits);
    if (is_image_suffix(suffix))
        return extract_image_text(path, limits);
    // Also reached by names without a suffix.
    ExtractedText result;
    result.skipped = QStringLiteral("Format wird nicht gelesen");
    return result;
}

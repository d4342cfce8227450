// The text layer through QtPdf (PDFium, which QtPdf serialises behind its own
// lock); pages without one are rendered and read by OCR.
#include "content/OcrText.h"
#include "content/PdfPagesModule.h"
#include "content/ProgramModule.h"
#include "content/TextExtraction.h"
#include "content/TextSink.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace content {

const PdfPagesModule* pdf_pages_module()
{
    // The static is set once, even with several threads arriving together. A null is kept as well:
    // a library that was missing on the first call is not looked for again in this run.
    static const PdfPagesModule* const module =
        program_module_entry<const PdfPagesModule*>("lieferantenregister-pdfpages.so", "lr_pdf_pages_module_v1");
    return module;
}

QString pdf_pages_unavailable_reason()
{
    return QStringLiteral("Programmteil lieferantenregister-pdfpages.so fehlt");
}

} // namespace content

namespace {

constexpr double kOcrDpi = 300;

// The page as an image at about 300 dpi, fewer when that would exceed the
// pixel limit (a page may declare any size).
QImage render_page(content::PdfPages& doc, int page, qint64 max_pixels, int& dpi)
{
    const QSizeF points = doc.page_size(page);
    // Written as a negated "greater than" so that a NaN size is refused too; the caller then gets
    // a null image and dpi stays as it was.
    if (!(points.width() > 0 && points.height() > 0))
        return QImage();
    // A point is 1/72 inch, so 300 dpi is a scale of about 4.17: an A4 page of 595 x 842 points
    // becomes about 2479 x 3508 pixels.
    double scale = kOcrDpi / 72.0;
    const double pixels = points.width() * scale * points.height() * scale;
    // Pixels grow with the square of the scale, hence the root: a page at four times the limit
    // gets half the scale, 150 dpi.
    if (pixels > double(max_pixels))
        scale *= std::sqrt(double(max_pixels) / pixels);
    // A long, narrow page can keep within the pixel limit and still have one very long side.
    const double longest = std::max(points.width(), points.height()) * scale;
    if (longest > 30000)
        scale *= 30000 / longest;
    const QSize size(std::max(1, int(points.width() * scale)), std::max(1, int(points.height() * scale)));
    // Taken from the reduced scale, so that OCR is told the resolution the image really has.
    dpi = int(std::lround(scale * 72.0));
    return doc.render(page, size);
}

} // namespace

ExtractedText extract_pdf_text_here(const QString& path, const ExtractionLimits& limits,
                                    const std::function<void()>& page_done)
{
    ExtractedText result;
    QFile file(path);
    if (!content::open_for_reading(file, limits, result))
        return result;
    // Opened just for the checks; the module opens the document again by its path.
    file.close();

    const content::PdfPagesModule* const module = content::pdf_pages_module();
    if (!module) {
        result.skipped = content::pdf_pages_unavailable_reason();
        return result;
    }
    content::PdfOpened opened = content::PdfOpened::Damaged;
    const std::unique_ptr<content::PdfPages> opened_doc = module->open(QFileInfo(path).absoluteFilePath(), opened);
    if (opened == content::PdfOpened::Encrypted) {
        result.skipped = QStringLiteral("Verschlüsseltes PDF");
        return result;
    }
    const int pages = opened_doc ? opened_doc->page_count() : 0;
    if (!opened_doc || pages <= 0) {
        result.skipped = QStringLiteral("Beschädigtes PDF");
        return result;
    }
    content::PdfPages& doc = *opened_doc;

    content::OcrEngine ocr;
    content::TextSink sink(limits.max_text_chars);
    // The first reason stays: later pages and the page limit do not replace it.
    const auto note = [&result](const QString& reason) {
        if (result.skipped.isEmpty())
            result.skipped = reason;
    };
    const int readable = std::min(pages, std::max(0, limits.max_pages));
    for (int page = 0; page < readable; ++page) {
        QString text = content::clean_text(doc.text(page)).trimmed();
        // Cleaned and trimmed first, so a text layer of mere blanks or control characters counts
        // as none.
        if (text.isEmpty()) {
            if (!limits.allow_ocr) {
                note(content::ocr_off_reason());
            } else if (!ocr.ready()) {
                note(content::ocr_unavailable_reason());
            } else {
                int dpi = 0;
                const QImage image = render_page(doc, page, limits.max_image_pixels, dpi);
                text = ocr.recognize(image, dpi);
                result.used_ocr = true;
            }
        }
        ++result.pages;
        if (page_done)
            page_done();
        // If this line break itself fills the sink, append returns false even for an empty page,
        // and the loop ends.
        sink.end_line();
        if (!sink.append(text)) {
            note(content::text_cut_reason());
            break;
        }
    }
    if (pages > readable)
        note(QStringLiteral("Nur die ersten %1 Seiten gelesen").arg(readable));
    result.text = sink.take();
    return result;
}

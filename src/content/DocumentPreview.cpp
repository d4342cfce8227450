/*
 * Turns one document file into the content a preview shows. load() has load_document() choose a
 * loader by MIME type and suffix, and the PDF, image or text loader returns a filled Content.
 * Failures they detect come back as a Note with a German reason, so callers handle a single result
 * type. load() then adds the e-invoice view when the request asks for one. Nothing of a request is
 * kept between calls.
 */
#include "content/DocumentPreview.h"

#include "content/PdfPagesModule.h"
#include "content/TextExtraction.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QMimeDatabase>

#include <cmath>
#include <optional>

namespace DocumentPreview {

namespace {

Content note(const QString& text)
{
    Content content;
    content.kind = Kind::Note;
    content.note = text;
    return content;
}

QString not_possible(const QString& reason)
{
    return QStringLiteral("Vorschau nicht möglich: ") + reason;
}

// Pages are measured in points; 1.0 shows them at 96 dpi.
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// Keeps a picture of `width` × `height` at `scale` within the pixel budget.
double bounded_scale(double width, double height, double scale)
{
    // Pixels grow with the square of the scale, hence the root: 8000 × 8000 at 1.0 is 64 million,
    // four times the budget, so the scale becomes 0.5 and the result 4000 × 4000.
    const double pixels = width * scale * height * scale;
    if (pixels > double(max_render_pixels))
        scale *= std::sqrt(double(max_render_pixels) / pixels);
    return scale;
}

Content load_pdf(const Request& request)
{
    // A document of its own per job: jobs run on pool threads, and QtPdf
    // serialises the library calls itself.
    const content::PdfPagesModule* const module = content::pdf_pages_module();
    if (!module)
        return note(not_possible(content::pdf_pages_unavailable_reason() + QLatin1Char('.')));
    content::PdfOpened opened = content::PdfOpened::Damaged;
    const std::unique_ptr<content::PdfPages> opened_document = module->open(request.path, opened);
    // Checked before the null document, which would be reported as damaged: the file may have
    // vanished since load_document() saw it.
    if (opened == content::PdfOpened::NotFound)
        return note(not_possible(QStringLiteral("Die Datei ist nicht mehr vorhanden.")));
    if (!opened_document)
        return note(not_possible(QStringLiteral("Die PDF-Datei ist beschädigt oder verschlüsselt.")));
    content::PdfPages& document = *opened_document;
    const int pages = document.page_count();
    if (pages <= 0)
        return note(not_possible(QStringLiteral("Die PDF-Datei hat keine Seiten.")));

    Content content;
    content.kind = Kind::Pdf;
    content.page_count = pages;
    // A page outside the document moves to the nearest one: index 9 of 3 pages becomes 2, and the
    // caller learns it from content.page.
    content.page = qBound(0, request.page, pages - 1);
    const QSizeF points = document.page_size(content.page);
    if (points.width() <= 0 || points.height() <= 0)
        return note(not_possible(QStringLiteral("Die Seite kann nicht dargestellt werden.")));
    // Both branches give pixels per point: a page 600 points wide fitted to 1200 pixels gets 2.0,
    // and zoom 1.0 gets about 1.33.
    double scale = request.fit_width > 0 ? request.fit_width / points.width() : request.zoom * kPixelsPerPoint;
    scale = bounded_scale(points.width(), points.height(), scale);
    const QSize size(qMax(1, int(std::lround(points.width() * scale))), qMax(1, int(std::lround(points.height() * scale))));
    const QImage rendered = document.render(content.page, size);
    if (rendered.isNull())
        return note(not_possible(QStringLiteral("Die Seite kann nicht dargestellt werden.")));
    // QtPdf leaves the paper transparent: on a dark window black text would
    // stand on black. A page is white paper, whatever the theme.
    content.image = QImage(rendered.size(), QImage::Format_RGB32);
    content.image.fill(Qt::white);
    {
        QPainter painter(&content.image);
        painter.drawImage(0, 0, rendered);
    }
    // Converted back to the unit of request.zoom, after fitting and bounding: scale 2.0 is
    // reported as 1.5.
    content.zoom = scale / kPixelsPerPoint;
    return content;
}

Content load_image(const Request& request)
{
    QImageReader reader(request.path);
    // Only the header is read here: an image that claims gigapixels is never decoded.
    const QSize size = reader.size();
    // A reader that cannot tell the size from the header is turned down as well, because the
    // limits below need it.
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return note(not_possible(QStringLiteral("Das Bild kann nicht gelesen werden.")));
    // Widened to 64 bits before multiplying, as the product of two int sides can overflow.
    if (qint64(size.width()) * size.height() > max_image_pixels)
        return note(not_possible(QStringLiteral("Das Bild ist zu groß (%1 × %2 Pixel).")
                                     .arg(size.width())
                                     .arg(size.height())));
    // Small images are not blown up to the width.
    double scale = request.fit_width > 0 ? qMin(1.0, double(request.fit_width) / size.width()) : request.zoom;
    scale = bounded_scale(size.width(), size.height(), scale);
    const QSize target(qMax(1, int(std::lround(size.width() * scale))), qMax(1, int(std::lround(size.height() * scale))));
    // Must be set before read(), so that the reader delivers the image at the target size; an
    // unscaled image skips this.
    if (target != size)
        reader.setScaledSize(target);
    Content content;
    content.kind = Kind::Image;
    content.image = reader.read();
    if (content.image.isNull())
        return note(not_possible(QStringLiteral("Das Bild kann nicht gelesen werden.")));
    content.zoom = scale;
    return content;
}

// The start of a text file, decoded; `cut` tells whether more followed.
std::optional<QString> read_text_start(const QString& path, bool* cut, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return std::nullopt;
    }
    // One byte beyond the limit shows whether more follows: a file of exactly 1 MiB counts as
    // complete.
    QByteArray bytes = file.read(max_text_bytes + 1);
    *cut = bytes.size() > max_text_bytes;
    if (*cut)
        bytes = without_partial_utf8(bytes.left(int(max_text_bytes)));
    return decode_text(bytes);
}

const QString& cut_remark()
{
    static const QString text = QStringLiteral("Angezeigt wird nur der Anfang der Datei (1 MiB).");
    return text;
}

Content load_text(const Request& request, bool as_table)
{
    bool cut = false;
    QString problem;
    const std::optional<QString> text = read_text_start(request.path, &cut, &problem);
    if (!text)
        return note(not_possible(problem));
    Content content;
    if (!as_table) {
        content.kind = Kind::Text;
        content.text = *text;
        if (cut)
            content.note = cut_remark();
        return content;
    }
    bool more_rows = false;
    content.kind = Kind::Table;
    content.rows = parse_csv(*text, max_table_rows, &more_rows);
    // If both limits were hit, only the row limit is mentioned.
    if (more_rows)
        content.note = QStringLiteral("Angezeigt werden nur die ersten %1 Zeilen.").arg(max_table_rows);
    else if (cut)
        content.note = cut_remark();
    return content;
}

} // namespace

namespace {

Content load_document(const Request& request);

} // namespace

Content load(const Request& request)
{
    Content content = load_document(request);
    const QString suffix = QFileInfo(request.path).suffix().toLower();
    // A document that ended as a Note, or whose suffix is neither xml nor pdf, returns with
    // invoice_read still false.
    if (!request.read_invoice || content.kind == Kind::Note
        || (suffix != QLatin1String("xml") && suffix != QLatin1String("pdf")))
        return content;
    // Set before reading, so true with an empty invoice_html means the look for an invoice gave no
    // result.
    content.invoice_read = true;
    // Invoices are small: a large PDF's pages are not kept waiting for a look at its attachments.
    ExtractionLimits limits;
    limits.max_file_bytes = max_invoice_pdf_bytes;
    const einvoice::Reading reading = einvoice::read_file(request.path, limits);
    if (!reading.invoice)
        return content;
    // Without supplier data there is nothing to compare, and the view is built with an empty
    // warning list.
    if (request.supplier)
        content.invoice_warnings = einvoice::supplier_warnings(*reading.invoice, *request.supplier);
    content.invoice_html = einvoice::view_html(*reading.invoice, content.invoice_warnings);
    return content;
}

namespace {

Content load_document(const Request& request)
{
    const QFileInfo info(request.path);
    if (request.path.isEmpty() || !info.exists())
        return note(not_possible(QStringLiteral("Die Datei ist nicht mehr vorhanden.")));
    if (!info.isFile())
        return note(not_possible(QStringLiteral("Das ist keine Datei.")));

    const QMimeDatabase mimes;
    const QMimeType mime = mimes.mimeTypeForFile(info);
    const QString suffix = info.suffix().toLower();
    // The suffix alone is enough, so a damaged PDF that its content does not identify still gets
    // the PDF loader's explanation.
    if (mime.inherits(QStringLiteral("application/pdf")) || suffix == QLatin1String("pdf"))
        return load_pdf(request);
    // An image format Qt has no reader for goes on to the checks below, so it can still show as
    // text or by its format name.
    if (mime.name().startsWith(QLatin1String("image/"))
        && QImageReader::supportedMimeTypes().contains(mime.name().toLatin1()))
        return load_image(request);
    // Must come before the plain text check: text/csv inherits text/plain and would be shown
    // without columns.
    if (suffix == QLatin1String("csv") || mime.inherits(QStringLiteral("text/csv")))
        return load_text(request, true);
    if (mime.inherits(QStringLiteral("text/plain")))
        return load_text(request, false);

    Content content;
    content.kind = Kind::Other;
    content.format = mime.comment();
    return content;
}

} // namespace

} // namespace DocumentPreview

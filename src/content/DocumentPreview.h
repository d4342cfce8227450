#pragma once

#include "content/EInvoice.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// What the preview shows of one document. Made on a worker thread from the
// file alone, so a job needs nothing of the window; every read is bounded.
namespace DocumentPreview {

constexpr qint64 max_text_bytes = 1024 * 1024;       // text and CSV: only the start is read
constexpr qint64 max_image_pixels = 50LL * 1000 * 1000; // larger images are not decoded
constexpr qint64 max_render_pixels = 16LL * 1000 * 1000; // a rendered page or scaled image at most
constexpr int max_table_rows = 20000;
constexpr int max_table_columns = 200;
constexpr qint64 max_invoice_pdf_bytes = 32LL * 1024 * 1024; // larger PDFs are not searched for an e-invoice

struct Request {
    QString path;
    int page = 0;       // PDF page, from 0
    double zoom = 1.0;  // 1.0: a page at 96 dpi, an image at its own size
    int fit_width = 0;  // above 0: scaled to this many pixels wide, zoom ignored
    // Look for an e-invoice in an XML file or PDF (once per document, not per page).
    bool read_invoice = false;
    // The supplier's data to compare the invoice's IBAN and VAT ID with.
    std::optional<einvoice::SupplierFacts> supplier;
};

enum class Kind { Note, Pdf, Image, Text, Table, Other };

struct Content {
    Kind kind = Kind::Note;
    QImage image;             // Pdf, Image
    int page = 0;             // Pdf: the page rendered
    int page_count = 0;       // Pdf
    double zoom = 1.0;        // Pdf, Image: the scale the image was made at
    QString text;             // Text
    QVector<QStringList> rows; // Table, the first row holds the headings
    QString note;             // Note: why there is nothing to see; else a remark, e.g. cut short
    QString format;           // the file format's name, for Other
    // With read_invoice: the e-invoice's German view, empty for none, and
    // the warnings at its top.
    bool invoice_read = false;
    QString invoice_html;
    QStringList invoice_warnings;
};

// Renders or reads the document at `request.path` by its format.
Content load(const Request& request);

// The bytes without a UTF-8 sequence cut off at the end, so that a cut text
// still reads as UTF-8.
QByteArray without_partial_utf8(const QByteArray& bytes);

// Rows of CSV text: the separator (";", "," or tab) as the first line uses
// most, quotes as in RFC 4180. At most `max_rows` rows; `cut` tells whether more followed.
QVector<QStringList> parse_csv(const QString& text, int max_rows, bool* cut = nullptr);

// "512 Bytes", "1,5 KB", "2,3 MB", "1,1 GB".
QString format_size(qint64 bytes);

} // namespace DocumentPreview

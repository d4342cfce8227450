#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Reading the text inside a document, for the search index and the preview.
// Every reader is bounded: a damaged, encrypted or enormous document gives
// an empty text with the reason, never a crash, a hang or a full disk.
// All functions may run on several worker threads at once.
struct ExtractionLimits {
    qint64 max_file_bytes = 200LL * 1024 * 1024;   // larger files are not read
    qint64 max_text_chars = 4LL * 1024 * 1024;     // longer text is cut here
    qint64 max_inflated_bytes = 64LL * 1024 * 1024; // per XML part of an office file
    qint64 max_image_pixels = 60LL * 1000 * 1000;  // larger images are not decoded
    int max_pages = 500;
    bool allow_ocr = true;                          // scanned pages and images
    // Office files: all parts together, the entries an archive may list and
    // the nesting of elements in one part.
    qint64 max_inflated_total_bytes = 256LL * 1024 * 1024;
    qint64 max_zip_entries = 10000;
    int max_xml_depth = 256;
    // PDFs are read by a helper program of their own, so that PDFium's leaks,
    // crashes and hangs end with it. Empty: the one beside the program. A
    // helper that reads no page for this long is stopped.
    QString pdf_helper;
    int pdf_page_timeout_ms = 120000;
    // Tables read as rows (price lists, imports): rows and columns kept, and
    // all cells together. Repeats in a spreadsheet count as what they repeat.
    int max_table_rows = 500000;
    int max_table_columns = 512;
    qint64 max_table_cells = 10LL * 1000 * 1000;
};

struct ExtractedText {
    QString text;
    int pages = 0;          // pages or sheets read, 0 where the format has none
    bool used_ocr = false;
    QString skipped;        // why nothing (or not everything) was read; empty when all went well
};

// The text of a document by its file name's extension and content:
// txt, csv; pdf (text layer, scanned pages by OCR, an attached e-invoice);
// xml (e-invoices only); xlsx, docx, ods, odt;
// png, jpg, jpeg, tif, tiff, bmp (OCR). Anything else is skipped.
ExtractedText extract_text(const QString& path, const ExtractionLimits& limits = {});

// Bytes of a text file as text: UTF-8 (with or without BOM) when valid,
// UTF-16 when it starts with its BOM, otherwise Windows-1252.
QString decode_text(const QByteArray& bytes);

// A text file (txt, csv) by path: reads no more than the limits need.
ExtractedText extract_plain_text(const QString& path, const ExtractionLimits& limits = {});

enum class OfficeKind { Xlsx, Docx, Ods, Odt };

// The kind of an office file by its suffix ("xlsx", "docx", "ods", "odt"); false for others.
bool office_kind_for_suffix(const QString& suffix, OfficeKind* kind);

// An office document (a ZIP of XML parts), from a file or from its bytes.
ExtractedText extract_office_text(const QString& path, OfficeKind kind, const ExtractionLimits& limits = {});
ExtractedText extract_office_text(const QByteArray& zip_bytes, OfficeKind kind, const ExtractionLimits& limits = {});

// The text layer of a PDF; pages without one are read by OCR when allowed.
// Runs the helper program; where it is missing, reads in this process.
ExtractedText extract_pdf_text(const QString& path, const ExtractionLimits& limits = {});

// The same, always in this process; `page_done` is called after each page.
ExtractedText extract_pdf_text_here(const QString& path, const ExtractionLimits& limits,
                                    const std::function<void()>& page_done = {});

// The helper program for PDFs beside this program (or in its build folder);
// empty when there is none.
QString pdf_text_helper_path();

// The helper program's work: one request on standard input, the text on
// standard output, a byte on standard error per page read. Returns the exit code.
int run_pdf_text_helper();

// An image file by OCR (when allowed), after checking its size from the header.
ExtractedText extract_image_text(const QString& path, const ExtractionLimits& limits = {});

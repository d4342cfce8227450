#pragma once

#include <QByteArray>
#include <QString>

// Reading the text inside a document, for the search index and the preview.
// Every reader is bounded: a damaged, encrypted or enormous document gives
// an empty text with the reason, never a crash, a hang or a full disk.
struct ExtractionLimits {
    qint64 max_file_bytes = 200LL * 1024 * 1024;   // larger files are not read
    qint64 max_text_chars = 4LL * 1024 * 1024;     // longer text is cut here
    qint64 max_inflated_bytes = 64LL * 1024 * 1024; // per XML part of an office file
    qint64 max_image_pixels = 60LL * 1000 * 1000;  // larger images are not decoded
    int max_pages = 500;
    bool allow_ocr = true;                          // scanned pages and images
};

struct ExtractedText {
    QString text;
    int pages = 0;          // pages or sheets read, 0 where the format has none
    bool used_ocr = false;
    QString skipped;        // why nothing (or not everything) was read; empty when all went well
};

// The text of a document by its file name's extension and content.
ExtractedText extract_text(const QString& path, const ExtractionLimits& limits = {});

// Bytes of a text file as text: UTF-8 (with or without BOM) when valid,
// otherwise Windows-1252.
QString decode_text(const QByteArray& bytes);

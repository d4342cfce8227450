#pragma once

// What the OCR library gives. Tesseract and Leptonica bring some twenty
// libraries of their own; they live in lieferantenregister-ocr.so, loaded on
// the first recognition, so that a start that recognizes nothing loads none.
#include <QImage>
#include <QString>

#include <memory>

namespace content {

// One Tesseract instance, used on one thread.
class OcrBackend {
public:
    virtual ~OcrBackend() = default;
    // UTF-8 text of an 8-bit gray image, as Tesseract gives it.
    virtual QByteArray recognize(const QImage& gray, int dpi) = 0;
};

enum class TiffRead { Ok, Unreadable, TooLarge };

struct OcrModule {
    // A German engine, or null when the model is not installed.
    std::unique_ptr<OcrBackend> (*make_engine)();
    // A TIFF as an 8-bit gray image; `pixels` is its size once the header is read.
    TiffRead (*read_tiff)(const QString& path, qint64 max_pixels, QImage& image, qint64& pixels);
};

// The loaded library, or null when it is not there (no recognition then).
const OcrModule* ocr_module();

} // namespace content

// The one symbol the library exports.
extern "C" const content::OcrModule* lr_ocr_module_v1();

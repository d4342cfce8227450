#pragma once

// Text recognition for the readers of src/content.
#include <QImage>
#include <QString>

#include <memory>

namespace content {

class OcrBackend;

// One Tesseract instance for one document, used on one thread: instances are
// never shared, so documents may be read on several threads at once.
class OcrEngine {
public:
    OcrEngine();
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // Loads the German model on first use; false when it or the OCR library is not installed.
    bool ready();
    // The text of an image of any format, at `dpi` (0: unknown).
    QString recognize(const QImage& image, int dpi);

private:
    std::unique_ptr<OcrBackend> api_;
    bool tried_ = false;
};

// An 8-bit grayscale copy, transparent parts as white paper.
QImage gray_on_white(const QImage& image);

inline QString ocr_unavailable_reason()
{
    return QStringLiteral("Texterkennung nicht verfügbar");
}

inline QString ocr_off_reason()
{
    return QStringLiteral("Texterkennung ausgeschaltet");
}

} // namespace content

/*
 * Turns an image file into text by OCR, with the recognition library loaded only when it is first
 * needed. extract_image_text checks the file and the OCR setting, decodes the image through
 * Leptonica (TIFF) or Qt (other formats), and passes it to an OcrEngine made for that one call.
 * Both decoders compare the pixel count from the header with the limit before they decode, and
 * report failure as a null image plus a reason. The engine flattens the image to gray, recognizes
 * it and cleans the text, which a TextSink then caps. The loaded module is shared by the whole
 * process, the engine is not.
 */
#include "content/OcrText.h"
#include "content/OcrModule.h"
#include "content/ProgramModule.h"
#include "content/TextExtraction.h"
#include "content/TextSink.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>

#include <cmath>

namespace content {

const OcrModule* ocr_module()
{
    // Looked up once, thread-safe as a local static; a null result is kept too, so a library
    // installed later is only found after a restart.
    static const OcrModule* const module =
        program_module_entry<const OcrModule*>("lieferantenregister-ocr.so", "lr_ocr_module_v1");
    return module;
}

OcrEngine::OcrEngine() = default;

OcrEngine::~OcrEngine() = default;

bool OcrEngine::ready()
{
    // tried_ is set before the attempt, so a missing library or model costs one try per engine and
    // later calls just return false.
    if (!tried_) {
        tried_ = true;
        if (const OcrModule* module = ocr_module())
            api_ = module->make_engine();
    }
    return api_ != nullptr;
}

QImage gray_on_white(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    // ARGB32 holds colours not multiplied by alpha. The blend below relies on that; with a
    // premultiplied format alpha would count twice.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage gray(argb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* out = gray.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            // Weighted mean of the pixel's gray and white (255). Black at alpha 0 gives 255 * 255
            // / 255 = 255, black at alpha 128 gives 255 * 127 / 255 = 127, and an opaque pixel
            // keeps its gray.
            out[x] = uchar((qGray(in[x]) * alpha + 255 * (255 - alpha)) / 255);
        }
    }
    return gray;
}

QString OcrEngine::recognize(const QImage& image, int dpi)
{
    if (image.isNull() || !ready())
        return QString();
    // A resolution outside 70 to 2400, including 0 for unknown, is replaced by 300.
    const QByteArray text = api_->recognize(gray_on_white(image), dpi >= 70 && dpi <= 2400 ? dpi : 300);
    return clean_text(QString::fromUtf8(text)).trimmed();
}

} // namespace content

namespace {

QString too_large_reason(qint64 pixels)
{
    // Rounded to whole megapixels: 123,456,789 pixels read as 123.
    return QStringLiteral("Bild zu groß (%1 Megapixel)")
        .arg(QLocale(QLocale::German, QLocale::Germany).toString(std::round(double(pixels) / 1e6), 'f', 0));
}

const QString kUnreadable = QStringLiteral("Bild nicht lesbar");

// TIFF through Leptonica, which Tesseract brings along (Qt has no TIFF reader here).
QImage read_tiff(const QString& path, const ExtractionLimits& limits, QString& reason)
{
    const content::OcrModule* module = content::ocr_module();
    if (!module) {
        reason = content::ocr_unavailable_reason();
        return QImage();
    }
    QImage image;
    qint64 pixels = 0;
    // pixels is filled from the header before the limit is checked, so the TooLarge message can
    // name the size. In both failure cases image stays null, which is how the caller recognizes
    // them.
    switch (module->read_tiff(path, limits.max_image_pixels, image, pixels)) {
    case content::TiffRead::Ok:
        break;
    case content::TiffRead::TooLarge:
        reason = too_large_reason(pixels);
        break;
    case content::TiffRead::Unreadable:
        reason = kUnreadable;
        break;
    }
    return image;
}

QImage read_image(const QString& path, const ExtractionLimits& limits, QString& reason)
{
    QImageReader reader(path);
    // Asks for the size without decoding the pixels. A format that cannot tell its size this way
    // counts as unreadable, since the limit could not be checked.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        reason = kUnreadable;
        return QImage();
    }
    // Multiplied in 64 bits: 50,000 x 50,000 is 2.5 billion and would overflow an int.
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > limits.max_image_pixels) {
        reason = too_large_reason(pixels);
        return QImage();
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        reason = kUnreadable;
    return image;
}

} // namespace

ExtractedText extract_image_text(const QString& path, const ExtractionLimits& limits)
{
    ExtractedText result;
    QFile file(path);
    // Opened only for the shared checks, which put their reason into result. It is closed again
    // because the decoders open the file by its path.
    if (!content::open_for_reading(file, limits, result))
        return result;
    file.close();
    // Checked before decoding, so with OCR off no image is decoded and no library loaded.
    if (!limits.allow_ocr) {
        result.skipped = content::ocr_off_reason();
        return result;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString reason;
    const QImage image = suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")
                             ? read_tiff(path, limits, reason)
                             : read_image(path, limits, reason);
    if (image.isNull()) {
        result.skipped = reason;
        return result;
    }
    content::OcrEngine ocr;
    // Asked after decoding, so a broken image is reported as such without loading the language
    // model.
    if (!ocr.ready()) {
        result.skipped = content::ocr_unavailable_reason();
        return result;
    }
    // Dots per metre to dots per inch: 11811 * 0.0254 = 299.9994, rounded to 300. Plain truncation
    // would give 299.
    const int dpi = int(std::lround(image.dotsPerMeterX() * 0.0254));
    content::TextSink sink(limits.max_text_chars);
    sink.append(ocr.recognize(image, dpi));
    // A full sink only adds the reason; the text up to the limit is still returned.
    if (sink.full())
        result.skipped = content::text_cut_reason();
    result.text = sink.take();
    result.used_ocr = true;
    return result;
}

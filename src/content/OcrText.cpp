#include "content/OcrText.h"
#include "content/TextExtraction.h"
#include "content/TextSink.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cmath>

namespace content {

OcrEngine::OcrEngine() = default;

OcrEngine::~OcrEngine()
{
    if (api_)
        api_->End();
}

bool OcrEngine::ready()
{
    if (!tried_) {
        tried_ = true;
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // The data path compiled into Tesseract (or TESSDATA_PREFIX).
        if (api->Init(nullptr, "deu", tesseract::OEM_LSTM_ONLY) == 0)
            api_ = std::move(api);
        else
            api->End();
    }
    return api_ != nullptr;
}

QImage gray_on_white(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage gray(argb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* out = gray.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            out[x] = uchar((qGray(in[x]) * alpha + 255 * (255 - alpha)) / 255);
        }
    }
    return gray;
}

QString OcrEngine::recognize(const QImage& image, int dpi)
{
    if (image.isNull() || !ready())
        return QString();
    const QImage gray = gray_on_white(image);
    api_->SetImage(gray.constBits(), gray.width(), gray.height(), 1, gray.bytesPerLine());
    api_->SetSourceResolution(dpi >= 70 && dpi <= 2400 ? dpi : 300);
    const std::unique_ptr<char[]> text(api_->GetUTF8Text());
    api_->Clear();
    return text ? clean_text(QString::fromUtf8(text.get())).trimmed() : QString();
}

} // namespace content

namespace {

QString too_large_reason(qint64 pixels)
{
    return QStringLiteral("Bild zu groß (%1 Megapixel)")
        .arg(QLocale(QLocale::German, QLocale::Germany).toString(std::round(double(pixels) / 1e6), 'f', 0));
}

const QString kUnreadable = QStringLiteral("Bild nicht lesbar");

// TIFF through Leptonica, which Tesseract brings along (Qt has no TIFF
// reader here): the header first, the pixels only when they are few enough.
QImage read_tiff(const QString& path, const ExtractionLimits& limits, QString& reason)
{
    const QByteArray name = QFile::encodeName(path);
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeader(name.constData(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0) {
        reason = kUnreadable;
        return QImage();
    }
    if (qint64(w) * h > limits.max_image_pixels) {
        reason = too_large_reason(qint64(w) * h);
        return QImage();
    }
    Pix* pix = pixRead(name.constData());
    Pix* gray = pix ? pixConvertTo8(pix, 0) : nullptr;
    pixDestroy(&pix);
    if (!gray) {
        reason = kUnreadable;
        return QImage();
    }
    QImage image(int(pixGetWidth(gray)), int(pixGetHeight(gray)), QImage::Format_Grayscale8);
    const l_uint32* data = pixGetData(gray);
    const l_int32 wpl = pixGetWpl(gray);
    for (int y = 0; y < image.height(); ++y) {
        // Leptonica keeps the pixels in 32-bit words, the first one in the highest byte.
        const auto* line = reinterpret_cast<const uchar*>(data + qint64(y) * wpl);
        uchar* out = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            out[x] = line[Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? x ^ 3 : x];
    }
    pixDestroy(&gray);
    return image;
}

QImage read_image(const QString& path, const ExtractionLimits& limits, QString& reason)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        reason = kUnreadable;
        return QImage();
    }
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
    if (!content::open_for_reading(file, limits, result))
        return result;
    file.close();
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
    if (!ocr.ready()) {
        result.skipped = content::ocr_unavailable_reason();
        return result;
    }
    const int dpi = int(std::lround(image.dotsPerMeterX() * 0.0254));
    content::TextSink sink(limits.max_text_chars);
    sink.append(ocr.recognize(image, dpi));
    if (sink.full())
        result.skipped = content::text_cut_reason();
    result.text = sink.take();
    result.used_ocr = true;
    return result;
}

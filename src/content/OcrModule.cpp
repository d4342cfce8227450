// The OCR library (lieferantenregister-ocr.so): Tesseract and Leptonica.
#include "content/OcrModule.h"

#include <QFile>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

namespace {

class TesseractBackend final : public content::OcrBackend {
public:
    ~TesseractBackend() override { api_.End(); }

    bool init()
    {
        // The data path compiled into Tesseract (or TESSDATA_PREFIX).
        return api_.Init(nullptr, "deu", tesseract::OEM_LSTM_ONLY) == 0;
    }

    QByteArray recognize(const QImage& gray, int dpi) override
    {
        api_.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        api_.SetSourceResolution(dpi);
        const std::unique_ptr<char[]> text(api_.GetUTF8Text());
        api_.Clear();
        return text ? QByteArray(text.get()) : QByteArray();
    }

private:
    tesseract::TessBaseAPI api_;
};

std::unique_ptr<content::OcrBackend> make_engine()
{
    auto engine = std::make_unique<TesseractBackend>();
    if (!engine->init())
        return nullptr;
    return engine;
}

// Qt has no TIFF reader here: the header first, the pixels only when they are few enough.
content::TiffRead read_tiff(const QString& path, qint64 max_pixels, QImage& image, qint64& pixels)
{
    const QByteArray name = QFile::encodeName(path);
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeader(name.constData(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0)
        return content::TiffRead::Unreadable;
    pixels = qint64(w) * h;
    if (pixels > max_pixels)
        return content::TiffRead::TooLarge;
    Pix* pix = pixRead(name.constData());
    Pix* gray = pix ? pixConvertTo8(pix, 0) : nullptr;
    pixDestroy(&pix);
    if (!gray)
        return content::TiffRead::Unreadable;
    image = QImage(int(pixGetWidth(gray)), int(pixGetHeight(gray)), QImage::Format_Grayscale8);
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
    return content::TiffRead::Ok;
}

const content::OcrModule kModule{&make_engine, &read_tiff};

} // namespace

extern "C" Q_DECL_EXPORT const content::OcrModule* lr_ocr_module_v1()
{
    return &kModule;
}

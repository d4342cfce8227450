#include "content/TextExtraction.h"

#include <QFileInfo>

namespace {

bool is_image_suffix(const QString& suffix)
{
    static const char* const suffixes[] = {"png", "jpg", "jpeg", "tif", "tiff", "bmp"};
    for (const char* s : suffixes)
        if (suffix == QLatin1String(s))
            return true;
    return false;
}

} // namespace

ExtractedText extract_text(const QString& path, const ExtractionLimits& limits)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    OfficeKind kind = OfficeKind::Xlsx;
    if (suffix == QLatin1String("txt") || suffix == QLatin1String("csv"))
        return extract_plain_text(path, limits);
    if (suffix == QLatin1String("pdf"))
        return extract_pdf_text(path, limits);
    if (office_kind_for_suffix(suffix, &kind))
        return extract_office_text(path, kind, limits);
    if (is_image_suffix(suffix))
        return extract_image_text(path, limits);
    ExtractedText result;
    result.skipped = QStringLiteral("Format wird nicht gelesen");
    return result;
}

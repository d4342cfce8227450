#include "content/TextExtraction.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

QString decode_text(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0)
        return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    return QTextCodec::codecForName("Windows-1252")->toUnicode(bytes);
}

ExtractedText extract_text(const QString& path, const ExtractionLimits& limits)
{
    ExtractedText result;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("txt") && suffix != QLatin1String("csv")) {
        result.skipped = QStringLiteral("Format wird nicht gelesen");
        return result;
    }
    QFile file(path);
    if (file.size() > limits.max_file_bytes) {
        result.skipped = QStringLiteral("Datei zu groß");
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.skipped = file.errorString();
        return result;
    }
    result.text = decode_text(file.read(limits.max_file_bytes)).left(int(limits.max_text_chars));
    return result;
}

#include "content/TextExtraction.h"
#include "content/TextSink.h"

#include <QFile>
#include <QTextCodec>

#include <algorithm>

namespace {

// The length of `bytes` without a UTF-8 sequence cut off at its end.
int utf8_complete_length(const QByteArray& bytes)
{
    const int size = bytes.size();
    for (int back = 1; back <= 4 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(bytes.at(size - back));
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte
        const int need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return need > back ? size - back : size;
    }
    return size;
}

// `complete` false: the bytes are the start of a longer file, so a sequence
// cut at the end is not a reason to give up on UTF-8.
QString decode(const QByteArray& bytes, bool complete)
{
    const bool utf16le = bytes.startsWith("\xFF\xFE");
    if (utf16le || bytes.startsWith("\xFE\xFF")) {
        const int body = (bytes.size() - 2) & ~1;
        QTextCodec* codec = QTextCodec::codecForName(utf16le ? "UTF-16LE" : "UTF-16BE");
        QString text = codec->toUnicode(bytes.constData() + 2, body);
        if (!complete && !text.isEmpty() && text.at(text.size() - 1).isHighSurrogate())
            text.chop(1);
        return text;
    }
    const int length = complete ? bytes.size() : utf8_complete_length(bytes);
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), length, &state);
    // A sequence left open at the very end is as invalid as a wrong byte:
    // "Café" in Windows-1252 ends in a lone lead byte.
    if (state.invalidChars == 0 && state.remainingChars == 0) {
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return QTextCodec::codecForName("Windows-1252")->toUnicode(bytes);
}

} // namespace

QString decode_text(const QByteArray& bytes)
{
    return decode(bytes, true);
}

ExtractedText extract_plain_text(const QString& path, const ExtractionLimits& limits)
{
    ExtractedText result;
    QFile file(path);
    if (!content::open_for_reading(file, limits, result))
        return result;
    const qint64 size = file.size();
    // Three bytes per character at most (UTF-8), plus a byte order mark.
    const qint64 max_chars = std::max<qint64>(0, limits.max_text_chars);
    const qint64 budget = std::min({size, limits.max_file_bytes, max_chars * 3 + 4});
    const QByteArray bytes = file.read(budget);
    const bool complete = file.atEnd();
    content::TextSink sink(max_chars);
    sink.append(decode(bytes, complete));
    if (sink.full() || !complete)
        result.skipped = content::text_cut_reason();
    result.text = sink.take();
    return result;
}

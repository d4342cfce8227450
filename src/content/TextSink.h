#pragma once

// Shared by the readers of src/content: the checks before a file is read,
// text gathered up to a limit.
#include "content/TextExtraction.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace content {

// Collects text until max_chars; what does not fit is dropped and noted.
class TextSink {
public:
    explicit TextSink(qint64 max_chars) : max_(max_chars < 0 ? 0 : max_chars) {}

    // False once the text is full: the reader may stop.
    bool append(const QString& piece) { return append(piece.constData(), piece.size()); }
    bool append(QChar c) { return append(&c, 1); }
    bool append(const QChar* data, int size)
    {
        if (size <= 0)
            return !full_;
        const qint64 room = max_ - text_.size();
        if (room >= size) {
            text_.append(data, size);
            return true;
        }
        int take = int(room > 0 ? room : 0);
        // Never end on half of a surrogate pair.
        if (take > 0 && data[take - 1].isHighSurrogate())
            --take;
        text_.append(data, take);
        full_ = true;
        return false;
    }
    // A line break unless the text is empty or already ends in one.
    void end_line()
    {
        if (!text_.isEmpty() && !text_.endsWith(QLatin1Char('\n')))
            append(QLatin1Char('\n'));
    }
    bool full() const { return full_; }
    qint64 size() const { return text_.size(); }
    QString take() { return std::move(text_); }

private:
    QString text_;
    qint64 max_;
    bool full_ = false;
};

// Opens `file` for reading when it is a regular file within the size limit
// and not empty; otherwise notes the reason in `result` and returns false.
// A pipe would block a reader for good, a device never end.
inline bool open_for_reading(QFile& file, const ExtractionLimits& limits, ExtractedText& result)
{
    const QFileInfo info(file.fileName());
    if (info.exists() && !info.isFile()) {
        result.skipped = QStringLiteral("Keine reguläre Datei");
        return false;
    }
    if (file.size() > limits.max_file_bytes) {
        result.skipped = QStringLiteral("Datei zu groß");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.skipped = file.errorString();
        return false;
    }
    if (file.size() == 0) {
        result.skipped = QStringLiteral("Leere Datei");
        return false;
    }
    return true;
}

// Reasons shown in the index status and log.
inline QString text_cut_reason()
{
    return QStringLiteral("Text gekürzt");
}

// Control characters from PDF text layers and OCR (soft-hyphen markers,
// carriage returns) would only disturb the index: kept are tab and newline.
inline QString clean_text(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString out;
    out.reserve(text.size());
    for (const QChar c : qAsConst(text)) {
        const ushort u = c.unicode();
        if (u == '\r')
            out.append(QLatin1Char('\n'));
        else if ((u < 0x20 && u != '\t' && u != '\n') || u == 0xFFFE || u == 0xFFFF)
            continue;
        else
            out.append(c);
    }
    return out;
}

} // namespace content

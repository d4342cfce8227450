// Any bytes as a text file: decode_text keeps valid UTF-8 as it is (less its
// byte order marks) and reads anything else as one character per byte;
// extract_plain_text never gives more text than the limit, and what it gives
// unshortened is exactly decode_text of the file.
#include "content/TextExtraction.h"

#include "FuzzScratch.h"

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch("text");
    static const QString input = scratch.folder + QStringLiteral("/in.csv");
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    const QString text = decode_text(bytes);
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (!utf16) {
        // fromUtf8 drops a byte order mark, so the check looks past them
        // (and with a size, past NUL bytes too).
        QByteArray body = bytes;
        while (body.startsWith("\xEF\xBB\xBF"))
            body.remove(0, 3);
        const bool valid_utf8 = QString::fromUtf8(body.constData(), body.size()).toUtf8() == body;
        if (valid_utf8) {
            const QByteArray back = text.toUtf8();
            QByteArray removed = bytes.left(bytes.size() - back.size());
            if (!bytes.endsWith(back))
                fail("valid UTF-8 changed", text);
            while (removed.startsWith("\xEF\xBB\xBF"))
                removed.remove(0, 3);
            if (!removed.isEmpty())
                fail("more than byte order marks removed", text);
        } else if (text.size() != bytes.size()) {
            fail("Windows-1252 is one character per byte", text);
        }
    }

    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    ExtractionLimits limits;
    limits.max_text_chars = size > 0 ? 1 + data[0] % 64 : 8;
    const ExtractedText result = extract_plain_text(input, limits);
    if (result.text.size() > limits.max_text_chars)
        fail("text beyond the limit", result.text);
    if (size == 0) {
        if (result.skipped != QStringLiteral("Leere Datei"))
            fail("empty file not reported", result.skipped);
    } else if (result.skipped.isEmpty()) {
        if (result.text != text)
            fail("complete text differs from decode_text", result.text);
    } else if (result.skipped != QStringLiteral("Text gekürzt")) {
        fail("unexpected reason", result.skipped);
    } else if (result.text.size() < limits.max_text_chars - 1) {
        fail("cut short of the limit", result.text);
    }
    return 0;
}

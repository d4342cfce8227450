// A stored date text in any shape: never a crash, and the result is the text
// unchanged, empty for empty text, or a real date as dd.MM.yyyy.
#include "common/DateFormat.h"

#include <QDate>
#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QRegularExpression shown(QStringLiteral("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$"));
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString result = format_date(input);
    const bool ok = input.isEmpty()
        ? result.isEmpty()
        : result == input
            || (shown.match(result).hasMatch() && QDate::fromString(result, QStringLiteral("dd.MM.yyyy")).isValid());
    if (!ok || !format_date(std::nullopt).isEmpty()) {
        std::fprintf(stderr, "input: %s\nresult: %s\n", qUtf8Printable(input), qUtf8Printable(result));
        std::abort();
    }
    return 0;
}

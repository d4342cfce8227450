// Whatever an entry is called, what is left of its name is a relative path of
// plain components that cannot climb out of the data folder.
#include "workspace/DataBackup.h"

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& name, const QString& result)
{
    std::fprintf(stderr, "%s\n  name:   %s\n  result: %s\n", what, qUtf8Printable(name), qUtf8Printable(result));
    std::abort();
}

void check(const QString& name)
{
    const QString result = DataBackup::sanitize_entry_name(name);
    if (result.isEmpty())
        return;
    if (result.startsWith(QLatin1Char('/')))
        fail("leading slash", name, result);
    if (result.contains(QLatin1Char('\\')))
        fail("backslash", name, result);
    if (result.size() >= 2 && result[1] == QLatin1Char(':') && result[0].unicode() < 128 && result[0].isLetter())
        fail("drive letter", name, result);
    for (const QString& part : result.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            fail("empty, \".\" or \"..\" component", name, result);
    if (DataBackup::sanitize_entry_name(result) != result)
        fail("a second pass changes the result", name, result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    // Names reach us as UTF-8, or converted from CP437, which covers every byte.
    check(QString::fromUtf8(bytes, int(size)));
    check(QString::fromLatin1(bytes, int(size)));
    return 0;
}

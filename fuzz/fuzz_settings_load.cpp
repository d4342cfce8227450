// A settings file with any bytes in it: loading gives an object, and writing
// that object and loading it again gives the same object, written in ASCII.
#include "workspace/SettingsFile.h"

#include "FuzzScratch.h"

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // On tmpfs when there is one: every save syncs the file.
    static const FuzzScratch scratch("settings");
    static const QString input = scratch.folder + QStringLiteral("/settings.json");
    static const QString output = scratch.folder + QStringLiteral("/again.json");

    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();

    const nlohmann::ordered_json loaded = SettingsFile::load(input);
    if (!loaded.is_object())
        fail("not an object", loaded.dump());
    if (!SettingsFile::save(output, loaded))
        fail("could not write what was read", loaded.dump());
    const std::string text = SettingsFile::serialize(loaded);
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            fail("written text is not ASCII", text);
    if (SettingsFile::load(output) != loaded)
        fail("does not read back the same", text);
    return 0;
}

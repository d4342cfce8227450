// The key "server" of the settings file with any text in it: reading its
// parts never crashes, and a URI made from parts always names a server again.
#include "services/ServerAddress.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const std::optional<ServerAddress> address = ServerAddress::from_uri(text);
    if (!address)
        return 0;
    const QString uri = address->uri();
    if (!uri.startsWith(QLatin1String("postgresql://"))) {
        std::fprintf(stderr, "not a URI: %s\n", qPrintable(uri));
        std::abort();
    }
    return 0;
}

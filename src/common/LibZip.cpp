#include "common/LibZip.h"

#include "common/AppError.h"

#include <QLibrary>

#include <optional>

namespace {

struct Loaded {
    std::optional<LibZip> functions;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    // Never unloaded (QLibrary's destructor leaves it): archives may stay open until the end.
    QLibrary library(QStringLiteral("zip"), 4);
    if (!library.load()) {
        loaded.error = library.errorString();
        return loaded;
    }
    LibZip functions;
    bool complete = true;
#define LR_LIBZIP_RESOLVE(name)                                                                                        \
    functions.name = reinterpret_cast<decltype(functions.name)>(library.resolve(#name));                               \
    complete = complete && functions.name != nullptr;
    LR_LIBZIP_FUNCTIONS(LR_LIBZIP_RESOLVE)
#undef LR_LIBZIP_RESOLVE
    if (complete)
        loaded.functions = functions;
    else
        loaded.error = QStringLiteral("libzip.so.4 ist unvollständig");
    return loaded;
}

} // namespace

const LibZip& libzip()
{
    static const Loaded loaded = load();
    if (!loaded.functions)
        throw AppError(QStringLiteral("Die ZIP-Bibliothek libzip konnte nicht geladen werden: %1").arg(loaded.error));
    return *loaded.functions;
}

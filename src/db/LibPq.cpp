#include "db/LibPq.h"

#include "common/AppError.h"

#include <QLibrary>

#include <optional>

namespace {

struct Loaded {
    std::optional<LibPq> functions;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    // Never unloaded (QLibrary's destructor leaves it): connections live until the end.
    QLibrary library(QStringLiteral("pq"), 5);
    if (!library.load()) {
        loaded.error = library.errorString();
        return loaded;
    }
    LibPq functions;
    bool complete = true;
#define LR_LIBPQ_RESOLVE(name)                                                                                         \
    functions.name = reinterpret_cast<decltype(functions.name)>(library.resolve(#name));                               \
    complete = complete && functions.name != nullptr;
    LR_LIBPQ_FUNCTIONS(LR_LIBPQ_RESOLVE)
#undef LR_LIBPQ_RESOLVE
#define LR_LIBPQ_RESOLVE_OPTIONAL(name)                                                                                \
    functions.name = reinterpret_cast<decltype(functions.name)>(library.resolve(#name));
    LR_LIBPQ_PIPELINE_FUNCTIONS(LR_LIBPQ_RESOLVE_OPTIONAL)
#undef LR_LIBPQ_RESOLVE_OPTIONAL
    if (complete)
        loaded.functions = functions;
    else
        loaded.error = QStringLiteral("libpq.so.5 ist unvollständig");
    return loaded;
}

} // namespace

const LibPq& libpq()
{
    static const Loaded loaded = load();
    if (!loaded.functions)
        throw AppError(
            QStringLiteral("Die PostgreSQL-Bibliothek libpq konnte nicht geladen werden: %1").arg(loaded.error));
    return *loaded.functions;
}

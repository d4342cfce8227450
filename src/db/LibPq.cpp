#include "db/LibPq.h"

#include "common/AppError.h"
#include "common/FunctionTable.h"

const LibPq& libpq()
{
    // Connections live until the end: the library is never unloaded.
    static const LoadedTable<LibPq> loaded =
        load_function_table<LibPq>(QStringLiteral("pq"), 5, [](QLibrary& library, LibPq& functions) {
            bool complete = true;
#define LR_LIBPQ_RESOLVE(name) complete = LR_RESOLVE_FUNCTION(library, functions, name) && complete;
            LR_LIBPQ_FUNCTIONS(LR_LIBPQ_RESOLVE)
#undef LR_LIBPQ_RESOLVE
        // Null where the library is older than 14: statements then go one at a time.
#define LR_LIBPQ_RESOLVE_OPTIONAL(name) static_cast<void>(LR_RESOLVE_FUNCTION(library, functions, name));
            LR_LIBPQ_PIPELINE_FUNCTIONS(LR_LIBPQ_RESOLVE_OPTIONAL)
#undef LR_LIBPQ_RESOLVE_OPTIONAL
            return complete;
        });
    if (!loaded.functions)
        throw AppError(
            QStringLiteral("Die PostgreSQL-Bibliothek libpq konnte nicht geladen werden: %1").arg(loaded.error));
    return *loaded.functions;
}

#include "db/LibPq.h"

#include "common/FunctionTable.h"

const LibPq& libpq()
{
    // Connections live until the end: the library is never unloaded.
    static const LoadedTable<LibPq> loaded =
        load_function_table<LibPq>(QStringLiteral("pq"), 5, [](QLibrary& library, LibPq& functions) {
            bool complete = true;
            LR_LIBPQ_FUNCTIONS(LR_RESOLVE_REQUIRED)
        // Null where the library is older than 14: statements then go one at a time.
#define LR_LIBPQ_RESOLVE_OPTIONAL(name) static_cast<void>(LR_RESOLVE_FUNCTION(library, functions, name));
            LR_LIBPQ_PIPELINE_FUNCTIONS(LR_LIBPQ_RESOLVE_OPTIONAL)
#undef LR_LIBPQ_RESOLVE_OPTIONAL
            return complete;
        });
    return table_or_throw(loaded, QStringLiteral("Die PostgreSQL-Bibliothek libpq"));
}

/*
 * Resolves libzip's functions into one static table; a failed load is kept too, so later calls
 * throw again without retrying.
 */
#include "common/LibZip.h"

#include "common/FunctionTable.h"

const LibZip& libzip()
{
    static const LoadedTable<LibZip> loaded =
        load_function_table<LibZip>(QStringLiteral("zip"), 4, [](QLibrary& library, LibZip& functions) {
            bool complete = true;
            LR_LIBZIP_FUNCTIONS(LR_RESOLVE_REQUIRED)
            return complete;
        });
    return table_or_throw(loaded, QStringLiteral("Die ZIP-Bibliothek libzip"));
}

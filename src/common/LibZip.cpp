#include "common/LibZip.h"

#include "common/AppError.h"
#include "common/FunctionTable.h"

const LibZip& libzip()
{
    static const LoadedTable<LibZip> loaded =
        load_function_table<LibZip>(QStringLiteral("zip"), 4, [](QLibrary& library, LibZip& functions) {
            bool complete = true;
#define LR_LIBZIP_RESOLVE(name) complete = LR_RESOLVE_FUNCTION(library, functions, name) && complete;
            LR_LIBZIP_FUNCTIONS(LR_LIBZIP_RESOLVE)
#undef LR_LIBZIP_RESOLVE
            return complete;
        });
    if (!loaded.functions)
        throw AppError(QStringLiteral("Die ZIP-Bibliothek libzip konnte nicht geladen werden: %1").arg(loaded.error));
    return *loaded.functions;
}

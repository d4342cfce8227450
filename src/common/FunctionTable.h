#pragma once

// A table of a system library's functions, resolved when first needed (the
// libraries a start need not map: db/LibPq.h, common/LibZip.h).
#include "common/AppError.h"

#include <QLibrary>
#include <QString>

#include <optional>

template <typename Table>
struct LoadedTable {
    std::optional<Table> functions;
    QString error;
};

// Loads lib`name`.so.`version` for good (QLibrary's destructor leaves it: what
// it made may live until the end) and lets `fill(library, table)` resolve the
// functions; `fill` says whether every one it needs was there.
template <typename Table, typename Fill>
LoadedTable<Table> load_function_table(const QString& name, int version, Fill fill)
{
    LoadedTable<Table> loaded;
    QLibrary library(name, version);
    if (!library.load()) {
        loaded.error = library.errorString();
        return loaded;
    }
    Table table;
    if (fill(library, table))
        loaded.functions = table;
    else
        loaded.error = QStringLiteral("lib%1.so.%2 ist unvollständig").arg(name).arg(version);
    return loaded;
}

// The table, or an AppError naming `what` (e.g. "Die ZIP-Bibliothek libzip") and why it is missing.
template <typename Table>
const Table& table_or_throw(const LoadedTable<Table>& loaded, const QString& what)
{
    if (!loaded.functions)
        throw AppError(QStringLiteral("%1 konnte nicht geladen werden: %2").arg(what, loaded.error));
    return *loaded.functions;
}

// Resolves `name` into the table member of that name; in a `fill`.
#define LR_RESOLVE_FUNCTION(library, table, name)                                                                      \
    ((table).name = reinterpret_cast<decltype((table).name)>((library).resolve(#name))) != nullptr
// In a `fill(library, functions)` with `bool complete`: one function it needs.
#define LR_RESOLVE_REQUIRED(name) complete = LR_RESOLVE_FUNCTION(library, functions, name) && complete;

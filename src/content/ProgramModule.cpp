#include "content/ProgramModule.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace content {

QFunctionPointer program_module_symbol(const char* file, const char* symbol)
{
    QStringList places;
    if (QCoreApplication::instance())
        places << QCoreApplication::applicationDirPath();
#ifdef LR_BUILD_DIR
    // The tests and benchmarks run from folders of their own in the build tree.
    places << QStringLiteral(LR_BUILD_DIR);
#endif
    for (const QString& place : qAsConst(places)) {
        // Never unloaded (QLibrary's destructor leaves it): what it made may live until the end.
        QLibrary library(place + QLatin1Char('/') + QLatin1String(file));
        if (!library.load())
            continue;
        if (const QFunctionPointer found = library.resolve(symbol))
            return found;
    }
    return nullptr;
}

} // namespace content

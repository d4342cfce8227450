#include "content/ProgramModule.h"

#include <QCoreApplication>
#include <QLibrary>

namespace content {

QStringList program_folders()
{
    QStringList places;
    if (QCoreApplication::instance())
        places << QCoreApplication::applicationDirPath();
#ifdef LR_BUILD_DIR
    places << QStringLiteral(LR_BUILD_DIR);
#endif
    return places;
}

QFunctionPointer program_module_symbol(const char* file, const char* symbol)
{
    const QStringList places = program_folders();
    for (const QString& place : places) {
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

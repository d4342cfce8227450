/*
 * Creates folder paths and turns a failure into an exception.
 */
#include "common/Filesystem.h"

#include "common/SystemError.h"

#include <filesystem>
#include <system_error>

void ensure_directory(const QString& path)
{
    // An empty path counts as nothing to do.
    if (path.isEmpty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), ec);
    if (ec)
        throw_system_error(ec.value(), path);
}

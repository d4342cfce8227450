#pragma once

// Pieces shared by the backup writer and reader.
#include "common/AppError.h"

#include <QString>

#include <zip.h>

namespace zip_support {

inline QString zip_message(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

inline QString zip_code_message(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString message = zip_message(&error);
    zip_error_fini(&error);
    return message;
}

// "{message}: '{path}'", the form the platform's errors take elsewhere.
[[noreturn]] inline void throw_with_path(const QString& message, const QString& path)
{
    throw AppError(QStringLiteral("%1: '%2'").arg(message, path));
}

struct ZipHandle {
    zip_t* za = nullptr;
    ~ZipHandle()
    {
        if (za)
            zip_discard(za);
    }
};

} // namespace zip_support

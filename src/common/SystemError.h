#pragma once

#include "common/AppError.h"
#include "common/PermissionDenied.h"

#include <QString>
#include <cerrno>
#include <cstring>

// Turns a failed system call into an error with the platform's message;
// EACCES and EPERM are refusals.
[[noreturn]] inline void throw_system_error(int error_number, const QString& path)
{
    const QString message = QStringLiteral("%1: '%2'")
                                .arg(QString::fromLocal8Bit(std::strerror(error_number)), path);
    if (error_number == EACCES || error_number == EPERM)
        throw PermissionDenied(message);
    throw AppError(message);
}

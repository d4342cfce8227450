#pragma once

#include "common/Progress.h"

#include <QString>

// SHA-256 of a file's content as 64 lower-case hexadecimal digits; a null
// string when the file cannot be opened or read. `progress` counts the bytes
// read and may stop the reading (OperationCancelled).
QString sha256_hex_of_file(const QString& path, const Progress& progress = {});

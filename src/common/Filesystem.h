#pragma once

#include <QString>

// Creates a folder with its missing ancestors; an existing folder is fine.
// Fails with the platform's message (PermissionDenied for EACCES/EPERM).
void ensure_directory(const QString& path);

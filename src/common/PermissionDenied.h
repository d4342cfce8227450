#pragma once

#include "common/AppError.h"

// A refusal: the admin check, or the file system denying access.
class PermissionDenied : public AppError {
public:
    using AppError::AppError;
};

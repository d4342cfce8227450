#include "common/AppError.h"
#include <QString>

#include "storage/FileStorage.h"

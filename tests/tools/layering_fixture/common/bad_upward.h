#include "services/SupplierService.h"

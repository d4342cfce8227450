#include "services/SupplierService.h"
#include <QWidget>

#pragma once

#include "common/AppError.h"

// A save refused because someone else changed the same record since it was loaded.
class SaveConflict : public AppError {
public:
    SaveConflict()
        : AppError(QStringLiteral("Der Lieferant wurde inzwischen an anderer Stelle geändert. Deine Änderung wurde "
                                  "nicht gespeichert: bitte den Lieferanten neu auswählen und die Änderung "
                                  "wiederholen."))
    {
    }
};

#pragma once

#include "common/AppError.h"

#include <QVector>
#include <optional>

// A save refused because someone else changed the same record since it was loaded.
class SaveConflict : public AppError {
public:
    // A column that this save and the other change both touched.
    struct Field {
        QString column;
        std::optional<QString> own;    // what this save wanted to write
        std::optional<QString> stored; // what the other change left
    };

    explicit SaveConflict(QVector<Field> fields = {})
        : AppError(QStringLiteral("Der Lieferant wurde inzwischen an anderer Stelle geändert. Deine Änderung wurde "
                                  "nicht gespeichert und bleibt stehen: „Änderungen speichern“ prüft sie erneut "
                                  "gegen die gespeicherte Fassung.")),
          fields_(std::move(fields))
    {
    }

    // Empty when the stored row is gone or was not read.
    const QVector<Field>& fields() const { return fields_; }

private:
    QVector<Field> fields_;
};

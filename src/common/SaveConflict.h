#pragma once

#include "common/AppError.h"

#include <QPair>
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
    // The record the save was for, and every column it wrote as stored when
    // the conflict was read: keeping the own version checks against these.
    struct Seen {
        QString table;
        qint64 id;
        QVector<QPair<QString, std::optional<QString>>> stored;
    };

    explicit SaveConflict(QVector<Field> fields = {}, Seen seen = Seen{QString(), 0, {}})
        : SaveConflict(QStringLiteral("Der Lieferant wurde inzwischen an anderer Stelle geändert. Deine Änderung wurde "
                                      "nicht gespeichert und bleibt stehen: „Änderungen speichern“ prüft sie erneut "
                                      "gegen die gespeicherte Fassung."),
                       std::move(fields), std::move(seen))
    {
    }
    SaveConflict(const QString& message, QVector<Field> fields, Seen seen = Seen{QString(), 0, {}})
        : AppError(message), fields_(std::move(fields)), seen_(std::move(seen))
    {
    }

    // Empty when the stored row is gone or was not read.
    const QVector<Field>& fields() const { return fields_; }
    const Seen& seen() const { return seen_; }

private:
    QVector<Field> fields_;
    Seen seen_;
};

#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>
#include <optional>

// A snapshot of one table row: values by column name, null for SQL NULL.
class Record {
public:
    Record() = default;
    Record(QStringList columns, QVector<QVariant> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}

    // Null QVariant for SQL NULL and for a column the row does not have.
    QVariant value(const QString& column) const
    {
        const int i = columns_.indexOf(column);
        return i < 0 ? QVariant() : values_.at(i);
    }
    bool is_null(const QString& column) const { return value(column).isNull(); }

    std::optional<QString> text(const QString& column) const
    {
        const QVariant v = value(column);
        if (v.isNull())
            return std::nullopt;
        return v.toString();
    }
    // Empty text for no value, for display.
    QString text_or_empty(const QString& column) const { return text(column).value_or(QString()); }

    std::optional<qint64> integer(const QString& column) const
    {
        const QVariant v = value(column);
        if (v.isNull())
            return std::nullopt;
        return v.toLongLong();
    }
    qint64 id() const { return value(QStringLiteral("id")).toLongLong(); }

    const QStringList& columns() const { return columns_; }

    QVariantMap to_map() const
    {
        QVariantMap map;
        for (int i = 0; i < columns_.size(); ++i)
            map.insert(columns_.at(i), values_.at(i));
        return map;
    }

private:
    QStringList columns_;
    QVector<QVariant> values_;
};

using SupplierRecord = Record;
using ContactRecord = Record;
using FileRecord = Record;
using UserAccount = Record;

// An optional text: no value is SQL NULL.
using OptText = std::optional<QString>;

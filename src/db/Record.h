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
    // The value at a position of columns(); for RecordColumn.
    const QVariant& value_at(int i) const { return values_.at(i); }
    // True when both name their columns with the same shared list, as the rows of one query do.
    bool shares_columns(const QStringList& columns) const { return columns_.constBegin() == columns.constBegin(); }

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

// One column read from many records: the rows of a query share their list of
// column names, so the column's position is looked up once for all of them,
// not by name for each record.
class RecordColumn {
public:
    explicit RecordColumn(QString name) : name_(std::move(name)) {}

    // As Record::value: null for SQL NULL and for a column the record lacks.
    QVariant value(const Record& record) const
    {
        const int i = index_in(record);
        return i < 0 ? QVariant() : record.value_at(i);
    }
    bool is_null(const Record& record) const
    {
        const int i = index_in(record);
        return i < 0 || record.value_at(i).isNull();
    }
    // As Record::text and Record::text_or_empty.
    std::optional<QString> text(const Record& record) const
    {
        const int i = index_in(record);
        if (i < 0 || record.value_at(i).isNull())
            return std::nullopt;
        return record.value_at(i).toString();
    }
    QString text_or_empty(const Record& record) const { return text(record).value_or(QString()); }

private:
    int index_in(const Record& record) const
    {
        // The kept list holds its data alive, so an equal address is the same list.
        if (!record.shares_columns(columns_)) {
            columns_ = record.columns();
            index_ = columns_.indexOf(name_);
        }
        return index_;
    }

    QString name_;
    mutable QStringList columns_;
    mutable int index_ = -1;
};

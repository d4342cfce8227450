#pragma once

#include "services/DocumentIndex.h"

#include <QAbstractTableModel>

// The hits of a search inside the documents, one row each.
class DocumentResultsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { SupplierColumn, TypeColumn, LabelColumn, FileColumn, ValidColumn, StateColumn, SnippetColumn, ColumnCount };
    enum Role {
        FileIdRole = Qt::UserRole,
        SupplierIdRole,
        // The snippet without marks, and the hit's place in it (a QPoint: start, length).
        PlainSnippetRole,
        MarkRole,
    };

    using QAbstractTableModel::QAbstractTableModel;

    void set_hits(QVector<DocumentHit> hits);
    const QVector<DocumentHit>& hits() const { return hits_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<DocumentHit> hits_;
};

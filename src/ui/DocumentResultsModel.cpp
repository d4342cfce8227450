/*
 * Presents the hits of a document search as a flat, read-only table. set_hits replaces the whole
 * list, and the view then asks data() for the texts to display, while other roles hand out the ids
 * and the raw snippet behind a row.
 */
#include "ui/DocumentResultsModel.h"

#include "common/DocumentTypes.h"
#include "common/TextFold.h"
#include "ui/MainWindow.h"

#include <QPoint>

void DocumentResultsModel::set_hits(QVector<DocumentHit> hits)
{
    // The reset makes attached views drop their selection and old indexes, which would otherwise
    // point into the replaced list.
    beginResetModel();
    hits_ = std::move(hits);
    endResetModel();
}

int DocumentResultsModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children; without this check a tree view would find the whole list again below
    // a row.
    return parent.isValid() ? 0 : hits_.size();
}

int DocumentResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DocumentResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= hits_.size())
        return {};
    const DocumentHit& hit = hits_.at(index.row());
    // The id, snippet and mark roles ignore the column, so a click on any cell of a row leads to
    // its file.
    switch (role) {
    case FileIdRole:
        return hit.file.id();
    case SupplierIdRole:
        return hit.file.value(QStringLiteral("supplier_id"));
    case PlainSnippetRole:
        return hit.snippet;
    case MarkRole:
        // Start and length travel as x and y: a hit of 5 characters at position 12 is QPoint(12,
        // 5).
        return QPoint(hit.mark_start, hit.mark_length);
    case Qt::ToolTipRole:
        if (index.column() == SnippetColumn)
            return hit.snippet;
        return {};
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case SupplierColumn:
        return hit.supplier_name;
    case TypeColumn:
        return MainWindow::_display_typ(hit.file.text_or_empty(QStringLiteral("typ")));
    case LabelColumn:
        return hit.file.text_or_empty(QStringLiteral("label"));
    case FileColumn:
        return hit.file.text_or_empty(QStringLiteral("filename"));
    case ValidColumn:
        return MainWindow::_format_date(hit.file.text(QStringLiteral("gueltig_ab")));
    case StateColumn:
        return hit.current ? QStringLiteral("Aktuell") : QStringLiteral("Historie");
    case SnippetColumn:
        return Snippet{hit.snippet, hit.mark_start, hit.mark_length}.marked();
    default:
        return {};
    }
}

QVariant DocumentResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // In the order of the Column enum: a new column needs its title at the same place.
    static const char* const titles[] = {"Lieferant", "Typ", "Label", "Datei", "Gültig ab", "Stand", "Fundstelle"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(titles[section]);
}

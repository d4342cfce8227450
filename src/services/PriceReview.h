#pragma once

#include "db/Record.h"

#include <QDate>
#include <QString>
#include <QVector>
#include <optional>

class SupplierService;

// One line of the price-list review.
struct ReviewEntry {
    qint64 supplier_id = 0;
    QString supplier_name;
    // The current price list that is due; no value when the supplier has
    // no current purchase price list at all.
    std::optional<FileRecord> file;
    // "yyyy-MM-dd" (as stored) of the file's validity, or its upload day when it has none.
    QString effective_date;
    // The median price change against the list current before it, in percent;
    // no value where there is none or it cannot be read (filled on request).
    std::optional<double> median_change;
};

// Which current price lists are due for a look: those whose validity date lies
// more than some months back, and the suppliers without a current purchase price list.
namespace PriceReview {

constexpr int default_months = 12;

// Current = per supplier, type and label, as the current-files table shows it.
// Due entries come oldest first, then the suppliers without purchase price list in the given order.
QVector<ReviewEntry> due(const QVector<SupplierRecord>& suppliers, const QVector<FileRecord>& files,
                         const QDate& today, int months);
// The same for the whole register, read in one query per table.
QVector<ReviewEntry> due(SupplierService& service, const QDate& today, int months);

} // namespace PriceReview

/*
 * Finds price lists whose date lies before a cutoff, and suppliers with no current purchase list.
 * Files are grouped by supplier, reduced to the current ones by SupplierService, then checked
 * against the cutoff. Late lists and missing ones are gathered apart, because only the late ones
 * have a file and a date to sort by.
 */
#include "services/PriceReview.h"

#include "common/DateFormat.h"
#include "services/SupplierService.h"

#include <QHash>
#include <algorithm>

namespace PriceReview {

namespace {

const QString einkauf = QStringLiteral("preisliste_einkauf");
const QString verkauf = QStringLiteral("preisliste_verkauf");

// The upload stamp is cut to its first ten characters, so "2024-03-05 14:20" becomes "2024-03-05"
// and compares as text with the cutoff.
QString effective_date_of(const FileRecord& file)
{
    if (const std::optional<QString> valid = file.text(QStringLiteral("gueltig_ab")))
        return *valid;
    return file.text_or_empty(QStringLiteral("hochgeladen_am")).left(10);
}

} // namespace

QVector<ReviewEntry> due(const QVector<SupplierRecord>& suppliers, const QVector<FileRecord>& files,
                         const QDate& today, int months)
{
    // Stored dates are compared as text, like everywhere else in the register.
    const QString cutoff = iso_date(today.addMonths(-months));

    QHash<qint64, QVector<FileRecord>> by_supplier;
    // Records without a supplier id land under key 0.
    for (const FileRecord& file : files)
        by_supplier[file.integer(QStringLiteral("supplier_id")).value_or(0)].append(file);

    QVector<ReviewEntry> overdue;
    QVector<ReviewEntry> missing;
    for (const SupplierRecord& supplier : suppliers) {
        const qint64 id = supplier.id();
        const QString name = supplier.text_or_empty(QStringLiteral("name"));
        bool has_purchase_list = false;
        for (const FileRecord& current : SupplierService::current_files_by_label(by_supplier.value(id))) {
            const QString typ = current.text_or_empty(QStringLiteral("typ"));
            if (typ != einkauf && typ != verkauf)
                continue;
            // Set before the date check: an outdated purchase list still counts as present.
            if (typ == einkauf)
                has_purchase_list = true;
            const QString date = effective_date_of(current);
            // Strictly earlier: with today 2025-03-15 and 12 months, 2024-03-14 is due and
            // 2024-03-15 is not. An empty date sorts before the cutoff, so it is due too.
            if (date < cutoff)
                overdue.append(ReviewEntry{id, name, current, date, std::nullopt});
        }
        if (!has_purchase_list)
            missing.append(ReviewEntry{id, name, std::nullopt, QString(), std::nullopt});
    }

    // The last comparison dereferences file, which every entry in overdue has and no entry in
    // missing has.
    std::stable_sort(overdue.begin(), overdue.end(), [](const ReviewEntry& a, const ReviewEntry& b) {
        if (a.effective_date != b.effective_date)
            return a.effective_date < b.effective_date;
        const int by_name = a.supplier_name.compare(b.supplier_name, Qt::CaseInsensitive);
        if (by_name != 0)
            return by_name < 0;
        // Purchase before sales: the type names sort that way.
        return a.file->text_or_empty(QStringLiteral("typ")) < b.file->text_or_empty(QStringLiteral("typ"));
    });
    return overdue + missing;
}

QVector<ReviewEntry> due(SupplierService& service, const QDate& today, int months)
{
    return due(service.list_suppliers(), service.store().list_all_files(), today, months);
}

} // namespace PriceReview

#pragma once

// What changed between a price list and the one of the same supplier, type
// and label that was current before it: new and dropped articles, each
// article's old and new price and the change in percent, with the median
// and the average weighted by the old prices (so a few cheap articles with
// large steps do not outweigh the bulk of the money).
#include "db/Record.h"
#include "services/PriceList.h"
#include "services/PriceReview.h"

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class SupplierService;

struct PriceChange {
    enum class Status { Changed, Same, New, Dropped, Unreadable };
    QString article;
    QString name;
    std::optional<double> old_price;
    std::optional<double> new_price;
    std::optional<double> percent;
    Status status = Status::Same;
};

struct PriceComparison {
    QVector<PriceChange> rows;
    std::optional<double> median;   // of the changes in percent
    std::optional<double> weighted; // sum of differences over sum of old prices, in percent
    int compared = 0;               // articles with both prices readable
    int changed = 0;
    int added = 0;
    int dropped = 0;
    int unreadable = 0;

    // New or dropped articles or changed prices.
    bool has_changes() const { return changed > 0 || added > 0 || dropped > 0; }
};

// One stored price list, read.
struct PriceSource {
    FileRecord file;
    bool table = false;        // CSV, XLSX or ODS; else the PDF's text was read
    QVector<QStringList> rows; // the table's rows
    PriceColumnGuess guess;    // its columns as the headers say
    PriceList list;            // read with the columns chosen
};

namespace PriceChanges {

// Price lists are the files of these types.
bool is_price_list(const FileRecord& file);
// The file of the same type and label that was current before `file`:
// validity (or upload) date, upload time and id, as current files are chosen.
std::optional<FileRecord> predecessor(const QVector<FileRecord>& supplier_files, const FileRecord& file);

PriceComparison compare(const PriceList& before, const PriceList& after);

// Reads a stored document (archive or server) into its rows, or its text for
// a PDF, and guesses the columns. Runs on a worker thread.
PriceSource load(SupplierService& service, const FileRecord& file);
// The list of a loaded source with these columns (for tables).
void apply_columns(PriceSource& source, const PriceColumns& columns);

// "+3,2 %", "-0,5 %", "0,0 %".
QString percent_text(double percent);
// "1.234,56" (as many decimals as the price has, two at least, four at most).
QString price_text(double price);
QString status_text(PriceChange::Status status);

// For the review: each entry's median change against its predecessor, where
// both lists can be read (`columns` gives a remembered answer, if any).
using ColumnsLookup = std::function<std::optional<PriceColumns>(const FileRecord&)>;
QVector<std::optional<double>> review_medians(SupplierService& service, const QVector<ReviewEntry>& entries,
                                              const ColumnsLookup& columns);

} // namespace PriceChanges

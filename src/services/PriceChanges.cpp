/*
 * Compares a supplier's price list with the one that was current before it and formats the result
 * in German. A stored file is turned into a PriceSource, whose list holds one item per article.
 * Two such lists are matched by upper-cased article, which gives a row per article plus the
 * counts, the median and the weighted change. For a review, the steps run in order for each entry:
 * find the predecessor, load both files, settle the columns of tables, compare. What cannot be
 * read leaves its value empty instead of failing the run.
 */
#include "services/PriceChanges.h"

#include "services/SupplierService.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace PriceChanges {

namespace {

// An empty validity date counts like a missing one. The result is compared as text, so dates order
// correctly only if the year is written first.
QString effective(const FileRecord& file)
{
    const std::optional<QString> valid = file.text(QStringLiteral("gueltig_ab"));
    return valid && !valid->isEmpty() ? *valid : file.text_or_empty(QStringLiteral("hochgeladen_am"));
}

// Current files come first: later validity, later upload, higher id.
bool newer(const FileRecord& a, const FileRecord& b)
{
    const QString ea = effective(a), eb = effective(b);
    if (ea != eb)
        return ea > eb;
    const QString ua = a.text_or_empty(QStringLiteral("hochgeladen_am")),
                  ub = b.text_or_empty(QStringLiteral("hochgeladen_am"));
    if (ua != ub)
        return ua > ub;
    // The id settles full ties, so two different files always have an order, while a file is never
    // newer than itself.
    return a.id() > b.id();
}

// Takes its own copy because sorting reorders it. The input must not be empty. {10, -2, 4} gives
// 4, and {2, 5} gives (2 + 5) / 2 = 3.5.
double median_of(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

bool is_price_list(const FileRecord& file)
{
    const QString typ = file.text_or_empty(QStringLiteral("typ"));
    return typ == QLatin1String("preisliste_einkauf") || typ == QLatin1String("preisliste_verkauf");
}

std::optional<FileRecord> predecessor(const QVector<FileRecord>& supplier_files, const FileRecord& file)
{
    const QString typ = file.text_or_empty(QStringLiteral("typ"));
    const QString label = file.text_or_empty(QStringLiteral("label"));
    std::optional<FileRecord> best;
    // One pass keeps the newest of the files older than `file`. With lists valid from 2023, 2024
    // and 2025, the one from 2025 gets 2024, and the one from 2024 gets 2023, since newer files
    // are passed over.
    for (const FileRecord& other : supplier_files) {
        if (other.id() == file.id() || other.text_or_empty(QStringLiteral("typ")) != typ ||
            other.text_or_empty(QStringLiteral("label")) != label || label.isEmpty())
            continue;
        if (newer(file, other) && (!best || newer(other, *best)))
            best = other;
    }
    return best;
}

PriceComparison compare(const PriceList& before, const PriceList& after)
{
    PriceComparison result;
    QHash<QString, int> old_index;
    old_index.reserve(before.items.size());
    result.rows.reserve(after.items.size() + before.items.size() / 8);
    // A repeated article would overwrite the earlier index here; the lists built by PriceLists
    // hold each upper-cased article once.
    for (int i = 0; i < before.items.size(); ++i)
        old_index.insert(before.items.at(i).article.toUpper(), i);
    QVector<bool> matched(before.items.size(), false);
    QVector<double> percents;
    double old_sum = 0;
    double diff_sum = 0;
    for (const PriceItem& item : after.items) {
        PriceChange row;
        row.article = item.article;
        row.name = item.name;
        row.new_price = item.price;
        const auto it = old_index.constFind(item.article.toUpper());
        if (it == old_index.constEnd()) {
            // An article that is new but has no price counts as unreadable, not as added, so it
            // does not make has_changes() true.
            row.status = item.price ? PriceChange::Status::New : PriceChange::Status::Unreadable;
            if (row.status == PriceChange::Status::New)
                ++result.added;
            else
                ++result.unreadable;
            result.rows << row;
            continue;
        }
        // Marked before the prices are looked at, or an article with an unreadable price would be
        // listed a second time as dropped.
        matched[*it] = true;
        const PriceItem& old = before.items.at(*it);
        row.old_price = old.price;
        if (row.name.isEmpty())
            row.name = old.name;
        if (!old.price || !item.price) {
            row.status = PriceChange::Status::Unreadable;
            ++result.unreadable;
        } else {
            ++result.compared;
            const double diff = *item.price - *old.price;
            // Dividing by the price unit leaves rounding noise, so tiny differences count as
            // equal. The limit grows with the price: 1e-9 up to an old price of 1, 2e-7 at 200.
            const bool same = std::fabs(diff) < 1e-9 * std::max(1.0, std::fabs(*old.price));
            row.status = same ? PriceChange::Status::Same : PriceChange::Status::Changed;
            if (!same)
                ++result.changed;
            // A percentage needs a positive base. A step from 0 to 5 is still Changed, but has no
            // percent and stays out of the median and both sums.
            if (*old.price > 0) {
                row.percent = same ? 0.0 : diff / *old.price * 100;
                percents << *row.percent;
                // Both sums must cover the same rows. For 10 to 11 and 100 to 100 the median is 5
                // %, the weighted change 1 / 110, about 0.9 %.
                old_sum += *old.price;
                diff_sum += same ? 0.0 : diff;
            }
        }
        result.rows << row;
    }
    // Old articles without a match follow after all rows of the new list, in the order of the old
    // one.
    for (int i = 0; i < before.items.size(); ++i) {
        if (matched.at(i))
            continue;
        const PriceItem& old = before.items.at(i);
        PriceChange row;
        row.article = old.article;
        row.name = old.name;
        row.old_price = old.price;
        row.status = PriceChange::Status::Dropped;
        ++result.dropped;
        result.rows << row;
    }
    if (!percents.isEmpty())
        result.median = median_of(percents);
    if (old_sum > 0)
        result.weighted = diff_sum / old_sum * 100;
    return result;
}

PriceSource load(SupplierService& service, const FileRecord& file)
{
    PriceSource source;
    source.file = file;
    const QString path = service.local_document(file.text_or_empty(QStringLiteral("path")));
    const QString suffix = QFileInfo(file.text_or_empty(QStringLiteral("filename"))).suffix();
    const QString own_suffix = QFileInfo(path).suffix();
    ExtractionLimits limits;
    // Set before any reader runs, as the same limits go to the table, PDF and text readers.
    limits.allow_ocr = false;
    if (PriceLists::is_table_suffix(own_suffix) || PriceLists::is_table_suffix(suffix)) {
        source.table = true;
        TableRows rows;
        // The suffix of the local copy goes first; the stored name decides only when the copy's
        // own suffix is no table suffix.
        if (PriceLists::is_table_suffix(own_suffix)) {
            rows = read_table_rows(path, limits);
        } else {
            // A cached copy without the document's own name: read by the stored name's suffix.
            QFile copy(path);
            rows = copy.open(QIODevice::ReadOnly) ? read_table_rows(copy.read(limits.max_file_bytes), suffix, limits)
                                                  : read_table_rows(path, limits);
        }
        // The raw rows are kept so that apply_columns can build the list again without reading the
        // file.
        source.rows = rows.rows;
        source.guess = PriceLists::guess_columns(source.rows, file.text_or_empty(QStringLiteral("typ")) ==
                                                                  QLatin1String("preisliste_einkauf"));
        source.list = PriceLists::from_rows(source.rows, source.guess.columns);
        // The reader's reason replaces the one from from_rows: with no rows at all, that would
        // only say that the columns were not recognised.
        if (!rows.skipped.isEmpty())
            source.list.skipped = rows.skipped;
        return source;
    }
    // A server's cached copy may lack the stored name's suffix.
    const bool pdf = suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0 ||
                     own_suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    const ExtractedText text = pdf ? extract_pdf_text(path, limits) : extract_text(path, limits);
    source.list = PriceLists::from_text(text.text);
    source.list.skipped = text.skipped;
    // Plain text has no columns to ask about, so the default of true must not stay.
    source.guess.unsure = false;
    return source;
}

// Builds the list again from the rows load() kept. The guess stays as it was, and a list read from
// text is left alone.
void apply_columns(PriceSource& source, const PriceColumns& columns)
{
    if (!source.table)
        return;
    const QString skipped = source.list.skipped;
    source.list = PriceLists::from_rows(source.rows, columns);
    if (source.list.skipped.isEmpty())
        source.list.skipped = skipped;
}

QString percent_text(double percent)
{
    // Rounded before the sign is chosen, so -0.04 becomes "0,0 %" and not "-0,0 %". The digits are
    // printed without sign, which is then put in front.
    const double rounded = std::round(percent * 10) / 10;
    QString text = QLocale(QLocale::German).toString(std::fabs(rounded), 'f', 1) + QStringLiteral(" %");
    if (rounded > 0)
        return QLatin1Char('+') + text;
    if (rounded < 0)
        return QLatin1Char('-') + text;
    return text;
}

QString price_text(double price)
{
    QLocale german(QLocale::German);
    // Decimals are added until the scaled price is whole. 0.125 gives 12.5 at two, then 125 at
    // three: "0,125". The tolerance absorbs binary noise, as 0.07 * 100 is not exactly 7.
    int decimals = 2;
    while (decimals < 4 &&
           std::fabs(price * std::pow(10, decimals) - std::round(price * std::pow(10, decimals))) > 1e-6)
        ++decimals;
    return german.toString(price, 'f', decimals);
}

QString status_text(PriceChange::Status status)
{
    // Changed and Same give an empty text. Without a default label, compilers can warn when a new
    // Status is not handled.
    switch (status) {
    case PriceChange::Status::New:
        return QStringLiteral("neu");
    case PriceChange::Status::Dropped:
        return QStringLiteral("entfallen");
    case PriceChange::Status::Unreadable:
        return QStringLiteral("nicht lesbar");
    case PriceChange::Status::Changed:
    case PriceChange::Status::Same:
        break;
    }
    return QString();
}

QVector<std::optional<double>> review_medians(SupplierService& service, const QVector<ReviewEntry>& entries,
                                              const ColumnsLookup& columns)
{
    // Same length and order as `entries`; an entry skipped below keeps its empty value.
    QVector<std::optional<double>> medians(entries.size());
    QHash<qint64, QVector<FileRecord>> files;
    for (int i = 0; i < entries.size(); ++i) {
        const ReviewEntry& entry = entries.at(i);
        if (!entry.file || !is_price_list(*entry.file))
            continue;
        // The service is asked once per supplier, even if it returned no files, because the key is
        // tested and not the list.
        if (!files.contains(entry.supplier_id))
            files.insert(entry.supplier_id, service.all_files(entry.supplier_id));
        const std::optional<FileRecord> before = predecessor(files.value(entry.supplier_id), *entry.file);
        if (!before)
            continue;
        // A document that cannot be read gives no rows, and so no median.
        PriceSource now = load(service, *entry.file);
        PriceSource then = load(service, *before);
        for (PriceSource* source : {&now, &then}) {
            if (!source->table)
                continue;
            // An empty std::function throws when called, hence the test. Each of the two files is
            // looked up by itself, as their columns may differ.
            const std::optional<PriceColumns> chosen = columns ? columns(source->file) : std::nullopt;
            // A remembered answer wins even over a sure guess.
            if (chosen)
                apply_columns(*source, *chosen);
            else if (source->guess.unsure)
                source->list.items.clear(); // not asked here: nothing guessed
        }
        if (now.list.items.isEmpty() || then.list.items.isEmpty())
            continue;
        // The older list goes first; swapped, rises would show as falls. The median stays empty if
        // no shared article has a usable percentage.
        medians[i] = compare(then.list, now.list).median;
    }
    return medians;
}

} // namespace PriceChanges

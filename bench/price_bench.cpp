// Two price lists of 50,000 articles compared, and the reading of one such
// list against a plain split of its lines and fields in the same run:
//   lr_bench_prices [--quick] WORK_DIR
// Prints the rows of a Markdown table and a note. Writes the lists below
// WORK_DIR; the caller removes it.
#include "BenchTable.h"

#include "../tests/support/SheetSupport.h"
#include "content/TableRows.h"
#include "services/PriceChanges.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <random>

using namespace bench;

namespace {

constexpr int kArticles = 50000;

// Two decimals with a comma and no thousands separator: 893.456 becomes 893,46.
QString german(double value)
{
    return QString::number(value, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The old list and the new one: a tenth of the prices change, 500 articles
// go and 500 come, as a supplier's yearly list does.
struct Lists {
    QVector<QStringList> before;
    QVector<QStringList> after;
};

Lists make_lists()
{
    // The fixed seed gives the same prices in each run with the same standard library, so that
    // figures of two runs can be compared.
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> price(0.05, 900.0);
    std::uniform_real_distribution<double> step(-0.05, 0.15);
    const QStringList header = {QStringLiteral("Artikelnummer"), QStringLiteral("Bezeichnung"),
                                QStringLiteral("Einheit"), QStringLiteral("Preis")};
    // Both lists begin with the header row, which read_list hands to the column guess together
    // with the articles.
    Lists lists{{header}, {header}};
    for (int i = 0; i < kArticles; ++i) {
        const QString article = QStringLiteral("A-%1").arg(100000 + i);
        const QString name = QStringLiteral("Schraube DIN 933 M%1 x %2 verzinkt").arg(4 + i % 20).arg(10 + i % 90);
        const double old_price = price(random);
        // Every tenth article, 5000 in all, gets a step between -5 % and +15 %. Rounding to cents
        // can swallow a small one: 0.05 raised by 4 % is written as 0,05 again, so the number of
        // changes found may stay below 5000.
        const double new_price = i % 10 == 0 ? old_price * (1 + step(random)) : old_price;
        // Articles 1, 101, 201 and so on are missing from the old list and count as new; 2, 102,
        // 202 and so on are missing from the new one. That is 500 each way, leaving 49,500
        // articles per list. None of them is an article with a changed price, since those are
        // multiples of ten.
        if (i % 100 != 1)
            lists.before << QStringList{article, name, QStringLiteral("Stk"), german(old_price)};
        if (i % 100 != 2)
            lists.after << QStringList{article, name, QStringLiteral("Stk"), german(new_price)};
    }
    return lists;
}

// Fields are joined without quoting, which holds as long as no value contains a semicolon, a quote
// or a line break. The last row ends with a line break too; plain_split skips the empty part
// behind it.
QByteArray csv_of(const QVector<QStringList>& rows)
{
    QByteArray out;
    for (const QStringList& row : rows)
        out += row.join(QLatin1Char(';')).toUtf8() + "\r\n";
    return out;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// What reading costs at the least: the file as text, split into lines and fields.
int plain_split(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    // Four fields in 49,501 lines, header included, make 198,004 cells.
    int cells = 0;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        cells += line.split(QLatin1Char(';')).size();
    return cells;
}

PriceList read_list(const QString& path)
{
    // The whole path from file to prices: rows first, then a guess at which columns hold what,
    // then the list built from the same rows with that guess.
    const TableRows rows = read_table_rows(path);
    const PriceColumnGuess guess = PriceLists::guess_columns(rows.rows);
    return PriceLists::from_rows(rows.rows, guess.columns);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool quick = args.contains(QStringLiteral("--quick"));
    // Keeps arguments whose first character is no dash, so --quick may stand before or after
    // WORK_DIR, and an empty argument is dropped. A folder name that begins with a dash is not
    // accepted.
    const QStringList rest = QStringList(args).filter(QRegularExpression(QStringLiteral("^[^-]")));
    if (rest.size() != 1) {
        std::fprintf(stderr, "usage: lr_bench_prices [--quick] WORK_DIR\n");
        return 2;
    }
    const QDir work(rest.first());
    work.mkpath(QStringLiteral("."));
    const Lists lists = make_lists();
    const QString old_csv = work.filePath(QStringLiteral("alt.csv")),
                  new_csv = work.filePath(QStringLiteral("neu.csv"));
    const QString old_xlsx = work.filePath(QStringLiteral("alt.xlsx")),
                  new_xlsx = work.filePath(QStringLiteral("neu.xlsx"));
    write(old_csv, csv_of(lists.before));
    write(new_csv, csv_of(lists.after));
    write(old_xlsx, xlsx_of({{QStringLiteral("Preise"), xlsx_rows(lists.before)}}));
    write(new_xlsx, xlsx_of({{QStringLiteral("Preise"), xlsx_rows(lists.after)}}));

    const int runs = quick ? 3 : 15;
    int changed = 0;
    const auto compare_files = [&](const QString& a, const QString& b) {
        const PriceComparison result = PriceChanges::compare(read_list(a), read_list(b));
        // Each comparison overwrites the count; the note at the end prints that of the last XLSX
        // comparison.
        changed = result.changed;
    };
    std::vector<double> csv_compare, xlsx_compare, reading, splitting;
    for (int i = 0; i < runs; ++i) {
        csv_compare.push_back(time_ms([&] { compare_files(old_csv, new_csv); }));
        xlsx_compare.push_back(time_ms([&] { compare_files(old_xlsx, new_xlsx); }));
        // Alternately, so that both see the same machine.
        reading.push_back(time_ms([&] { read_table_rows(new_csv); }));
        splitting.push_back(time_ms([&] { plain_split(new_csv); }));
    }

    Table table;
    table.timed(QStringLiteral("Two CSV price lists of 50,000 articles read and compared"), stats_of(csv_compare), 300);
    table.timed(QStringLiteral("Two XLSX price lists of 50,000 articles read and compared"), stats_of(xlsx_compare),
                300);
    table.against(
        QStringLiteral("Rows of one CSV price list of 50,000 articles (%1 KiB)").arg(QFileInfo(new_csv).size() / 1024),
        stats_of(reading), QStringLiteral("QString::split of lines and fields"), stats_of(splitting), 2);
    QTextStream out(stdout);
    table.print(out);
    out << "\n- Price lists: 50,000 articles with four columns, a tenth of the prices changed (" << changed
        << " in the run), 500 articles dropped and 500 new. Reading and comparing is `read_table_rows`, "
           "the header's columns, the prices and the comparison, both lists, on one thread.\n";
    return 0;
}

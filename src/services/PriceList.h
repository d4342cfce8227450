#pragma once

// A supplier's price list as articles with prices, read from a table (CSV,
// XLSX, ODS) by its header or, best effort, from the text of a PDF. A price
// that cannot be read stays without value: it is listed, never guessed.
#include "content/TableRows.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Columns of a price table, counted from 0; -1: none.
struct PriceColumns {
    int header_row = -1; // the (last) header row; data starts below it
    int article = -1;
    int name = -1;
    int price = -1;
    int unit = -1;
    int per = -1;         // a column with the number of units the price is for
    double per_fixed = 1; // "Preis per 100": the same for every row

    bool usable() const { return article >= 0 && price >= 0; }
    bool operator==(const PriceColumns& o) const
    {
        return header_row == o.header_row && article == o.article && name == o.name && price == o.price &&
               unit == o.unit && per == o.per && per_fixed == o.per_fixed;
    }
};

struct PriceColumnGuess {
    PriceColumns columns;
    // No header for article or price, or several for one of them: ask.
    bool unsure = true;
    // The header texts by column (two header lines joined), for asking.
    QStringList headers;
};

struct PriceItem {
    QString article;
    QString name;
    QString unit;
    std::optional<double> price; // for one unit; none: "nicht lesbar"
    QString price_text;          // as the list wrote it
};

struct PriceList {
    QVector<PriceItem> items;
    int unreadable_lines = 0; // PDF lines with an article but no readable price
    QString skipped;          // why nothing or not everything was read
};

namespace PriceLists {

// `purchase`: the list is a purchase price list, where "EK" beats "VK" (and
// the other way round for a sales list).
PriceColumnGuess guess_columns(const QVector<QStringList>& rows, bool purchase = true);
PriceList from_rows(const QVector<QStringList>& rows, const PriceColumns& columns);
// Lines of a PDF's text: an article number first, a price last.
PriceList from_text(const QString& text);

// A price as written in a list's cell; "1.234" counts as German or English
// by the other prices of its column (`german`: none when they say nothing).
std::optional<double> read_price(const QString& cell, std::optional<bool> german = std::nullopt);

bool is_table_suffix(const QString& suffix);

} // namespace PriceLists

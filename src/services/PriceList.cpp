/*
 * Turns table rows or plain text into a list of articles with unit prices. For tables,
 * guess_columns gives each header cell a role, scores the first rows as possible headers and
 * returns the best columns with a flag for doubt. from_rows then reads the data below that header
 * with those columns or with others the caller supplies, after working out from a whole column
 * whether its numbers are German or English. from_text needs no columns and takes each line by its
 * first and last words. Both readers keep the first entry of an article, ignoring case.
 */
#include "services/PriceList.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace PriceLists {

namespace {

// What a header cell can stand for. Per is the number of units a price covers, Unit the unit
// itself.
enum class Role { None, Article, Name, Price, Unit, Per };

// Lower case, punctuation as blanks; "€" stays.
QString folded(const QString& header)
{
    // Blanks in place of punctuation make spellings meet: "Art.-Nr." becomes "art nr", which
    // role_of can test by its start.
    QString out;
    for (const QChar c : header.toLower()) {
        if (c.isLetterOrNumber() || c == QChar(0x20AC))
            out += c;
        else
            out += QLatin1Char(' ');
    }
    return out.simplified();
}

bool has_word(const QStringList& words, const char* word)
{
    return words.contains(QLatin1String(word));
}

// The role a header names; `per` gets "100" of "Preis per 100".
Role role_of(const QString& header, double* per)
{
    // The order of the tests decides headers that fit several roles: "Preiseinheit" contains both
    // "preis" and "einheit" but must be Per, and "Article description" must be Name although it
    // starts like an article number.
    const QString f = folded(header);
    if (f.isEmpty())
        return Role::None;
    const QStringList words = f.split(QLatin1Char(' '));
    if (f.contains(QLatin1String("preiseinheit")) || f == QLatin1String("pe") || f == QLatin1String("per") ||
        f.startsWith(QLatin1String("pe ")) || f == QLatin1String("preis je") || f == QLatin1String("pro"))
        return Role::Per;
    if (f.contains(QLatin1String("bezeichnung")) || f.contains(QLatin1String("beschreibung")) ||
        has_word(words, "name") || has_word(words, "description") || f.contains(QLatin1String("artikeltext")))
        return Role::Name;
    if (f.contains(QLatin1String("artikelnummer")) || f.contains(QLatin1String("bestellnummer")) ||
        f.contains(QLatin1String("artikelnr")) || f.contains(QLatin1String("bestellnr")) ||
        f.startsWith(QLatin1String("art nr")) || f.startsWith(QLatin1String("artikel nr")) ||
        f.startsWith(QLatin1String("best nr")) || f == QLatin1String("artikel") || f == QLatin1String("artnr") ||
        f == QLatin1String("item") || f == QLatin1String("sku") || f.startsWith(QLatin1String("article")))
        return Role::Article;
    // Tested before Unit, so "Preis je Einheit" is a price column.
    if (f.contains(QLatin1String("preis")) || has_word(words, "ek") || has_word(words, "vk") ||
        has_word(words, "netto") || words.contains(QString(QChar(0x20AC))) || has_word(words, "eur") ||
        has_word(words, "price") || f.startsWith(QLatin1String("ek ")) || f.startsWith(QLatin1String("vk "))) {
        static const QRegularExpression per_n(QStringLiteral("\\b(?:per|pro|je|für)\\s+([0-9]+)"));
        const QRegularExpressionMatch m = per_n.match(f);
        // `per` is written only when a number was found, so the caller must set its default first.
        // "EK netto pro 100 St." gives 100.
        if (m.hasMatch() && per) {
            const double n = m.captured(1).toDouble();
            // from_rows divides by this number, so zero is not passed on.
            if (n > 0)
                *per = n;
        }
        return Role::Price;
    }
    if (has_word(words, "einheit") || has_word(words, "ve") || has_word(words, "me") ||
        f.contains(QLatin1String("mengeneinheit")) || f.contains(QLatin1String("verpackungseinheit")) ||
        has_word(words, "unit"))
        return Role::Unit;
    return Role::None;
}

// A row whose cells are text, not numbers: it may be a header.
int text_cells(const QStringList& row)
{
    // Counts cells that are neither blank nor an amount. A row of prices scores low, a row of
    // titles high.
    int count = 0;
    for (const QString& cell : row)
        if (!cell.trimmed().isEmpty() && !parse_amount(cell))
            ++count;
    return count;
}

// One reading of a row as header, kept so that guess_columns can compare several.
struct Candidate {
    PriceColumns columns;
    QStringList headers;
    int score = 0;
    bool unsure = true;
};

// Sorts the header cells by role, tries to settle on one price column, and scores what was found.
Candidate judge(const QStringList& headers, int header_row, bool purchase)
{
    Candidate c;
    c.headers = headers;
    c.columns.header_row = header_row;
    QVector<int> articles;
    // `prices` and `pers` run in parallel: the same index gives a column and the units its header
    // names.
    QVector<int> prices;
    QVector<double> pers;
    for (int col = 0; col < headers.size(); ++col) {
        double per = 1;
        switch (role_of(headers.at(col), &per)) {
        case Role::Article:
            articles << col;
            break;
        case Role::Name:
            // For name, unit and per the first column wins. Articles and prices are all collected
            // instead, because more than one of them makes the guess unsure.
            if (c.columns.name < 0)
                c.columns.name = col;
            break;
        case Role::Price:
            prices << col;
            pers << per;
            break;
        case Role::Unit:
            if (c.columns.unit < 0)
                c.columns.unit = col;
            break;
        case Role::Per:
            if (c.columns.per < 0)
                c.columns.per = col;
            break;
        case Role::None:
            break;
        }
    }
    // Several prices: net before gross, and EK for purchase lists, VK for sales lists.
    if (prices.size() > 1) {
        // Holds positions within `prices`, not column numbers, so that `pers` can be picked with
        // the same index.
        QVector<int> preferred;
        const char* own = purchase ? "ek" : "vk";
        for (int i = 0; i < prices.size(); ++i) {
            const QStringList words = folded(headers.at(prices.at(i))).split(QLatin1Char(' '));
            if (has_word(words, own) || words.first().startsWith(QLatin1String(own)) ||
                (has_word(words, "netto") && !has_word(words, "brutto")))
                preferred << i;
        }
        // Only a single preferred column settles the choice. "EK" and "VK" in a purchase list
        // leave just "EK". With none or several preferred, all stay, the first is used and the
        // guess is unsure.
        if (preferred.size() == 1) {
            const int keep = preferred.first();
            prices = {prices.at(keep)};
            pers = {pers.at(keep)};
        }
    }
    if (!articles.isEmpty())
        c.columns.article = articles.first();
    if (!prices.isEmpty()) {
        c.columns.price = prices.first();
        c.columns.per_fixed = pers.first();
    }
    // Article and price weigh 4 each, so name and unit together (2) never outweigh either. The
    // highest score is 10.
    c.score = (articles.isEmpty() ? 0 : 4) + (prices.isEmpty() ? 0 : 4) + (c.columns.name >= 0 ? 1 : 0) +
              (c.columns.unit >= 0 ? 1 : 0);
    c.unsure = articles.size() != 1 || prices.size() != 1;
    return c;
}

// How one price writes its decimals: German "12,50" / "1.234,5", English
// "12.50" / "1,234.5"; none for "1.234", "1234" and text.
std::optional<bool> style_of(const QString& cell)
{
    const int dot = cell.lastIndexOf(QLatin1Char('.'));
    const int comma = cell.lastIndexOf(QLatin1Char(','));
    // With both signs present, the last one is the decimal sign: in "1.234,5" the comma comes
    // after the dot, so German.
    if (dot >= 0 && comma >= 0)
        return comma > dot;
    const int sep = std::max(dot, comma);
    // Covers cells without a separator and those that start with one; a dot after a letter, as in
    // "Nr.5", says nothing either.
    if (sep <= 0 || !cell.at(sep - 1).isDigit())
        return std::nullopt;
    int digits = 0;
    for (int i = sep + 1; i < cell.size() && cell.at(i).isDigit(); ++i)
        ++digits;
    // Three digits may be thousands, so "1.234" gets no vote, while "12.50" has two and votes
    // English.
    if (digits < 1 || digits > 2)
        return std::nullopt;
    return comma >= 0;
}

// Whether the prices of a column are written German or English, by the
// first few thousand; none when they do not say.
std::optional<bool> column_style(const QVector<QStringList>& rows, int from, int column)
{
    int g = 0;
    int e = 0;
    // A row shorter than the column index yields an empty cell, which casts no vote.
    for (int r = std::max(0, from); r < rows.size() && r < from + 5000; ++r) {
        if (const std::optional<bool> style = style_of(rows.at(r).value(column)))
            (*style ? g : e) += 1;
    }
    // A tie, including no votes at all, leaves the style open; read_price then gives no value for
    // "1.234".
    if (g == e)
        return std::nullopt;
    return g > e;
}

} // namespace

bool is_table_suffix(const QString& suffix)
{
    // Expects the suffix without its dot, in either case. Text files count as tables too.
    const QString s = suffix.toLower();
    return s == QLatin1String("csv") || s == QLatin1String("txt") || s == QLatin1String("xlsx") ||
           s == QLatin1String("ods") || s == QLatin1String("tsv");
}

std::optional<double> read_price(const QString& cell, std::optional<bool> german)
{
    // A value found here stands whatever the column says; `german` matters only for what is left.
    if (const std::optional<double> value = parse_amount(cell))
        return value;
    if (!german)
        return std::nullopt;
    // Only "1.234" is left open by parse_amount: the column decides.
    static const QRegularExpression thousand(
        QStringLiteral("^\\s*([-−]?)\\s*([1-9][0-9]{0,2})\\.([0-9]{3})\\s*(€|EUR)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    // "1.234" becomes 1234 in a German column and 1.234 in an English one. The first group cannot
    // start with 0, so "0.125" does not match.
    const QRegularExpressionMatch m = thousand.match(cell);
    if (!m.hasMatch())
        return std::nullopt;
    const double value = *german ? QString(m.captured(2) + m.captured(3)).toDouble()
                                 : QString(m.captured(2) + QLatin1Char('.') + m.captured(3)).toDouble();
    // The minus may be a hyphen or the true minus sign; the number was built without it.
    return m.captured(1).isEmpty() ? value : -value;
}

PriceColumnGuess guess_columns(const QVector<QStringList>& rows, bool purchase)
{
    Candidate best;
    // A header is looked for in the first 40 rows only, which leaves room for titles and addresses
    // above it.
    const int scan = std::min(rows.size(), 40);
    for (int r = 0; r < scan; ++r) {
        const QStringList& row = rows.at(r);
        // A row with fewer than two texts cannot name both an article and a price column.
        if (text_cells(row) < 2)
            continue;
        Candidate one = judge(row, r, purchase);
        // A header over two lines: the upper cell stands over the empty ones
        // to its right (merged), the lower line adds its words. The lower
        // line holds no amount and no article number, or it is data.
        const QStringList below = r + 1 < rows.size() ? rows.at(r + 1) : QStringList();
        const bool continued = text_cells(below) >= 1 &&
                               std::none_of(below.begin(), below.end(),
                                            [](const QString& cell) { return parse_amount(cell).has_value(); }) &&
                               (one.columns.article < 0 || below.value(one.columns.article).trimmed().isEmpty());
        if (continued) {
            QStringList joined;
            QString over;
            const int width = std::max(row.size(), below.size());
            // "Preis" over two columns with "EK" and "VK" below becomes "Preis EK" and "Preis VK".
            // The upper text is carried only where the lower cell has one, or an empty column
            // would turn into another price column.
            for (int col = 0; col < width; ++col) {
                const QString top = row.value(col).trimmed();
                const QString bottom = below.value(col).trimmed();
                if (!top.isEmpty())
                    over = top;
                const QString upper = top.isEmpty() && !bottom.isEmpty() ? over : top;
                joined << QString(upper + QLatin1Char(' ') + bottom).trimmed();
            }
            // The header row is the lower of the two, so that data starts below both.
            Candidate two = judge(joined, r + 1, purchase);
            // The joined reading wins ties, but may not replace a sure reading with an unsure one.
            if (two.score >= one.score && (one.unsure || !two.unsure))
                one = two;
        }
        // At equal scores the earlier row stays, unless the later one is sure and the earlier is
        // not. If no row scores above 0, the columns remain at -1.
        if (one.score > best.score || (one.score == best.score && best.unsure && !one.unsure))
            best = one;
        // 9 points take an article, a price and at least a name or unit; being sure as well,
        // further rows are not needed.
        if (!best.unsure && best.score >= 9)
            break;
    }
    PriceColumnGuess guess;
    guess.columns = best.columns;
    guess.headers = best.headers;
    guess.unsure = best.unsure || !best.columns.usable();
    return guess;
}

PriceList from_rows(const QVector<QStringList>& rows, const PriceColumns& columns)
{
    PriceList list;
    // Without these two columns no row can be read, so the list stays empty and carries the
    // reason.
    if (!columns.usable()) {
        list.skipped = QStringLiteral("Spalten für Artikel und Preis nicht erkannt");
        return list;
    }
    const int from = columns.header_row + 1;
    const std::optional<bool> german = column_style(rows, from, columns.price);
    // The style is judged apart from the prices: a "1.000" in this column must be read by its own
    // neighbours.
    const std::optional<bool> german_per = columns.per >= 0 ? column_style(rows, from, columns.per) : std::nullopt;
    QSet<QString> seen;
    seen.reserve(rows.size());
    list.items.reserve(rows.size());
    for (int r = std::max(0, from); r < rows.size(); ++r) {
        const QStringList& row = rows.at(r);
        PriceItem item;
        item.article = row.value(columns.article).simplified();
        if (item.article.isEmpty())
            continue; // blank lines, group titles
        // compare() also matches by upper case, so spellings that differ only in case must not
        // become two items.
        const QString key = item.article.toUpper();
        if (seen.contains(key))
            continue; // the first entry of an article counts
        // Noted before the price is read: a first entry with an unreadable price still blocks
        // later ones.
        seen.insert(key);
        if (columns.name >= 0)
            item.name = row.value(columns.name).simplified();
        if (columns.unit >= 0)
            item.unit = row.value(columns.unit).simplified();
        item.price_text = row.value(columns.price).simplified();
        std::optional<double> price = read_price(item.price_text, german);
        // The number from the price header is the starting point; a filled cell in the per column
        // replaces it.
        double per = columns.per_fixed > 0 ? columns.per_fixed : 1;
        if (columns.per >= 0) {
            const QString per_text = row.value(columns.per).simplified();
            static const QRegularExpression leading(QStringLiteral("^([0-9.,]+)"));
            // Takes the number at the start, so "100 St" gives 100. A cell with text but no number
            // drops the price, while an empty cell keeps the header's number.
            const QRegularExpressionMatch m = leading.match(per_text);
            const std::optional<double> n = m.hasMatch() ? read_price(m.captured(1), german_per) : std::nullopt;
            if (!per_text.isEmpty()) {
                if (n && *n > 0)
                    per = *n;
                else
                    price.reset(); // a price for an unknown number of units
            }
        }
        // 12.50 per 100 becomes 0.125 for one unit. Without a price the item is still added, so
        // that compare() can report it as unreadable.
        if (price)
            item.price = *price / per;
        list.items << item;
    }
    return list;
}

PriceList from_text(const QString& text)
{
    PriceList list;
    QSet<QString> seen;
    // An article: a first word with a digit, of letters, digits and . - / _.
    static const QRegularExpression article(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9./_-]*[0-9][A-Za-z0-9./_-]*$|^[0-9]+$"));
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.simplified();
        if (line.isEmpty())
            continue;
        QStringList words = line.split(QLatin1Char(' '));
        // Headings and page lines drop out here, as their first word has no digit; a lone article
        // number has no price to read.
        if (words.size() < 2 || !article.match(words.first()).hasMatch())
            continue;
        // The price: the last word, or the last two ("3,20 €", "EUR 3,20").
        std::optional<double> price;
        int price_words = 0;
        // The shorter tail is tried first. `n` stays below the word count, so the article is never
        // taken as part of the price.
        for (int n = 1; n <= 2 && n < words.size(); ++n) {
            const QString tail = QStringList(words.mid(words.size() - n)).join(QLatin1Char(' '));
            // The assignment is meant: the test asks whether a value is there, so a price of 0
            // also ends the search.
            if ((price = parse_amount(tail))) {
                price_words = n;
                // "EUR" before the number belongs to it, not to the name.
                break;
            }
        }
        // Counted but not noted in `seen`, so a later line with the same article and a price is
        // still taken.
        if (!price) {
            ++list.unreadable_lines;
            continue;
        }
        PriceItem item;
        item.article = words.first();
        const QString key = item.article.toUpper();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        item.price = price;
        item.price_text = QStringList(words.mid(words.size() - price_words)).join(QLatin1Char(' '));
        // The name is what lies between article and price. In "4711 Schraube M6 3,20 €" with two
        // price words, 5 - 1 - 2 leaves two: "Schraube M6".
        item.name = QStringList(words.mid(1, words.size() - 1 - price_words)).join(QLatin1Char(' '));
        list.items << item;
    }
    return list;
}

} // namespace PriceLists

// Rows of cells from CSV, XLSX and ODS. Spreadsheets repeat empty cells and
// rows freely (LibreOffice writes a million of them after the last one):
// empties are only counted and become cells and rows when something follows
// them, so a repeat costs nothing until it would really fill a row.
#include "content/TableRows.h"

#include "content/OfficeParts.h"
#include "content/TextSink.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using content::is_end;
using content::is_start;
using content::is_text;
using content::PartReader;
using content::PartStatus;

constexpr int kMaxCellChars = 32767; // Excel's own limit for one cell

QString rows_cut_reason(int rows)
{
    return QStringLiteral("Nur die ersten %1 Zeilen gelesen").arg(rows);
}

QString columns_cut_reason(int columns)
{
    return QStringLiteral("Nur die ersten %1 Spalten gelesen").arg(columns);
}

// Collects the rows of one table within the limits.
class RowBuilder {
public:
    explicit RowBuilder(const ExtractionLimits& limits) : limits_(limits) {}

    // `text` at `column` of the current row (counted from 0).
    void put(qint64 column, const QString& text)
    {
        // Once a limit has made the builder full, the row in progress is given up and later calls
        // add nothing.
        if (full_)
            return;
        // An empty cell only moves the position on. It is stored when a filled cell follows in the
        // same row, so trailing blanks cost nothing and do not lengthen the row.
        if (text.isEmpty()) {
            next_column_ = std::max(next_column_, column + 1);
            return;
        }
        // Too many columns leave a note but do not make the builder full: the rest of the table is
        // still read, with its rows cut at the right.
        if (column >= limits_.max_table_columns) {
            note(columns_cut_reason(limits_.max_table_columns));
            next_column_ = column + 1;
            return;
        }
        // A column written twice in one row keeps the later text and takes nothing more from the
        // cell budget.
        if (column < current_.size()) {
            current_[int(column)] = text;
        } else {
            // The blanks of the gap are charged too: with 2 cells present, text for column 5 takes
            // 4, three blanks and the cell itself.
            if (!take_cells(column + 1 - current_.size()))
                return;
            while (current_.size() < column)
                current_.append(QString());
            current_.append(text);
        }
        next_column_ = column + 1;
    }

    // `text` in the next `repeat` columns.
    void append(const QString& text, qint64 repeat)
    {
        const qint64 first = next_column_;
        const qint64 after = std::min<qint64>(first + std::max<qint64>(repeat, 1), std::numeric_limits<int>::max());
        if (!text.isEmpty()) {
            // Runs at most one column past the limit: that one put() notes the cut, and a repeat
            // of thousands does not have to be walked through.
            const qint64 end = std::min<qint64>(after, qint64(limits_.max_table_columns) + 1);
            if (first >= end)
                put(first, text); // beyond the columns kept: noted
            for (qint64 c = first; c < end && !full_; ++c)
                put(c, text);
        }
        // Set from the repeat and not from the loop, so the next cell gets its true column even
        // when the loop ended early or the text was empty.
        next_column_ = after;
    }

    // Where a cell without a position of its own goes; read_sheet uses it when the reference is
    // absent.
    qint64 next_column() const { return next_column_; }

    // Ends the current row, which stands for `repeat` rows.
    void end_row(qint64 repeat = 1)
    {
        repeat = std::max<qint64>(repeat, 1);
        next_column_ = 0;
        if (full_)
            return;
        // A row without a filled cell is merely counted. Such rows at the end of a table are thus
        // never stored.
        if (current_.isEmpty()) {
            pending_empty_ = std::min<qint64>(pending_empty_ + repeat, std::numeric_limits<int>::max());
            return;
        }
        const QStringList row = std::move(current_);
        // Gives the member a defined empty state again after the move; the next row starts from
        // it.
        current_ = QStringList();
        // The empty rows before it only together with the row: cut between
        // them, the table would end in empty rows.
        if (!take_rows(pending_empty_ + 1))
            return;
        // Reached only when the limit has room for the empty rows and the filled one together.
        for (; pending_empty_ > 0; --pending_empty_)
            rows_.append(QStringList());
        rows_.append(row);
        // The first row was charged cell by cell in put(); each copy pays here. A row of 4 cells
        // repeated 3 times takes 4 there and 8 here.
        for (qint64 i = 1; i < repeat; ++i) {
            if (!take_rows(1) || !take_cells(row.size()))
                return;
            rows_.append(row);
        }
    }

    // Rows before `index` that were never written (XLSX leaves them out).
    void skip_to_row(qint64 index)
    {
        // The pending rows count as present. With 3 rows stored, index 9 adds 6 pending ones, and
        // the next filled row lands at index 9. An index already passed changes nothing, so rows
        // out of order simply follow on.
        const qint64 have = rows_.size() + pending_empty_;
        if (index > have)
            pending_empty_ = std::min<qint64>(pending_empty_ + (index - have), std::numeric_limits<int>::max());
    }

    bool full() const { return full_; }
    const QString& reason() const { return reason_; }
    // Stored rows only, without the pending empty ones; keep_larger compares sheets by this.
    int size() const { return rows_.size(); }
    // Moves the rows out, so ask for size() before it; reason() stays valid.
    QVector<QStringList> take() { return std::move(rows_); }

private:
    // Keeps the first reason, so a column cut noted early is not replaced when the row limit is
    // reached later.
    void note(const QString& reason)
    {
        if (reason_.isEmpty())
            reason_ = reason;
    }

    // Only checks whether the rows would fit and reserves nothing; the caller appends them itself.
    bool take_rows(qint64 count)
    {
        if (rows_.size() + count > limits_.max_table_rows) {
            note(rows_cut_reason(limits_.max_table_rows));
            full_ = true;
            return false;
        }
        return true;
    }

    // Charges before the cells are stored. The reason names the rows finished so far, because the
    // row that went over the limit is dropped.
    bool take_cells(qint64 count)
    {
        cells_ += count;
        if (cells_ > limits_.max_table_cells) {
            note(rows_cut_reason(rows_.size()));
            full_ = true;
            return false;
        }
        return true;
    }

    // Held by reference: the limits must outlive the builder.
    const ExtractionLimits& limits_;
    QVector<QStringList> rows_;
    QStringList current_;
    // The column after the last cell put or appended, blanks included, so it may lie beyond the
    // end of current_.
    qint64 next_column_ = 0;
    // Empty rows seen since the last stored one, waiting for a filled row.
    qint64 pending_empty_ = 0;
    qint64 cells_ = 0;
    bool full_ = false;
    QString reason_;
};

// A number as a German spreadsheet shows it without a format of its own:
// decimal comma, no thousands separators, at most 15 significant digits.
QString number_text(const QString& stored)
{
    bool ok = false;
    const double value = stored.trimmed().toDouble(&ok);
    // Text that is no finite number is shown as it was stored.
    if (!ok || !std::isfinite(value))
        return stored;
    // Fifteen digits hide the rounding noise of doubles: a stored 0.30000000000000004 becomes 0.3
    // and is shown as "0,3".
    QString text = QString::number(value, 'g', 15);
    if (text.contains(QLatin1Char('e'))) {
        // From 1e15 on, 15 digits no longer hold the whole part, so the stored text is kept.
        if (std::fabs(value) >= 1e15)
            return stored;
        // Small values would show an exponent: 0.00001234 comes out as 1.234e-05, is written again
        // with 15 decimals and loses its trailing zeros, which gives "0,00001234".
        text = QString::number(value, 'f', 15);
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

QString date_text(const QDate& date)
{
    // An invalid date gives an empty cell.
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString boolean_text(bool value)
{
    return value ? QStringLiteral("WAHR") : QStringLiteral("FALSCH");
}

// --- CSV ----------------------------------------------------------------------

// Counts `sep` outside quotes in each of the first lines of `text`.
QVector<int> separator_counts(const QString& text, QChar sep, int max_lines)
{
    QVector<int> counts;
    int count = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r'))) {
            // Lines before the first one with this separator, such as a title, are left out, so
            // the first count is never 0. Later lines without it do count, as 0.
            if (count > 0 || !counts.isEmpty())
                counts.append(count);
            count = 0;
            if (counts.size() >= max_lines)
                break;
        } else if (!quoted && c == sep) {
            ++count;
        }
    }
    // The last line may have no line break; it is added only if it holds the separator.
    if (count > 0)
        counts.append(count);
    return counts;
}

// The separator most lines agree on with the first: ";" before tab before ","
// when they agree equally (a decimal comma in every line must not win).
QChar detect_separator(const QString& text)
{
    static const QChar candidates[] = {QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char(',')};
    QChar best = candidates[0];
    int best_score = 0;
    for (const QChar sep : candidates) {
        // A sample from the start is enough to decide and keeps the cost the same for large files.
        const QVector<int> counts = separator_counts(text.left(1 << 16), sep, 50);
        if (counts.isEmpty() || counts.first() == 0)
            continue;
        // The score is the number of lines with the same count as the first. For "Name;Betrag",
        // "A;1,50", "B;2,75" the semicolon scores 3; the comma scores 2, as the heading has none.
        const int score = int(std::count(counts.begin(), counts.end(), counts.first()));
        if (score > best_score) {
            best = sep;
            best_score = score;
        }
    }
    // With no candidate found this is still ";", and a file of one column is read as such.
    return best;
}

void read_csv(const QString& all, const ExtractionLimits& limits, TableRows& result)
{
    QString text = all;
    int pos = 0;
    QChar sep;
    // Excel's own hint in the first line: "sep=;".
    static const QRegularExpression hint(QStringLiteral("^sep=(.)\\r?\\n"));
    const QRegularExpressionMatch m = hint.match(text);
    if (m.hasMatch()) {
        // The hint goes before detection, and reading starts behind its line so that it does not
        // become a row.
        sep = m.captured(1).at(0);
        pos = m.capturedEnd();
    } else {
        sep = detect_separator(text);
    }
    RowBuilder rows(limits);
    QString cell;
    qint64 column = 0;
    const int n = text.size();
    const QChar* data = text.constData();
    bool quoted_cell = false;
    // Passes the cell on and resets the state for the next one. The column advances for empty
    // cells too, which keeps later cells in their place.
    auto end_cell = [&] {
        rows.put(column++, cell);
        cell.clear();
        quoted_cell = false;
    };
    while (pos < n && !rows.full()) {
        const QChar c = data[pos];
        // A quote opens a field only at its start and once per cell. Elsewhere it is plain text,
        // and text after the closing quote is added to the cell: "a"b gives ab.
        if (c == QLatin1Char('"') && cell.isEmpty() && !quoted_cell) {
            // A quoted field: up to the quote not doubled.
            quoted_cell = true;
            ++pos;
            while (pos < n) {
                if (data[pos] == QLatin1Char('"')) {
                    if (pos + 1 < n && data[pos + 1] == QLatin1Char('"')) {
                        cell.append(QLatin1Char('"'));
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                // Characters beyond the cell limit are skipped but still walked over, so the
                // closing quote is found and the columns stay in step.
                if (cell.size() < kMaxCellChars)
                    cell.append(data[pos]);
                ++pos;
            }
            // The position is already behind the closing quote, so the increment at the end of the
            // loop must be skipped.
            continue;
        }
        if (c == sep) {
            end_cell();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF is one line end; taken as two, it would put an empty row after every line.
            if (c == QLatin1Char('\r') && pos + 1 < n && data[pos + 1] == QLatin1Char('\n'))
                ++pos;
            end_cell();
            rows.end_row();
            column = 0;
        } else {
            // The run of plain characters up to the next separator, line end or quote.
            int end = pos + 1;
            // The run starts one past the current character, so the loop moves on even when that
            // character is a quote taken as text.
            while (end < n && data[end] != sep && data[end] != QLatin1Char('\n') && data[end] != QLatin1Char('\r') &&
                   data[end] != QLatin1Char('"'))
                ++end;
            const int room = kMaxCellChars - cell.size();
            if (room > 0)
                cell.append(data + pos, std::min(end - pos, room));
            pos = end;
            continue;
        }
        ++pos;
    }
    // A last line without a line break still counts. The column test covers a line that ends in a
    // separator, quoted_cell one that ends in an empty quoted field.
    if (!rows.full() && (!cell.isEmpty() || column > 0 || quoted_cell)) {
        end_cell();
        rows.end_row();
    }
    result.skipped = rows.reason();
    result.rows = rows.take();
}

// --- XLSX ---------------------------------------------------------------------

const QString kRelationshipsNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// Built-in formats 14-22 and 27-36, 50-58 (East Asian) show dates; a format
// of the file's own does when it has day, month or year codes outside quotes
// and brackets (a code of "m" and nothing else of a date is minutes).
bool is_date_format(int id, const QString& code)
{
    // 18 to 21 lie in the range but show only a time of day, so their numbers are not turned into
    // dates.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return !(id >= 18 && id <= 21);
    // A file's own formats are numbered from 164; below that the number alone has decided.
    if (id < 164 || code.isEmpty())
        return false;
    bool quoted = false;
    bool bracket = false;
    bool escaped = false;
    bool date = false;
    for (const QChar c : code) {
        // The character after a backslash is literal, so an escaped "d" does not make a date.
        if (escaped) {
            escaped = false;
            continue;
        }
        // Lower case covers both ways of writing a code. "t" and "j" are the German day and year
        // (TT.MM.JJJJ). In "[Red]0" the "d" stands in brackets and does not count.
        const char ch = c.toLower().toLatin1();
        if (ch == '\\')
            escaped = true;
        else if (ch == '"')
            quoted = !quoted;
        else if (!quoted && ch == '[')
            bracket = true;
        else if (bracket && ch == ']')
            bracket = false;
        else if (!quoted && !bracket && (ch == 'd' || ch == 'y' || ch == 't' || ch == 'j'))
            date = true;
        else if (!quoted && !bracket && ch == ';')
            break; // the first section decides
    }
    return date;
}

// Turns a day number into a date and drops the time of day: 45292.75 is 01.01.2024. A null date
// means that the number stands for no day, and read_sheet then shows the number itself.
QDate serial_date(double serial, bool date1904)
{
    // The upper bound is the day after 31.12.9999 in the 1900 system.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return {};
    const qint64 days = qint64(std::floor(serial));
    // In the 1904 system day 0 is a valid date, the 1st of January 1904, and there is no false
    // leap day to allow for.
    if (date1904)
        return QDate(1904, 1, 1).addDays(days);
    // Day 60 is the 29th of February 1900 that never was.
    if (days < 60)
        return days == 0 ? QDate() : QDate(1899, 12, 31).addDays(days);
    if (days == 60)
        return {};
    // The start is a day earlier than for the days below 60, which makes up for the false leap
    // day: 59 is the 28th of February 1900 and 61 the 1st of March.
    return QDate(1899, 12, 30).addDays(days);
}

// Filled by read_workbook and read_styles before the first sheet is read; read_sheet needs the
// styles and the date system to tell dates from numbers.
struct Workbook {
    struct Sheet {
        QString name;
        QByteArray part;
    };
    std::vector<Sheet> sheets;
    std::vector<bool> date_styles; // by style index (the cell's s)
    bool date1904 = false;
};

// A target with a leading slash counts from the root of the archive, others from the folder of the
// workbook: "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
QByteArray resolve_target(const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1).toUtf8();
    return QByteArrayLiteral("xl/") + target.toUtf8();
}

// Sheet names and parts from xl/workbook.xml and its relationships; the
// plain worksheet parts where those are missing.
PartStatus read_workbook(PartReader& reader, zip_t* za, zip_int64_t entries, Workbook& book)
{
    // The relationships are read first: the workbook names its sheets by relationship id, and this
    // table leads from the id to the part.
    QHash<QString, QString> targets;
    PartStatus status = reader.read("xl/_rels/workbook.xml.rels", [&](QXmlStreamReader& xml) {
        if (is_start(xml, QLatin1String("Relationship"))) {
            const QXmlStreamAttributes a = xml.attributes();
            targets.insert(a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Target")).toString());
        }
        return true;
    });
    // Missing is no error here, because the worksheet parts can be listed from the archive; other
    // failures end the reading.
    if (status != PartStatus::Ok && status != PartStatus::Missing)
        return status;
    std::vector<std::pair<QString, QString>> named; // name, relationship id
    status = reader.read("xl/workbook.xml", [&](QXmlStreamReader& xml) {
        if (is_start(xml, QLatin1String("sheet"))) {
            const QXmlStreamAttributes a = xml.attributes();
            // The id is looked up by namespace, so the prefix the file chose for it does not
            // matter.
            named.emplace_back(a.value(QLatin1String("name")).toString(),
                               a.value(kRelationshipsNs, QLatin1String("id")).toString());
        } else if (is_start(xml, QLatin1String("workbookPr"))) {
            const QStringRef d = xml.attributes().value(QLatin1String("date1904"));
            book.date1904 = d == QLatin1String("1") || d == QLatin1String("true");
        }
        return true;
    });
    if (status != PartStatus::Ok && status != PartStatus::Missing)
        return status;
    for (const auto& sheet : named) {
        const QByteArray part = resolve_target(targets.value(sheet.second));
        // A sheet without a known relationship or without its part is left out; the others keep
        // the order of the workbook.
        if (targets.contains(sheet.second) && reader.has(part.constData()))
            book.sheets.push_back({sheet.first, part});
    }
    // Also taken when the workbook names sheets but none of them leads to a part. The names are
    // then made from the number, such as "sheet1".
    if (book.sheets.empty()) {
        for (const auto& sheet : content::worksheet_names(za, entries))
            book.sheets.push_back({QStringLiteral("sheet%1").arg(sheet.first), sheet.second});
    }
    return PartStatus::Ok;
}

PartStatus read_styles(PartReader& reader, Workbook& book)
{
    // Codes by format number. An xf looks its code up at once, so this relies on the numFmt
    // entries standing before cellXfs in the part.
    QHash<int, QString> formats;
    bool in_cell_xfs = false;
    const PartStatus status = reader.read("xl/styles.xml", [&](QXmlStreamReader& xml) {
        if (is_start(xml, QLatin1String("numFmt"))) {
            const QXmlStreamAttributes a = xml.attributes();
            formats.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
        } else if (is_start(xml, QLatin1String("cellXfs"))) {
            // Other groups of the part, such as cellStyleXfs, hold xf elements as well. Counting
            // those would shift the index that the cells refer to.
            in_cell_xfs = true;
        } else if (is_end(xml, QLatin1String("cellXfs"))) {
            in_cell_xfs = false;
        } else if (in_cell_xfs && is_start(xml, QLatin1String("xf"))) {
            const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
            // Caps the memory a file can claim; cells with a style beyond the end are shown as
            // plain numbers.
            if (book.date_styles.size() < 65536)
                book.date_styles.push_back(is_date_format(id, formats.value(id)));
        }
        return true;
    });
    // Without a styles part there are no date styles and the sheets can still be read.
    return status == PartStatus::Missing ? PartStatus::Ok : status;
}

// "C5" -> column 2; -1 when the reference has no letters.
qint64 column_of(const QStringRef& ref)
{
    qint64 column = 0;
    int letters = 0;
    for (const QChar c : ref) {
        const ushort u = c.toUpper().unicode();
        if (u < 'A' || u > 'Z')
            break;
        // No valid reference has more than three letters. The huge column makes put() treat a
        // filled cell as one beyond the columns kept.
        if (++letters > 3)
            return std::numeric_limits<int>::max();
        // Letters are digits from 1 to 26 without a zero: "AA" is 1 * 26 + 1 = 27, which gives
        // column 26 counted from 0.
        column = column * 26 + (u - 'A' + 1);
    }
    return letters == 0 ? -1 : column - 1;
}

PartStatus read_sheet(PartReader& reader, const QByteArray& part, const Workbook& book,
                      const std::vector<QString>& shared, RowBuilder& rows)
{
    QString type;
    QString value;
    qint64 column = 0;
    int style = 0;
    bool in_value = false;
    bool in_inline = false;
    bool in_t = false;
    int in_phonetic = 0;
    return reader.read(part.constData(), [&](QXmlStreamReader& xml) {
        if (xml.tokenType() == QXmlStreamReader::Characters) {
            // One value can arrive in several pieces, so they are added up to the cell limit.
            // Inline text counts only inside a t element and outside rPh, which holds the reading
            // aid and not the text.
            if ((in_value || (in_inline && in_t && in_phonetic == 0)) && value.size() < kMaxCellChars)
                value += xml.text().left(kMaxCellChars - value.size());
            return true;
        }
        if (is_start(xml, QLatin1String("c"))) {
            const QXmlStreamAttributes a = xml.attributes();
            type = a.value(QLatin1String("t")).toString();
            style = a.value(QLatin1String("s")).toInt();
            const qint64 at = column_of(a.value(QLatin1String("r")));
            // A cell without a reference follows the one before it.
            column = at >= 0 ? at : rows.next_column();
            value.clear();
        } else if (is_start(xml, QLatin1String("v"))) {
            in_value = true;
        } else if (is_end(xml, QLatin1String("v"))) {
            in_value = false;
        } else if (is_start(xml, QLatin1String("is"))) {
            in_inline = true;
        } else if (is_end(xml, QLatin1String("is"))) {
            in_inline = false;
        } else if (is_start(xml, QLatin1String("t"))) {
            in_t = true;
        } else if (is_end(xml, QLatin1String("t"))) {
            in_t = false;
        } else if (is_start(xml, QLatin1String("rPh"))) {
            ++in_phonetic;
        } else if (is_end(xml, QLatin1String("rPh"))) {
            --in_phonetic;
        } else if (is_end(xml, QLatin1String("c"))) {
            // The cell is judged at its end tag, when its value is complete; type and style were
            // kept from the start tag.
            QString text;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const qulonglong index = value.trimmed().toULongLong(&ok);
                // An index outside the shared strings leaves the cell empty.
                if (ok && index < shared.size())
                    text = shared[index];
            } else if (type == QLatin1String("b")) {
                text = value.trimmed().isEmpty() ? QString() : boolean_text(value.trimmed() != QLatin1String("0"));
            } else if (type == QLatin1String("d")) {
                // The first ten characters are the date: "2024-03-05T00:00:00" is shown as
                // 05.03.2024.
                text = date_text(QDate::fromString(value.trimmed().left(10), Qt::ISODate));
            } else if (type == QLatin1String("str") || type == QLatin1String("inlineStr") ||
                       type == QLatin1String("e")) {
                // Results of text formulas, inline text and error values are shown as stored.
                text = value;
            } else if (!value.isEmpty()) {
                // A style index outside the table counts as no date, which also guards the access.
                const bool date =
                    style >= 0 && size_t(style) < book.date_styles.size() && book.date_styles[size_t(style)];
                bool ok = false;
                const double number = value.trimmed().toDouble(&ok);
                const QDate day = date && ok ? serial_date(number, book.date1904) : QDate();
                // A date style on a number that is no day falls back to the number, so the content
                // is not lost.
                text = day.isValid() ? date_text(day) : number_text(value);
            }
            rows.put(column, text);
        } else if (is_start(xml, QLatin1String("row"))) {
            bool ok = false;
            const qint64 r = xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
            // Row numbers start at 1 in the file and at 0 in the builder. A row without a usable
            // number follows the previous one.
            if (ok && r >= 1)
                rows.skip_to_row(r - 1);
        } else if (is_end(xml, QLatin1String("row"))) {
            rows.end_row();
        }
        // Returning false ends the part early; read_xlsx keeps what the full builder has
        // collected.
        return !rows.full();
    });
}

void report(TableRows& result, PartStatus status)
{
    // A reason set earlier stays. Ok and Full add none, since neither is a failure.
    if (!result.skipped.isEmpty())
        return;
    if (status == PartStatus::TooLarge)
        result.skipped = content::too_large_reason();
    else if (status == PartStatus::Damaged || status == PartStatus::Missing)
        result.skipped = content::damaged_reason();
}

// Keeps the sheet with the most rows; the first of equals.
void keep_larger(TableRows& result, RowBuilder& rows, const QString& name, QString& reason)
{
    // The second condition takes the first sheet even when it has no rows, so that the result
    // carries a sheet name. On a tie the earlier sheet stays.
    if (rows.size() > result.rows.size() || (result.sheet.isEmpty() && result.rows.isEmpty())) {
        result.rows = rows.take();
        result.sheet = name;
        // The reason goes with the kept sheet: a cut in a smaller sheet is not reported.
        reason = rows.reason();
    }
}

void read_xlsx(zip_t* za, zip_int64_t entries, const ExtractionLimits& limits, TableRows& result)
{
    PartReader reader(za, limits);
    Workbook book;
    // Workbook, styles and shared strings come before the sheets, because the cells only hold
    // indexes into them.
    PartStatus status = read_workbook(reader, za, entries, book);
    if (status == PartStatus::Ok)
        status = read_styles(reader, book);
    std::vector<QString> shared;
    bool cut = false;
    if (status == PartStatus::Ok)
        status = content::read_shared_strings(reader, limits.max_text_chars, shared, cut);
    // Missing is accepted: a workbook whose cells hold only numbers or inline text needs no shared
    // strings.
    if (status != PartStatus::Ok && status != PartStatus::Missing) {
        report(result, status);
        return;
    }
    if (book.sheets.empty()) {
        report(result, PartStatus::Damaged);
        return;
    }
    QString reason;
    int read = 0;
    for (const auto& sheet : book.sheets) {
        // The page limit counts sheets here. The sheets read before it still compete for the
        // result.
        if (read++ >= limits.max_pages) {
            result.skipped = QStringLiteral("Nur die ersten %1 Tabellenblätter gelesen").arg(limits.max_pages);
            break;
        }
        // A builder for each sheet, so the limits on rows, columns and cells apply to one sheet at
        // a time.
        RowBuilder rows(limits);
        status = read_sheet(reader, sheet.part, book, shared, rows);
        // One sheet that is damaged or too large discards those read before it, so a partial
        // choice is not taken for the largest sheet.
        if (status == PartStatus::TooLarge || status == PartStatus::Damaged) {
            report(result, status);
            result.rows.clear();
            result.sheet.clear();
            return;
        }
        keep_larger(result, rows, sheet.name, reason);
    }
    // By now the sheet limit may have set the reason; next comes the cut of the kept sheet, and
    // last that of the shared strings.
    if (result.skipped.isEmpty())
        result.skipped = reason;
    if (result.skipped.isEmpty() && cut)
        result.skipped = content::text_cut_reason();
}

// --- ODS ----------------------------------------------------------------------

void read_ods(zip_t* za, const ExtractionLimits& limits, TableRows& result)
{
    static const QString text_ns = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    static const QString table_ns = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    static const QString office_ns = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    PartReader reader(za, limits);
    // Null outside a table; rows and cells met there are passed over.
    std::unique_ptr<RowBuilder> rows;
    QString name;
    QString reason;
    int tables = 0;
    // Depth of nested cells: a cell may hold a table with cells of its own, and only the outermost
    // one makes a cell of the result.
    int in_cell = 0;
    int in_annotation = 0;
    int paragraphs = 0;
    bool in_paragraph = false;
    bool covered = false;
    qint64 cell_repeat = 1;
    qint64 row_repeat = 1;
    QString value_type;
    QString value;
    QString text;
    auto add = [&](const QString& piece) {
        if (text.size() < kMaxCellChars)
            text += piece.left(kMaxCellChars - text.size());
    };
    const PartStatus status = reader.read("content.xml", [&](QXmlStreamReader& xml) {
        const QXmlStreamReader::TokenType token = xml.tokenType();
        if (token == QXmlStreamReader::Characters) {
            // Text counts only inside a paragraph, which keeps out the white space between
            // elements, and not inside an annotation, the comment attached to a cell.
            if (in_cell > 0 && in_paragraph && in_annotation == 0)
                add(xml.text().toString());
            return true;
        }
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            return true;
        const bool start = token == QXmlStreamReader::StartElement;
        const QStringRef ns = xml.namespaceUri();
        const QStringRef element = xml.name();
        if (ns == office_ns && element == QLatin1String("annotation")) {
            in_annotation += start ? 1 : -1;
        } else if (ns == text_ns && in_cell > 0 && in_annotation == 0) {
            if (element == QLatin1String("p") || element == QLatin1String("h")) {
                // Paragraphs of one cell are joined with a line break; the first gets none before
                // it.
                if (start && paragraphs++ > 0)
                    add(QStringLiteral("\n"));
                in_paragraph = start;
            } else if (start && in_paragraph && element == QLatin1String("s")) {
                // This element stands for a run of blanks. Without a count it means one (toInt
                // gives 0, raised to 1), and a huge count is held to 100.
                const int count = xml.attributes().value(text_ns, QLatin1String("c")).toInt();
                add(QString(std::clamp(count, 1, 100), QLatin1Char(' ')));
            } else if (start && in_paragraph && element == QLatin1String("tab")) {
                add(QStringLiteral("\t"));
            } else if (start && in_paragraph && element == QLatin1String("line-break")) {
                add(QStringLiteral("\n"));
            }
        } else if (ns == table_ns) {
            const bool cell = element == QLatin1String("table-cell") || element == QLatin1String("covered-table-cell");
            if (cell && start) {
                if (++in_cell > 1)
                    return true; // a table inside a cell: its text is the cell's
                const QXmlStreamAttributes a = xml.attributes();
                bool ok = false;
                cell_repeat = a.value(table_ns, QLatin1String("number-columns-repeated")).toLongLong(&ok);
                if (!ok || cell_repeat < 1)
                    cell_repeat = 1;
                // A covered cell lies under a merged one. It is shown empty but still takes up its
                // columns.
                covered = element == QLatin1String("covered-table-cell");
                value_type = a.value(office_ns, QLatin1String("value-type")).toString();
                // Each value type keeps its value in an attribute of its own; the shown text is
                // collected separately from the paragraphs.
                if (value_type == QLatin1String("date"))
                    value = a.value(office_ns, QLatin1String("date-value")).toString();
                else if (value_type == QLatin1String("boolean"))
                    value = a.value(office_ns, QLatin1String("boolean-value")).toString();
                else
                    value = a.value(office_ns, QLatin1String("value")).toString();
                text.clear();
                paragraphs = 0;
            } else if (cell && !start) {
                // The depth goes down first, so end tags of nested cells are counted even though
                // they add nothing.
                if (--in_cell > 0 || !rows)
                    return true;
                // The paragraphs are the fallback; a typed value replaces them when it can be
                // read. A cell shown as "1.234,50 €" with the value 1234.5 becomes "1234,5",
                // without the format of the file.
                QString shown = text;
                if (covered) {
                    shown.clear();
                } else if (value_type == QLatin1String("float") || value_type == QLatin1String("currency") ||
                           value_type == QLatin1String("percentage")) {
                    if (!value.isEmpty())
                        shown = number_text(value);
                } else if (value_type == QLatin1String("date")) {
                    const QDate day = QDate::fromString(value.left(10), Qt::ISODate);
                    if (day.isValid())
                        shown = date_text(day);
                } else if (value_type == QLatin1String("boolean") && !value.isEmpty()) {
                    shown = boolean_text(value == QLatin1String("true"));
                }
                rows->append(shown, cell_repeat);
            } else if (in_cell > 0) {
                // Rows and tables inside a cell belong to its text. Handled further on, a nested
                // table would replace the builder of the outer one.
                return true;
            } else if (element == QLatin1String("table-row")) {
                if (!rows)
                    return true;
                if (start) {
                    bool ok = false;
                    // Kept until the end tag, because the cells of the row come in between.
                    row_repeat =
                        xml.attributes().value(table_ns, QLatin1String("number-rows-repeated")).toLongLong(&ok);
                    if (!ok || row_repeat < 1)
                        row_repeat = 1;
                } else {
                    rows->end_row(row_repeat);
                }
            } else if (element == QLatin1String("table")) {
                if (start) {
                    // Stopping here makes the reader report Full. The tables before this one have
                    // already been compared at their end tags.
                    if (tables >= limits.max_pages) {
                        result.skipped =
                            QStringLiteral("Nur die ersten %1 Tabellenblätter gelesen").arg(limits.max_pages);
                        return false;
                    }
                    ++tables;
                    rows = std::make_unique<RowBuilder>(limits);
                    name = xml.attributes().value(table_ns, QLatin1String("name")).toString();
                } else if (rows) {
                    // A full builder does not stop the reading here as it does in read_sheet: all
                    // tables lie in the same part, and a later one may have more rows.
                    keep_larger(result, *rows, name, reason);
                    rows.reset();
                }
            }
        }
        return true;
    });
    if (status == PartStatus::Full)
        return; // the sheet limit, noted already
    // Missing is an error here, unlike for the optional XLSX parts: an ODS file has its cells in
    // content.xml.
    if (status != PartStatus::Ok) {
        report(result, status);
        result.rows.clear();
        result.sheet.clear();
        return;
    }
    // A readable part without a table is reported as damaged; otherwise the reason of the kept
    // table counts.
    if (tables == 0)
        report(result, PartStatus::Damaged);
    else if (result.skipped.isEmpty())
        result.skipped = reason;
}

TableRows read_office(content::Archive& archive, zip_int64_t entries, bool xlsx, const ExtractionLimits& limits)
{
    TableRows result;
    if (xlsx)
        read_xlsx(archive.za, entries, limits, result);
    else
        read_ods(archive.za, limits, result);
    return result;
}

enum class Kind { Csv, Xlsx, Ods, Other };

// Compares without regard to case and expects the suffix without its dot.
Kind kind_of(const QString& suffix)
{
    const QString lower = suffix.toLower();
    if (lower == QLatin1String("csv") || lower == QLatin1String("txt") || lower == QLatin1String("tsv"))
        return Kind::Csv;
    if (lower == QLatin1String("xlsx"))
        return Kind::Xlsx;
    if (lower == QLatin1String("ods"))
        return Kind::Ods;
    return Kind::Other;
}

TableRows unreadable(const QString& reason)
{
    TableRows result;
    result.skipped = reason;
    return result;
}

} // namespace

// Removes currency and sign, decides which separator is the decimal one, checks the grouping and
// converts the rest. The result is empty for input that is no amount or could mean two different
// ones.
std::optional<double> parse_amount(const QString& input)
{
    // Blanks of any kind (also the no-break ones) count as one space.
    QString text = input.simplified();
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    // The currency before or after the number.
    const auto strip_currency = [](QString& t) {
        // Takes at most one currency from each end per call.
        if (t.startsWith(QChar(0x20AC)))
            t.remove(0, 1);
        else if (t.startsWith(QLatin1String("EUR"), Qt::CaseInsensitive))
            t.remove(0, 3);
        if (t.endsWith(QChar(0x20AC)))
            t.chop(1);
        else if (t.endsWith(QLatin1String("EUR"), Qt::CaseInsensitive))
            t.chop(3);
        t = t.trimmed();
    };
    strip_currency(text);
    bool negative = false;
    // Accepts the hyphen and the typographic minus (U+2212). A minus at the end counts only
    // without a sign in front, and not in ",-", which stands for whole euros.
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QChar(0x2212)) || text.startsWith(QLatin1Char('+'))) {
        negative = text.at(0) != QLatin1Char('+');
        text = text.mid(1).trimmed();
    } else if (text.endsWith(QLatin1Char('-')) && !text.endsWith(QLatin1String(",-"))) {
        negative = true; // "4,00-" as accounting programs write it
        text.chop(1);
    }
    // The currency may also stand between sign and number: "- 3,20 €", "-€3,20".
    strip_currency(text);
    // "12,-" and "12,–": whole euros.
    if (text.endsWith(QLatin1String(",-")) || text.endsWith(QStringLiteral(",–")))
        text = text.left(text.size() - 2) + QLatin1String(",00");
    // Digits first, then digits, separators and blanks only.
    if (text.isEmpty() || !text.at(0).isDigit() || text.endsWith(QLatin1Char(' ')))
        return std::nullopt;
    // isDigit also accepts digits of other scripts; this loop lets only 0 to 9 pass.
    for (const QChar c : qAsConst(text)) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '.' || u == ',' || u == ' '))
            return std::nullopt;
    }
    const int last_dot = text.lastIndexOf(QLatin1Char('.'));
    const int last_comma = text.lastIndexOf(QLatin1Char(','));
    const int dots = text.count(QLatin1Char('.'));
    const int commas = text.count(QLatin1Char(','));
    QChar decimal;
    QChar thousands;
    // With both present, the later one is the decimal separator: "1.234,56" and "1,234.56" both
    // give 1234.56. It may occur only once.
    if (dots > 0 && commas > 0) {
        decimal = last_dot > last_comma ? QLatin1Char('.') : QLatin1Char(',');
        thousands = last_dot > last_comma ? QLatin1Char(',') : QLatin1Char('.');
        if (text.count(decimal) > 1)
            return std::nullopt;
    } else if (commas == 1) {
        decimal = QLatin1Char(','); // German: "1,234" is one and a bit
    } else if (commas > 1) {
        // Several commas and no dot can only be grouping: "1,234,567".
        thousands = QLatin1Char(',');
    } else if (dots == 1) {
        // "1.234" is a thousand in German and one in English: not clear.
        const QString whole = text.left(last_dot);
        // Unclear only with exactly three digits behind the dot and one to three before it that do
        // not start with 0. "0.234", "1.23" and "1234.567" pass as decimals.
        if (text.size() - last_dot - 1 == 3 && !whole.startsWith(QLatin1Char('0')) && whole.size() <= 3 &&
            !whole.contains(QLatin1Char(' ')))
            return std::nullopt;
        decimal = QLatin1Char('.');
    } else if (dots > 1) {
        thousands = QLatin1Char('.');
    }
    QString whole = decimal.isNull() ? text : text.left(text.lastIndexOf(decimal));
    const QString fraction = decimal.isNull() ? QString() : text.mid(text.lastIndexOf(decimal) + 1);
    // A decimal separator needs digits behind it, so "12," is refused.
    if (fraction.contains(QLatin1Char(' ')) || (!decimal.isNull() && fraction.isEmpty()))
        return std::nullopt;
    // Thousands in groups of three, by the separator or by blanks.
    const QChar group = !thousands.isNull() ? thousands : QLatin1Char(' ');
    // Blanks and a thousands separator in one number are refused, as in "1 234.567,00".
    if (!thousands.isNull() && whole.contains(QLatin1Char(' ')))
        return std::nullopt;
    if (whole.contains(group)) {
        // The first group has one to three digits, the others exactly three: "1.234.567,89" gives
        // 1234567 and 89, while "12.34.567" is refused.
        const QStringList parts = whole.split(group);
        if (parts.first().isEmpty() || parts.first().size() > 3)
            return std::nullopt;
        for (int i = 1; i < parts.size(); ++i)
            if (parts.at(i).size() != 3)
                return std::nullopt;
        whole = parts.join(QString());
    }
    if (whole.isEmpty() || whole.contains(QLatin1Char(' ')) || whole.contains(QLatin1Char('.')) ||
        whole.contains(QLatin1Char(',')) || fraction.contains(QLatin1Char('.')) || fraction.contains(QLatin1Char(',')))
        return std::nullopt;
    bool ok = false;
    const double value = (fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

// For contents already in memory. The format is checked first, so an unknown suffix is reported as
// such even for an empty or oversized file.
TableRows read_table_rows(const QByteArray& bytes, const QString& suffix, const ExtractionLimits& limits)
{
    const Kind kind = kind_of(suffix);
    if (kind == Kind::Other)
        return unreadable(QStringLiteral("Format wird nicht gelesen"));
    if (bytes.isEmpty())
        return unreadable(QStringLiteral("Leere Datei"));
    if (bytes.size() > limits.max_file_bytes)
        return unreadable(QStringLiteral("Datei zu groß"));
    if (kind == Kind::Csv) {
        TableRows result;
        read_csv(decode_text(bytes), limits, result);
        return result;
    }
    content::Archive archive;
    zip_int64_t entries = 0;
    QString reason;
    if (!content::open_archive(bytes, limits, archive, entries, reason))
        return unreadable(reason);
    return read_office(archive, entries, kind == Kind::Xlsx, limits);
}

TableRows read_table_rows(const QString& path, const ExtractionLimits& limits)
{
    const Kind kind = kind_of(QFileInfo(path).suffix());
    // Decided by the suffix alone, before the file is opened.
    if (kind == Kind::Other)
        return unreadable(QStringLiteral("Format wird nicht gelesen"));
    if (kind == Kind::Csv) {
        QFile file(path);
        // open_for_reading gives its reason in an ExtractedText; only that reason is carried over.
        ExtractedText checked;
        if (!content::open_for_reading(file, limits, checked))
            return unreadable(checked.skipped);
        TableRows result;
        // The read is bounded by the size limit as well, so a file that grows after the check does
        // not bring in more.
        read_csv(decode_text(file.read(limits.max_file_bytes)), limits, result);
        return result;
    }
    content::Archive archive;
    zip_int64_t entries = 0;
    QString reason;
    if (!content::open_archive(path, limits, archive, entries, reason))
        return unreadable(reason);
    return read_office(archive, entries, kind == Kind::Xlsx, limits);
}

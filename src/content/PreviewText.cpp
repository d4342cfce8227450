// The text helpers of the preview: only QtCore, so the fuzz harness builds them alone.
#include "content/DocumentPreview.h"

#include <QLocale>

namespace DocumentPreview {

namespace {

// Counts the candidates outside quotes in the first line alone. For "a;b,c;d" that is two
// semicolons to one comma, so ";" wins; on a tie, or with no candidate at all, the earlier one in
// the list stays.
QChar csv_separator(const QString& text)
{
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {QLatin1Char(';'), QLatin1Char(','), QLatin1Char('\t')};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                if (c == candidates[i])
                    ++counts[i];
    }
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

} // namespace

QByteArray without_partial_utf8(const QByteArray& bytes)
{
    // Walk back over continuation bytes to the lead byte of the last sequence.
    int start = bytes.size();
    int continuation = 0;
    // A valid sequence has at most three continuation bytes, so the walk can stop after four.
    while (start > 0 && continuation < 4 && (uchar(bytes.at(start - 1)) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0)
        return bytes;
    const uchar lead = uchar(bytes.at(start - 1));
    int length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    else
        return bytes; // ASCII or not UTF-8 at all: nothing to cut
    // Cuts before the lead byte when its sequence is incomplete: E2 82 announces three bytes and
    // has two, so both go. Wrong bytes further forward are left as they are.
    if (continuation + 1 < length)
        return bytes.left(start - 1);
    return bytes;
}

QVector<QStringList> parse_csv(const QString& text, int max_rows, bool* cut)
{
    if (cut)
        *cut = false;
    QVector<QStringList> rows;
    if (text.isEmpty())
        return rows;
    const QChar separator = csv_separator(text);
    QStringList row;
    QString field;
    bool quoted = false;
    bool at_field_start = true;
    bool row_has_content = false;
    // Pushes the last field, which no separator follows, then drops the cells beyond
    // max_table_columns.
    const auto end_row = [&] {
        row << field;
        field.clear();
        if (row.size() > max_table_columns)
            row.erase(row.begin() + max_table_columns, row.end());
        rows << row;
        row.clear();
        row_has_content = false;
    };
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Separators and line breaks inside quotes land here as text, so one row may span
                // several lines.
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && at_field_start) {
            // Only a quote at the start of a field quotes it; elsewhere it is text.
            quoted = true;
            at_field_start = false;
            row_has_content = true;
        } else if (c == separator) {
            row << field;
            field.clear();
            at_field_start = true;
            row_has_content = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            // Tested when a further row ends, not when the limit is reached: a text with exactly
            // max_rows rows is not reported as cut.
            if (rows.size() >= max_rows) {
                if (cut)
                    *cut = true;
                return rows;
            }
            end_row();
            at_field_start = true;
        } else {
            field += c;
            at_field_start = false;
            row_has_content = true;
        }
    }
    // The last line may lack a line break. row_has_content keeps a line that holds nothing but an
    // empty quoted field, while a text ending in a line break gets no extra row.
    if (row_has_content || !field.isEmpty()) {
        if (rows.size() >= max_rows) {
            if (cut)
                *cut = true;
            return rows;
        }
        end_row();
    }
    return rows;
}

// Sizes below 1024 are shown as whole bytes; above that, each division by 1024 moves one unit up:
// 1536 becomes "1,5 KB" with the German comma.
QString format_size(qint64 bytes)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    if (bytes < 1024)
        return QStringLiteral("%1 Bytes").arg(bytes);
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at the last unit, so larger values grow as a number of TB instead of running past the
    // table.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return german.toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace DocumentPreview

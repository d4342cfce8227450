/*
 * Turns rows of cells into the bytes of a CSV file. document() passes each cell through field(),
 * which calls guard_formula() before it decides on quotes, so an added apostrophe ends up inside
 * them.
 */
#include "common/Csv.h"

namespace Csv {

QString guard_formula(const QString& cell)
{
    if (cell.isEmpty())
        return cell;
    const QChar first = cell.at(0);
    // Only the first character counts, so a negative number is caught as well: -5 is written as
    // '-5.
    if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
        first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
        return QLatin1Char('\'') + cell;
    return cell;
}

QString field(const QString& cell)
{
    const QString guarded = guard_formula(cell);
    const bool needs_quotes = guarded.contains(QLatin1Char(';')) || guarded.contains(QLatin1Char('"')) ||
                              guarded.contains(QLatin1Char('\r')) || guarded.contains(QLatin1Char('\n'));
    if (!needs_quotes)
        return guarded;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    QString quoted = guarded;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray document(const QVector<QStringList>& rows)
{
    QByteArray out("\xEF\xBB\xBF");
    for (const QStringList& row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString& cell : row)
            fields << field(cell);
        out += fields.join(QLatin1Char(';')).toUtf8();
        out += "\r\n";
    }
    return out;
}

} // namespace Csv

/*
 * Reads calendar dates from text and writes them in ISO or German form. parse_date() and
 * format_date() both try parse_stored() first; a form it does not recognise goes on to the regular
 * expressions, parse_iso() and then parse_loose(). A time of day is checked but not returned, and
 * a UTC offset never shifts the date.
 */
#include "common/DateFormat.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

namespace {

// ISO 8601 calendar date, optionally followed by a time with or without
// seconds, a fraction and a UTC offset.
const QRegularExpression& iso_pattern()
{
    // Groups 1 to 3 hold the date and 4 to 6 the time; the fraction and the offset are matched but
    // not captured.
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})"
        "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?(?:Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    return re;
}

const QRegularExpression& loose_pattern()
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    return re;
}

std::optional<QDate> parse_iso(const QString& text)
{
    const QRegularExpressionMatch m = iso_pattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    // Group 4 is empty when the text has no time, and missing seconds count as 0. A time out of
    // range rejects the whole text: 2024-05-01T24:00 gives no date.
    if (m.capturedLength(4) > 0) {
        const int second = m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0;
        if (!QTime::isValid(m.captured(4).toInt(), m.captured(5).toInt(), second))
            return std::nullopt;
    }
    return date;
}

std::optional<QDate> parse_loose(const QString& text)
{
    const QRegularExpressionMatch m = loose_pattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Gives -1 at the first character that is not an ASCII digit. The caller makes sure that the text
// reaches to from + count.
int digits(const QString& text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The two stored forms, "yyyy-MM-dd" and "yyyy-MM-dd HH:MM:SS", read without
// regular expressions: a history of thousands of entries reads them all.
// Gives no answer for any other form, which then takes the general path.
std::optional<std::optional<QDate>> parse_stored(const QString& text)
{
    // The length is checked first because everything below reads fixed positions.
    if (text.size() != 10 && text.size() != 19)
        return std::nullopt;
    if (text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return std::nullopt;
    if (text.size() == 19) {
        if (text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
            return std::nullopt;
        const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
        if (hour < 0 || minute < 0 || second < 0)
            return std::nullopt;
        // The outer optional tells whether the form was recognised, the inner one whether the date
        // is valid. An impossible time or day, such as 2024-02-30, therefore ends with an empty
        // inner value and is not tried again by the regular expressions.
        if (!QTime::isValid(hour, minute, second))
            return std::optional<QDate>();
    }
    const QDate date(year, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::optional<QDate>();
}

} // namespace

std::optional<QDate> parse_date(const QString& text)
{
    if (const auto stored = parse_stored(text))
        return *stored;
    // parse_loose() is what accepts one-digit months and days, such as 2024-5-1.
    std::optional<QDate> date = parse_iso(text);
    return date ? date : parse_loose(text);
}

QString iso_date(const QDate& date)
{
    return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
}

QString format_date(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return QString();
    if (const auto stored = parse_stored(*value)) {
        if (!*stored)
            return *value;
        // The digits are already validated, so they are only put in a new order: 2024-05-01
        // 12:30:00 becomes 01.05.2024.
        const QChar* t = value->constData();
        const QChar out[10] = {t[8], t[9], QLatin1Char('.'), t[5], t[6], QLatin1Char('.'), t[0], t[1], t[2], t[3]};
        return QString(out, 10);
    }
    const std::optional<QDate> date = parse_date(*value);
    if (!date)
        return *value;
    return QLocale::c().toString(*date, QStringLiteral("dd.MM.yyyy"));
}

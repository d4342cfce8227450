#include "common/DateFormat.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace {

// ISO 8601 calendar date, optionally followed by a time with or without
// seconds, a fraction and a UTC offset.
const QRegularExpression& iso_pattern()
{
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

} // namespace

std::optional<QDate> parse_date(const QString& text)
{
    std::optional<QDate> date = parse_iso(text);
    return date ? date : parse_loose(text);
}

QString format_date(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return QString();
    const std::optional<QDate> date = parse_date(*value);
    if (!date)
        return *value;
    return date->toString(QStringLiteral("dd.MM.yyyy"));
}

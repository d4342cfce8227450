#pragma once

#include <QDate>
#include <QString>
#include <optional>

// The calendar date of an ISO 8601 date or date-time text, or of "yyyy-M-d".
std::optional<QDate> parse_date(const QString& text);

// The date as stored and compared: "yyyy-MM-dd" in ASCII digits, whatever the
// system locale (Qt 5 formats dates with the system locale's digits).
QString iso_date(const QDate& date);

// Stored date or date-time text as "dd.MM.yyyy"; text that is no date comes back unchanged.
QString format_date(const std::optional<QString>& value);

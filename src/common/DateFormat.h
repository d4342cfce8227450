#pragma once

#include <QDate>
#include <QString>
#include <optional>

// The calendar date of an ISO 8601 date or date-time text, or of "yyyy-M-d".
std::optional<QDate> parse_date(const QString& text);

// Stored date or date-time text as "dd.MM.yyyy"; text that is no date comes back unchanged.
QString format_date(const std::optional<QString>& value);

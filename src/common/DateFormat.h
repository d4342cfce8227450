#pragma once

#include <QString>
#include <optional>

// Stored date or date-time text as "dd.MM.yyyy"; text that is no date comes back unchanged.
QString format_date(const std::optional<QString>& value);

#pragma once

#include <Qt>

// The first cell of a row of "Aktuelle Dateien" holds its record's id and
// stored path: the row's buttons, made only for the rows in view, and the
// other views read them there.
namespace current_rows {
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
} // namespace current_rows

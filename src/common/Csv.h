#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// CSV as German spreadsheet programs read it: UTF-8 with byte-order mark,
// ";" between fields, CRLF after every row, quotes as in RFC 4180.
namespace Csv {

// A cell that a spreadsheet would take for a formula gets a leading apostrophe.
QString guard_formula(const QString& cell);
// The cell as written into a row: guarded, and quoted where it needs quotes.
QString field(const QString& cell);
// The whole file: byte-order mark, then every row ending in CRLF.
QByteArray document(const QVector<QStringList>& rows);

} // namespace Csv

#pragma once

#include "db/Record.h"

#include <QString>
#include <QStringList>
#include <QVector>

class SupplierService;

// The supplier list with all fields, and its contact persons, as two CSV files
// for spreadsheet programs (see common/Csv.h).
namespace SupplierExport {

struct Paths {
    QString suppliers;
    QString contacts;
};

// The chosen name with ".csv" where it has another ending, and the contacts
// file beside it: "Liste.csv" gives "Liste-Kontakte.csv".
Paths paths_for(const QString& chosen);

QVector<QStringList> supplier_rows(const QVector<SupplierRecord>& suppliers);
// Contacts in the order of the suppliers, each row led by its supplier's name and number.
QVector<QStringList> contact_rows(const QVector<SupplierRecord>& suppliers, const QVector<ContactRecord>& contacts);

// Writes both files, each replaced whole or not at all; returns the paths written.
// Fails with AppError, or PermissionDenied where the system refuses access.
Paths write(SupplierService& service, const QString& chosen);

} // namespace SupplierExport

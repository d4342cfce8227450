/*
 * Exports suppliers and contacts as two CSV files. write derives both paths from the chosen name,
 * fetches the records from the service and lets supplier_rows and contact_rows turn them into a
 * heading row and text cells. prepared then writes each result to a pending file, and only after
 * both succeeded are they committed. Errors of either file end in fail, which picks the exception
 * type.
 */
#include "services/SupplierExport.h"

#include "common/AppError.h"
#include "common/Csv.h"
#include "common/PermissionDenied.h"
#include "services/SupplierService.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <memory>

namespace SupplierExport {

namespace {

// Pairs a record's column with its heading; the order of the arrays below is the order of the
// columns in the file.
struct Column {
    const char* name;
    const char* header;
};

// Known columns get German headers; columns added later keep their names.
const Column supplier_columns[] = {
    {"id", "ID"},
    {"name", "Name"},
    {"nummer", "Kundennummer"},
    {"adresse", "Adresse"},
    {"stadt", "Stadt"},
    {"land", "Land"},
    {"steuernr", "Steuernummer"},
    {"website", "Website"},
    {"notizen", "Notizen"},
    {"zahlungskonditionen", "Zahlungskonditionen"},
    {"lieferung", "Lieferung"},
    {"created_at", "Angelegt am"},
};

// Contacts get exactly these columns. Unlike with suppliers, a column added to the records later
// appears only once it is entered here.
const Column contact_columns[] = {
    {"name", "Name"}, {"telefon", "Telefon"}, {"email", "E-Mail"}, {"rolle", "Rolle"}, {"notizen", "Notizen"},
};

// NULL becomes an empty cell rather than no cell, so that the values after it stay under their
// headings.
QString cell(const Record& record, const QString& column)
{
    const QVariant value = record.value(column);
    return value.isNull() ? QString() : value.toString();
}

// Always throws, so callers need no return after it. A refused access gets its own type, which
// lets the caller tell it from other failures.
void fail(const QSaveFile& file, const QString& path)
{
    const QString message = path + QStringLiteral(": ") + file.errorString();
    if (file.error() == QFileDevice::PermissionsError)
        throw PermissionDenied(message);
    throw AppError(message);
}

// QSaveFile writes beside the target until commit(). If the returned object is destroyed before
// that, the new content is discarded and an existing file stays as it was.
std::unique_ptr<QSaveFile> prepared(const QString& path, const QByteArray& content)
{
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        fail(*file, path);
    if (file->write(content) != content.size())
        fail(*file, path);
    return file;
}

} // namespace

Paths paths_for(const QString& chosen)
{
    QString suppliers = chosen;
    // Another ending is kept and extended, not replaced: "Liste.xlsx" becomes "Liste.xlsx.csv",
    // with "Liste.xlsx-Kontakte.csv" beside it. "Liste.CSV" stays and gives "Liste-Kontakte.CSV".
    if (QFileInfo(suppliers).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) != 0)
        suppliers += QStringLiteral(".csv");
    const QFileInfo info(suppliers);
    const QString contacts =
        info.dir().filePath(info.completeBaseName() + QStringLiteral("-Kontakte.") + info.suffix());
    return {suppliers, contacts};
}

QVector<QStringList> supplier_rows(const QVector<SupplierRecord>& suppliers)
{
    QStringList columns;
    QStringList header;
    for (const Column& c : supplier_columns) {
        columns << QString::fromUtf8(c.name);
        header << QString::fromUtf8(c.header);
    }
    // Further columns are taken from the first record alone, which relies on the records of one
    // list sharing their columns. Without suppliers only the known headings remain.
    if (!suppliers.isEmpty()) {
        for (const QString& extra : suppliers.first().columns()) {
            if (!columns.contains(extra)) {
                columns << extra;
                header << extra;
            }
        }
    }
    QVector<QStringList> rows{header};
    for (const SupplierRecord& supplier : suppliers) {
        QStringList row;
        for (const QString& column : qAsConst(columns))
            row << cell(supplier, column);
        rows << row;
    }
    return rows;
}

QVector<QStringList> contact_rows(const QVector<SupplierRecord>& suppliers, const QVector<ContactRecord>& contacts)
{
    // Grouped once, so that the contacts need not be searched again for each supplier. Within a
    // supplier they keep their incoming order; contacts whose supplier is not in the list are not
    // written.
    QHash<qint64, QVector<ContactRecord>> by_supplier;
    for (const ContactRecord& contact : contacts)
        by_supplier[contact.integer(QStringLiteral("supplier_id")).value_or(0)].append(contact);

    QStringList header{QStringLiteral("Lieferant"), QStringLiteral("Kundennummer")};
    for (const Column& c : contact_columns)
        header << QString::fromUtf8(c.header);
    QVector<QStringList> rows{header};
    for (const SupplierRecord& supplier : suppliers) {
        for (const ContactRecord& contact : by_supplier.value(supplier.id())) {
            // These two cells belong under "Lieferant" and "Kundennummer", the headings placed
            // before those of contact_columns; both places must change together.
            QStringList row{cell(supplier, QStringLiteral("name")), cell(supplier, QStringLiteral("nummer"))};
            for (const Column& c : contact_columns)
                row << cell(contact, QString::fromUtf8(c.name));
            rows << row;
        }
    }
    return rows;
}

Paths write(SupplierService& service, const QString& chosen)
{
    const Paths paths = paths_for(chosen);
    const QVector<SupplierRecord> suppliers = service.list_suppliers();
    const QVector<ContactRecord> contacts = service.store().list_all_contacts();
    // Both are written completely before either replaces a file.
    std::unique_ptr<QSaveFile> supplier_file = prepared(paths.suppliers, Csv::document(supplier_rows(suppliers)));
    std::unique_ptr<QSaveFile> contact_file =
        prepared(paths.contacts, Csv::document(contact_rows(suppliers, contacts)));
    // The target is replaced only at this point, which can still fail, so the result is checked
    // like that of the write.
    if (!supplier_file->commit())
        fail(*supplier_file, paths.suppliers);
    if (!contact_file->commit())
        fail(*contact_file, paths.contacts);
    return paths;
}

} // namespace SupplierExport

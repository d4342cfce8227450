// Importing suppliers from a table, against plain inserts of the same rows:
//   lr_bench_import [--quick] WORK_DIR
// Prints the rows of a Markdown table. Each run starts from a fresh data
// folder with the sample register; the import goes through the service (its
// checks, the preview's plan, the change log, one transaction). The reference
// inserts the same suppliers and contacts with two prepared statements in one
// transaction on a file without the change log's triggers.
#include "BenchTable.h"

#include "common/DataLocation.h"
#include "services/SupplierImport.h"
#include "services/SupplierService.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>

using namespace bench;

namespace {

// Builds the header and n data rows, so n = 5000 gives 5001 entries. plain_inserts picks its
// values by position: columns 0 to 5 and 9 belong to the supplier, 6 to 8 to the contact. A column
// moved here must be moved there too, while the import gets its mapping from the header row.
QVector<QStringList> supplier_table(int n)
{
    QVector<QStringList> rows{QStringLiteral("Firma;Kundennummer;USt-IdNr.;Straße;PLZ Ort;Land;Ansprechpartner;"
                                             "Telefon;E-Mail;Zahlungsbedingungen")
                                  .split(QLatin1Char(';'))};
    rows.reserve(n + 1);
    // The running number keeps name, customer number and e-mail distinct: i = 42 gives K-000042
    // and DE100000042. The street number starts again after 200 rows, and the remainder keeps the
    // postcode at five digits, from 10000 to 99998.
    for (int i = 0; i < n; ++i)
        rows.append({QStringLiteral("Lieferant %1 GmbH").arg(i), QStringLiteral("K-%1").arg(i, 6, 10, QLatin1Char('0')),
                     QStringLiteral("DE%1").arg(100000000 + i), QStringLiteral("Industriestraße %1").arg(i % 200),
                     QStringLiteral("%1 Musterstadt").arg(10000 + i % 89999), QStringLiteral("DE"),
                     QStringLiteral("Person %1").arg(i), QStringLiteral("+49 30 %1").arg(1000000 + i),
                     QStringLiteral("einkauf%1@lieferant.de").arg(i), QStringLiteral("30 Tage netto")});
    return rows;
}

// Returns the milliseconds of planning and importing together. Emptying the folder, seeding and
// the login lie before the clock starts. Whatever dir held before is deleted.
double import_once(const QString& dir, const QVector<QStringList>& rows)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    SupplierService service{DataLocation(dir)};
    service.store().seed_sample_data_if_empty();
    if (!service.login(QStringLiteral("admin"), default_admin_password()))
        throw std::runtime_error("login");
    return time_ms([&] {
        const SupplierImport::Plan plan =
            SupplierImport::plan(rows, SupplierImport::guess_mapping(rows.first()), service.store().list_suppliers(),
                                 service.store().list_all_contacts());
        const SupplierImport::Undo undo = service.import_suppliers(plan);
        // The header is no supplier: 5001 rows must leave 5000 entries. Without this check a run
        // that skipped rows would pass for a fast one.
        if (undo.suppliers.size() != rows.size() - 1)
            throw std::runtime_error("not every row imported");
    });
}

double plain_inserts(const QString& dir, const QVector<QStringList>& rows)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    {
        // The schema as the program creates it; this connection has no triggers.
        SupplierService service{DataLocation(dir)};
    }
    // The service above has gone out of scope before this connection opens. Without the create
    // flag the open fails if app.db is not there, instead of starting an empty file.
    SQLite::Database db(QDir(dir).filePath(QStringLiteral("app.db")).toStdString(), SQLite::OPEN_READWRITE);
    return time_ms([&] {
        SQLite::Transaction tx(db);
        SQLite::Statement supplier(db, "INSERT INTO suppliers (name, nummer, steuernr, adresse, stadt, land,"
                                       " zahlungskonditionen) VALUES (?, ?, ?, ?, ?, ?, ?)");
        SQLite::Statement contact(db, "INSERT INTO contacts (supplier_id, name, telefon, email) VALUES (?, ?, ?, ?)");
        for (int r = 1; r < rows.size(); ++r) {
            const QStringList& row = rows.at(r);
            // SQLite counts parameters from 1, so column 0 goes to parameter 1 and column 5 to
            // parameter 6; the terms in column 9 follow as the seventh.
            for (int c : {0, 1, 2, 3, 4, 5})
                supplier.bind(c + 1, row.at(c).toStdString());
            supplier.bind(7, row.at(9).toStdString());
            supplier.exec();
            // A statement that has run takes no new values until it is reset.
            supplier.reset();
            // Must be read before the contact goes in, because that insert sets a new last row id.
            contact.bind(1, static_cast<int64_t>(db.getLastInsertRowid()));
            // Parameter 1 is the supplier's id, so columns 6, 7 and 8 land in 2, 3 and 4.
            for (int c : {6, 7, 8})
                contact.bind(c - 4, row.at(c).toStdString());
            contact.exec();
            contact.reset();
        }
        // The commit is part of the timed work. If an exception leaves the lambda earlier, the
        // transaction is rolled back.
        tx.commit();
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool quick = false;
    if (!args.isEmpty() && args.first() == QLatin1String("--quick")) {
        quick = true;
        args.removeFirst();
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: lr_bench_import [--quick] WORK_DIR\n");
        return 2;
    }
    const QString work = QDir(args.first()).absolutePath();
    const int runs = quick ? 2 : 7;
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    try {
        const QVector<QStringList> rows = supplier_table(5000);
        std::vector<double> imported, plain;
        // The two kinds take turns, so a slow spell of the machine falls on both.
        for (int i = 0; i < runs; ++i) {
            imported.push_back(import_once(QDir(work).filePath(QStringLiteral("import")), rows));
            plain.push_back(plain_inserts(QDir(work).filePath(QStringLiteral("plain")), rows));
        }
        Table table;
        const Stats s = stats_of(imported);
        table.timed(QStringLiteral("Import of 5000 suppliers with one contact each (plan and import, one "
                                   "transaction, change log)"),
                    s, 2000);
        table.against(QStringLiteral("The same import against plain inserts without change log"), s,
                      QStringLiteral("plain inserts"), stats_of(plain), 20);
        table.print(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lr_bench_import: %s\n", e.what());
        return 1;
    }
    return 0;
}

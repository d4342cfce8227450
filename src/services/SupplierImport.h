#pragma once

#include "common/Progress.h"
#include "db/Record.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Suppliers and one contact per row from a table (CSV, XLSX, ODS): which
// column feeds which field, what each row would do, and the import itself.
namespace SupplierImport {

// What a column of the file is read as. The first ten are the supplier's
// columns, the last four those of its contact.
enum class Field {
    None,
    Name,
    Nummer,
    Adresse,
    Stadt,
    Land,
    Steuernr,
    Website,
    Notizen,
    Zahlungskonditionen,
    Lieferung,
    ContactName,
    ContactTelefon,
    ContactEmail,
    ContactRolle,
};

// Every field in the order the mapping offers them, None first.
const QVector<Field>& fields();
// The German name the dialog shows ("Kundennummer", "Ansprechpartner", ...); "(nicht übernehmen)" for None.
QString field_text(Field field);
// The column of suppliers or contacts it is written to; empty for None.
QString column_of(Field field);
bool is_contact_field(Field field);

// A field for each header cell, guessed from German and English headings
// (case, umlauts, blanks and punctuation do not count). Each field goes to
// its first column only.
QVector<Field> guess_mapping(const QStringList& header);

// What one row of the file would do.
struct PlannedRow {
    enum class Kind { New, Match, Conflict, Duplicate, Unreadable };
    Kind kind = Kind::New;
    int line = 0; // row number in the file, counted from 1 with the header
    // Supplier columns (by column name) and contact columns (by contacts' column name), trimmed, non-empty only.
    QVector<QPair<QString, QString>> supplier;
    QVector<QPair<QString, QString>> contact;
    std::optional<qint64> supplier_id; // the register's supplier a match or conflict names
    QString supplier_name;             // its name in the register
    QStringList filled;                // columns an import fills because they are empty in the register
    QStringList differing;             // columns whose value differs; the register keeps its own
    bool adds_contact = false;
    // The German text of the preview ("neu", "vorhanden: ...", "Konflikt: ...").
    QString text;

    QString value(const QString& column) const;
};

struct Plan {
    QVector<PlannedRow> rows;
    int count(PlannedRow::Kind kind) const;
    // How many rows an import would write (new, or a match that fills or adds something).
    int writes() const;
    // "3 neu, 2 vorhanden, 1 Konflikt, 1 doppelt, 1 nicht lesbar".
    QString summary() const;
};

// `rows`: the table, header first (leading empty rows are skipped).
// Matches: by Kundennummer, else by tax number, else by name, each
// case-insensitive and trimmed. Only empty fields of a found supplier are
// filled; differing ones are listed and kept. A contact is added unless the
// supplier has one of that name.
Plan plan(const QVector<QStringList>& rows, const QVector<Field>& mapping, const QVector<SupplierRecord>& suppliers,
          const QVector<ContactRecord>& contacts);

// What an import wrote, to take it back as a whole.
struct Undo {
    struct Filled {
        qint64 supplier_id = 0;
        QString column;
        OptText old_value; // what the register held before (empty or no value)
        QString new_value;
    };
    // A row as inserted, with every column the import gave a value.
    struct Inserted {
        qint64 id = 0;
        qint64 supplier_id = 0;
        QVector<QPair<QString, QString>> values;
    };
    QVector<Inserted> suppliers;
    QVector<Inserted> contacts;
    QVector<Filled> filled;
    int rows = 0;

    bool empty() const { return suppliers.isEmpty() && contacts.isEmpty() && filled.isEmpty(); }
};

} // namespace SupplierImport

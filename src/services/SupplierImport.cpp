/*
 * Plans the import of suppliers from a table and writes nothing itself. guess_mapping proposes a
 * field for each column from its heading; plan takes the rows with a mapping and compares them
 * with each other and with the register's suppliers and contacts. Each data row that is not blank
 * ends up as new, matching, conflicting, duplicate or unreadable, with a German text for the user.
 * kFields ties fields, columns, labels and headings together. Headings are compared through
 * heading_key and values through value_key, and both sides of a comparison must have gone through
 * the same one.
 */
#include "services/SupplierImport.h"

#include "common/TextFold.h"

#include <QHash>
#include <QSet>

namespace SupplierImport {

namespace {

// One importable field. column is the name in the register, which does not identify the field on
// its own: "name" belongs to both Name and ContactName, and is_contact_field tells them apart.
struct FieldInfo {
    Field field;
    const char* column;
    // The label shown to the user.
    const char* text;
    // Headings as they are folded: lower case, umlauts as base letters, only letters and digits.
    const char* headings;
};

// The order matters in three ways: info() falls back to the first entry, fields() hands out this
// order, and guess_mapping gives a heading that fits several free fields to the earliest. Headings
// must be separated by exactly one blank, as they are split at each.
const FieldInfo kFields[] = {
    {Field::None, "", "(nicht übernehmen)", ""},
    {Field::Name, "name", "Name",
     "name firma firmenname lieferant lieferantenname unternehmen company companyname supplier suppliername vendor "
     "vendorname"},
    {Field::Nummer, "nummer", "Kundennummer",
     "kundennummer kundennr kdnr kundenummer nummer nr lieferantennummer lieferantennr customernumber customerno "
     "customerid accountnumber accountno suppliernumber supplierno vendornumber vendorno number no"},
    {Field::Adresse, "adresse", "Adresse", "adresse anschrift strasse str strassehausnummer address street"},
    {Field::Stadt, "stadt", "Stadt", "stadt ort plzort city town"},
    {Field::Land, "land", "Land", "land staat country"},
    {Field::Steuernr, "steuernr", "Steuernr.",
     "steuernr steuernummer ustid ustidnr ustidnummer umsatzsteuerid umsatzsteueridentifikationsnummer vatid vatno "
     "vatnumber vat taxid taxnumber taxno"},
    {Field::Website, "website", "Webseite", "website webseite homepage internet internetseite url web"},
    {Field::Notizen, "notizen", "Notizen", "notizen notiz bemerkung bemerkungen anmerkung hinweis notes note comment comments remarks"},
    {Field::Zahlungskonditionen, "zahlungskonditionen", "Zahlungskonditionen",
     "zahlungskonditionen zahlungsbedingungen zahlungsziel zahlung paymentterms payment terms"},
    {Field::Lieferung, "lieferung", "Lieferung",
     "lieferung lieferbedingungen lieferkonditionen versand delivery deliveryterms shipping"},
    {Field::ContactName, "name", "Ansprechpartner",
     "ansprechpartner ansprechperson kontakt kontaktperson kontaktname contact contactperson contactname"},
    {Field::ContactTelefon, "telefon", "Telefon", "telefon tel telefonnummer telnr fon phone telephone phonenumber"},
    {Field::ContactEmail, "email", "E-Mail", "email mail emailadresse mailadresse"},
    {Field::ContactRolle, "rolle", "Rolle", "rolle funktion position abteilung role title jobtitle"},
};

const FieldInfo& info(Field field)
{
    for (const FieldInfo& f : kFields)
        if (f.field == field)
            return f;
    // The entry for None, so a field missing from the table still gives a valid reference.
    return kFields[0];
}

// Heading as compared: folded, then only letters and digits.
QString heading_key(const QString& text)
{
    const QString folded = fold_for_search(text);
    QString key;
    key.reserve(folded.size());
    // "Kunden-Nr." thus becomes "kundennr" and is found in the list of headings.
    for (const QChar c : folded)
        if (c.isLetterOrNumber())
            key += c;
    return key;
}

// Values are matched case-insensitively, trimmed, with inner blanks as one.
QString value_key(const QString& text)
{
    // "  ACME   GmbH " and "Acme GmbH" both give "acme gmbh".
    return text.simplified().toCaseFolded();
}

QString quoted(const QString& text)
{
    return QStringLiteral("„") + text + QStringLiteral("“");
}

// Contact fields are skipped because a contact's "name" would otherwise compete with the
// supplier's. A column that is not in the table is shown under its own name.
QString supplier_field_text(const QString& column)
{
    for (const FieldInfo& f : kFields)
        if (!is_contact_field(f.field) && f.field != Field::None && QLatin1String(f.column) == column)
            return QString::fromUtf8(f.text);
    return column;
}

} // namespace

const QVector<Field>& fields()
{
    // Built from kFields on the first call and then reused; None is included as the choice not to
    // import a column.
    static const QVector<Field> all = [] {
        QVector<Field> v;
        for (const FieldInfo& f : kFields)
            v << f.field;
        return v;
    }();
    return all;
}

QString field_text(Field field)
{
    return QString::fromUtf8(info(field).text);
}

QString column_of(Field field)
{
    // None gives an empty text. Name and ContactName give the same "name", so the caller must know
    // which record the column belongs to.
    return QString::fromLatin1(info(field).column);
}

// A new contact field has to be added here too, otherwise plan would store its values among the
// supplier's.
bool is_contact_field(Field field)
{
    return field == Field::ContactName || field == Field::ContactTelefon || field == Field::ContactEmail ||
           field == Field::ContactRolle;
}

QVector<Field> guess_mapping(const QStringList& header)
{
    // One entry per heading, at the same index; plan looks up the cells of a row by it.
    QVector<Field> mapping(header.size(), Field::None);
    // Each field is given out once. Of two columns headed "Telefon" the first gets the field, and
    // the second stays at None for the user to decide.
    QSet<int> taken;
    // Exact headings first, so that "Name" is the name even after "Ansprechpartner Name".
    for (int pass = 0; pass < 2; ++pass) {
        for (int column = 0; column < header.size(); ++column) {
            if (mapping[column] != Field::None)
                continue;
            // A heading without letters or digits, such as "-", has an empty key and stays
            // unmapped.
            const QString key = heading_key(header.at(column));
            if (key.isEmpty())
                continue;
            for (const FieldInfo& f : kFields) {
                if (f.field == Field::None || taken.contains(int(f.field)))
                    continue;
                const QStringList headings = QString::fromLatin1(f.headings).split(QLatin1Char(' '));
                // In the second pass "Telefonnummer 2" has the key "telefonnummer2", which begins
                // with "telefon". Known headings under 4 characters are left out there, since they
                // begin too many other words: "ort" would claim "Ortsteil" as the city.
                bool hit = false;
                for (const QString& h : headings) {
                    // The second pass takes headings that begin with a known one ("Telefon geschäftlich").
                    if (pass == 0 ? key == h : (h.size() >= 4 && key.startsWith(h))) {
                        hit = true;
                        break;
                    }
                }
                if (hit) {
                    mapping[column] = f.field;
                    taken.insert(int(f.field));
                    break;
                }
            }
        }
    }
    return mapping;
}

// Looks only at supplier values, not at the contact's. plan stores no blank cells, so an empty
// result means that the file gave nothing for this column.
QString PlannedRow::value(const QString& column) const
{
    for (const auto& v : supplier)
        if (v.first == column)
            return v.second;
    return QString();
}

int Plan::count(PlannedRow::Kind kind) const
{
    int n = 0;
    for (const PlannedRow& r : rows)
        if (r.kind == kind)
            ++n;
    return n;
}

// Counts the rows that would change the register: all new ones, and matches that fill an empty
// field or add a contact. With 3 new rows and 5 matches, 2 of which fill something, the result is
// 5. Values that merely differ do not count, because the register keeps its own.
int Plan::writes() const
{
    int n = 0;
    for (const PlannedRow& r : rows)
        if (r.kind == PlannedRow::Kind::New ||
            (r.kind == PlannedRow::Kind::Match && (!r.filled.isEmpty() || r.adds_contact)))
            ++n;
    return n;
}

QString Plan::summary() const
{
    // In a result of plan these counts add up to the number of its rows, as each gets exactly one
    // of the five kinds.
    return QStringLiteral("%1 neu, %2 vorhanden, %3 Konflikt, %4 doppelt, %5 nicht lesbar")
        .arg(count(PlannedRow::Kind::New))
        .arg(count(PlannedRow::Kind::Match))
        .arg(count(PlannedRow::Kind::Conflict))
        .arg(count(PlannedRow::Kind::Duplicate))
        .arg(count(PlannedRow::Kind::Unreadable));
}

// Indexes the register by number, tax number and name, then takes the rows in file order: first
// against earlier rows of the file, then against the register. The first row that is not blank is
// taken as the heading. mapping must follow the columns of rows.
Plan plan(const QVector<QStringList>& rows, const QVector<Field>& mapping, const QVector<SupplierRecord>& suppliers,
          const QVector<ContactRecord>& contacts)
{
    using Kind = PlannedRow::Kind;
    Plan result;
    // Index of the heading row once the blank rows before it are skipped. If all rows are blank it
    // equals rows.size(), and the loop over the data does not run.
    int header = 0;
    const auto blank = [](const QStringList& row) {
        for (const QString& cell : row)
            if (!cell.trimmed().isEmpty())
                return false;
        return true;
    };
    while (header < rows.size() && blank(rows.at(header)))
        ++header;

    // These hold positions in suppliers, not ids. If several suppliers share a number, the first
    // one stands for it. Empty numbers are left out, or all suppliers without one would look
    // alike.
    QHash<QString, int> by_number, by_tax;
    // Names keep every position, because a name that several suppliers bear must be noticed as
    // ambiguous later.
    QHash<QString, QVector<int>> by_name;
    for (int i = 0; i < suppliers.size(); ++i) {
        const SupplierRecord& s = suppliers.at(i);
        const QString number = value_key(s.text_or_empty(QStringLiteral("nummer")));
        const QString tax = value_key(s.text_or_empty(QStringLiteral("steuernr")));
        if (!number.isEmpty() && !by_number.contains(number))
            by_number.insert(number, i);
        if (!tax.isEmpty() && !by_tax.contains(tax))
            by_tax.insert(tax, i);
        by_name[value_key(s.text_or_empty(QStringLiteral("name")))].append(i);
    }
    // The known contact names per supplier id, used below to avoid adding a person twice.
    QHash<qint64, QSet<QString>> contact_names;
    for (const ContactRecord& c : contacts)
        contact_names[c.integer(QStringLiteral("supplier_id")).value_or(0)].insert(
            value_key(c.text_or_empty(QStringLiteral("name"))));

    // Earlier rows of the file, by the same keys.
    QHash<QString, int> seen_number, seen_tax, seen_name;

    for (int r = header + 1; r < rows.size(); ++r) {
        const QStringList& cells = rows.at(r);
        if (blank(cells))
            continue;
        PlannedRow row;
        row.line = r + 1;
        QString contact_name;
        // Rows may be shorter than the heading, and cells beyond the mapping are ignored; both
        // limits are needed for that.
        for (int column = 0; column < mapping.size() && column < cells.size(); ++column) {
            const Field field = mapping.at(column);
            const QString value = cells.at(column).trimmed();
            if (field == Field::None || value.isEmpty())
                continue;
            if (is_contact_field(field)) {
                row.contact.append({column_of(field), value});
                if (field == Field::ContactName)
                    contact_name = value;
            } else {
                row.supplier.append({column_of(field), value});
            }
        }
        // A contact needs a name. A telephone number or address alone is dropped, and the
        // supplier's part of the row is still used.
        if (contact_name.isEmpty())
            row.contact.clear();
        const QString name = row.value(QStringLiteral("name"));
        // Without a name the row is listed but goes no further, so its numbers do not make a later
        // row a duplicate.
        if (name.isEmpty()) {
            row.kind = Kind::Unreadable;
            row.text = QStringLiteral("nicht lesbar: kein Name");
            result.rows.append(row);
            continue;
        }
        const QString number = value_key(row.value(QStringLiteral("nummer")));
        const QString tax = value_key(row.value(QStringLiteral("steuernr")));
        const QString name_key = value_key(name);

        // Line of the earlier row, with 0 for none, which is also what value() gives for an
        // unknown key. The strongest key present decides: number, then tax number, then name. Two
        // rows called "Acme" with the numbers 100 and 200 are therefore not duplicates by name.
        int earlier = 0;
        if (!number.isEmpty())
            earlier = seen_number.value(number);
        else if (!tax.isEmpty())
            earlier = seen_tax.value(tax);
        else
            earlier = seen_name.value(name_key);
        if (!earlier && !tax.isEmpty())
            earlier = seen_tax.value(tax);
        if (earlier) {
            row.kind = Kind::Duplicate;
            row.text = QStringLiteral("doppelt in der Datei (wie Zeile %1)").arg(earlier);
            result.rows.append(row);
            continue;
        }
        // Only rows that are not duplicates are remembered, so the text names the first
        // occurrence. Number and tax number are known to be unseen here.
        if (!number.isEmpty())
            seen_number.insert(number, row.line);
        if (!tax.isEmpty())
            seen_tax.insert(tax, row.line);
        // A name may already be there from a row with another number; the earliest line is kept.
        if (!seen_name.contains(name_key))
            seen_name.insert(name_key, row.line);

        const auto name_of = [&](int i) { return suppliers.at(i).text_or_empty(QStringLiteral("name")); };
        // Reports a contradiction only where both sides have a value. A gap in the file or in the
        // register is no conflict, it can be filled.
        const auto differs = [&](int i, const char* column, const QString& key) {
            const QString stored = value_key(suppliers.at(i).text_or_empty(QLatin1String(column)));
            return !key.isEmpty() && !stored.isEmpty() && stored != key;
        };
        // Position of the matching supplier, -1 for none. The register is searched by number, then
        // by tax number, then by name, and a text in conflict keeps a found match from being used.
        int target = -1;
        QString conflict;
        const int number_hit = number.isEmpty() ? -1 : by_number.value(number, -1);
        const int tax_hit = tax.isEmpty() ? -1 : by_tax.value(tax, -1);
        // The number decides, unless the tax number leads to another supplier. A tax number
        // unknown to the register is no conflict here; if the stored one differs, it is listed
        // under differing further down.
        if (number_hit >= 0) {
            target = number_hit;
            if (tax_hit >= 0 && tax_hit != number_hit)
                conflict = QStringLiteral("Kundennummer passt zu %1, Steuernummer zu %2")
                               .arg(quoted(name_of(number_hit)), quoted(name_of(tax_hit)));
        } else if (tax_hit >= 0) {
            // Reached only if the row's number is missing or unknown to the register. If this
            // supplier has no number stored, the row's is filled in; if it has another one, the
            // row is a conflict.
            target = tax_hit;
            if (differs(tax_hit, "nummer", number))
                conflict = QStringLiteral("Steuernummer passt zu %1, das die Kundennummer %2 hat")
                               .arg(quoted(name_of(tax_hit)),
                                    suppliers.at(tax_hit).text_or_empty(QStringLiteral("nummer")));
        } else if (by_name.contains(name_key)) {
            const QVector<int>& same = by_name[name_key];
            // With several suppliers of the same name the first only supplies the id and name
            // shown with the conflict. A single hit by name is the weakest match, so a different
            // number or tax number is enough to reject it.
            target = same.first();
            if (same.size() > 1)
                conflict = QStringLiteral("mehrere Lieferanten heißen %1").arg(quoted(name));
            else if (differs(target, "nummer", number))
                conflict = QStringLiteral("%1 hat im Register die Kundennummer %2")
                               .arg(quoted(name_of(target)),
                                    suppliers.at(target).text_or_empty(QStringLiteral("nummer")));
            else if (differs(target, "steuernr", tax))
                conflict = QStringLiteral("%1 hat im Register die Steuernummer %2")
                               .arg(quoted(name_of(target)),
                                    suppliers.at(target).text_or_empty(QStringLiteral("steuernr")));
        }

        // conflict is still empty here, since it is set only where a target was found.
        if (target < 0) {
            row.kind = Kind::New;
            row.adds_contact = !row.contact.isEmpty();
            row.text = row.adds_contact ? QStringLiteral("neu, mit Ansprechpartner") : QStringLiteral("neu");
            result.rows.append(row);
            continue;
        }
        const SupplierRecord& existing = suppliers.at(target);
        // Filled in for conflicts as well, so such a row also says which supplier it ran into.
        row.supplier_id = existing.id();
        row.supplier_name = existing.text_or_empty(QStringLiteral("name"));
        if (!conflict.isEmpty()) {
            row.kind = Kind::Conflict;
            row.text = QStringLiteral("Konflikt: ") + conflict + QStringLiteral("; nicht übernommen");
            result.rows.append(row);
            continue;
        }
        row.kind = Kind::Match;
        // The register wins: only empty fields are filled. With nothing stored for "stadt", "Bonn"
        // goes to filled; with "Berlin" stored, "Bonn" goes to differing and "BERLIN" to neither.
        for (const auto& value : qAsConst(row.supplier)) {
            const QString stored = existing.text_or_empty(value.first);
            if (stored.trimmed().isEmpty())
                row.filled << value.first;
            else if (value_key(stored) != value_key(value.second))
                row.differing << value.first;
        }
        // Compared by name alone. A known person with a new telephone number is not added and does
        // not change the stored contact.
        row.adds_contact =
            !row.contact.isEmpty() && !contact_names.value(existing.id()).contains(value_key(contact_name));
        QStringList parts{QStringLiteral("vorhanden: ") + quoted(row.supplier_name)};
        const auto texts = [](const QStringList& columns) {
            QStringList t;
            for (const QString& c : columns)
                t << supplier_field_text(c);
            return t.join(QStringLiteral(", "));
        };
        if (!row.filled.isEmpty())
            parts << QStringLiteral("ergänzt: ") + texts(row.filled);
        if (!row.differing.isEmpty())
            parts << QStringLiteral("abweichend, bleibt wie im Register: ") + texts(row.differing);
        if (row.adds_contact)
            parts << QStringLiteral("Ansprechpartner neu");
        // Differing values do not prevent this text, as they stay unchanged; the condition is the
        // reverse of the one writes() uses for matches.
        if (row.filled.isEmpty() && !row.adds_contact)
            parts << QStringLiteral("nichts zu ändern");
        row.text = parts.join(QStringLiteral("; "));
        result.rows.append(row);
    }
    return result;
}

} // namespace SupplierImport

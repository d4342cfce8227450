/*
 * Holds the register's record operations once for every database: suppliers, contacts, file
 * records, accounts and the reading of the change log. A method writes its SQL with `?` places,
 * binds the values in the order of those places and runs it over the one SqlConnection owned here;
 * what differs between databases, such as descending order and label folding, is asked of its
 * dialect. The table and index lists at the top describe the schema to code that handles whole
 * tables. Methods do not open transactions themselves: a caller that needs several steps to
 * succeed or fail together wraps them in in_transaction().
 */
#include "db/RegisterQueries.h"

#include "common/AppError.h"
#include "db/ChangeLogTable.h"

#include <QCryptographicHash>

RegisterQueries::RegisterQueries(std::unique_ptr<SqlConnection> connection) : sql_(std::move(connection)) {}

RegisterQueries::~RegisterQueries() = default;

// The lower-case hex text of the SHA-256 over the UTF-8 bytes, 64 characters. The same password
// gives the same text each time, which is what lets verify_user() compare it inside the query.
QString RegisterQueries::_hash_password(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The order of the columns is shared by select_all() and insert(), so a row read with one fits the
// places of the other. A new column of a table must be added here as well, or it is left out of
// both. "user" is quoted because it is a reserved word in PostgreSQL. Suppliers stand before the
// contacts and files that carry a supplier_id.
const QVector<RegisterTable>& register_tables()
{
    static const QVector<RegisterTable> tables = {
        {"suppliers", "id, name, nummer, adresse, stadt, land, steuernr, website, notizen, zahlungskonditionen,"
                      " lieferung, created_at"},
        {"contacts", "id, supplier_id, name, telefon, email, rolle, notizen, created_at"},
        {"files",
         "id, supplier_id, typ, filename, path, hochgeladen_am, gueltig_ab, mimetype, size_bytes, \"user\", label,"
         " gueltig_bis"},
        {"users", "id, username, password_hash, role, created_at"},
    };
    return tables;
}

// The name must match exactly, case included; an unknown one throws instead of returning an empty
// table.
const RegisterTable& register_table(const char* name)
{
    for (const RegisterTable& table : register_tables())
        if (qstrcmp(table.name, name) == 0)
            return table;
    throw AppError(QStringLiteral("Unbekannte Tabelle: %1").arg(QLatin1String(name)));
}

// Counts the commas and adds one: the users list has 4 commas, so 5 columns. This holds only while
// the lists are plain names; an expression with a comma of its own would be counted twice.
int RegisterTable::column_count() const
{
    return QString::fromLatin1(columns).count(QLatin1Char(',')) + 1;
}

// The order by id makes the sequence of the rows the same on each run over unchanged data.
QString RegisterTable::select_all() const
{
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(QLatin1String(columns), QLatin1String(name));
}

// One place for each column, id included, so rows keep the ids they are given, unlike the add_
// methods, which leave the id to the database. For users the text before the dialect's rewriting
// ends in "VALUES (?, ?, ?, ?, ?)".
QString RegisterTable::insert(const SqlDialect& dialect) const
{
    QStringList marks;
    for (int i = 0; i < column_count(); ++i)
        marks << QStringLiteral("?");
    return dialect.statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(QLatin1String(name), QLatin1String(columns), marks.join(QStringLiteral(", "))));
}

// IF NOT EXISTS lets the list run again on a database that already has some of them. The first two
// serve the lookups by supplier_id. suppliers_names holds all the columns list_supplier_names()
// reads, so a database can answer that query from the index without touching the wider rows.
const std::vector<const char*>& register_indexes()
{
    static const std::vector<const char*> indexes = {
        "CREATE INDEX IF NOT EXISTS files_by_supplier ON files (supplier_id, hochgeladen_am DESC)",
        "CREATE INDEX IF NOT EXISTS contacts_by_supplier ON contacts (supplier_id)",
        "CREATE INDEX IF NOT EXISTS suppliers_by_name ON suppliers (name)",
        "CREATE INDEX IF NOT EXISTS suppliers_names ON suppliers (name, id, nummer)",
    };
    return indexes;
}

// The sort keys that put the current file first: the date it applies from, or its upload date
// where none is given, then the later upload, then the higher id. A file without gueltig_ab
// uploaded on 2024-03-01 therefore comes before one with gueltig_ab 2024-02-01, even if the latter
// was uploaded in April. The id as last key leaves no ties, so the choice is the same on each
// call.
QString current_order_keys(const SqlDialect& dialect)
{
    return dialect.descending(QStringLiteral("COALESCE(gueltig_ab, hochgeladen_am)")) + QStringLiteral(", ") +
           dialect.descending(QStringLiteral("hochgeladen_am")) + QStringLiteral(", id DESC");
}

// LIMIT 1 goes with the keys: the first row in this order is the current file.
QString RegisterQueries::current_order() const
{
    return QStringLiteral(" ORDER BY ") + current_order_keys(sql_->dialect()) + QStringLiteral(" LIMIT 1");
}

// The newest applicable date first, as in current_order(), but files of the same date follow in
// ascending id, and the upload date is no key of its own. The first row of a history can therefore
// differ from the current file when two files share a date.
QString RegisterQueries::history_order() const
{
    return QStringLiteral(" ORDER BY ") +
           sql_->dialect().descending(QStringLiteral("COALESCE(gueltig_ab, hochgeladen_am)")) + QStringLiteral(", id");
}

qint64 RegisterQueries::_count_rows(const char* table)
{
    // Table names come from the program only.
    const QVector<Record> rows = sql_->query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + QLatin1String(table), {});
    return rows.isEmpty() ? 0 : rows.first().integer(QStringLiteral("n")).value_or(0);
}

// Any account at all stops the insert, not just one named admin, so existing accounts are never
// added to or changed.
void RegisterQueries::_insert_admin_if_no_account(const QString& password)
{
    if (_count_rows("users") > 0)
        return;
    statement("INSERT INTO users (username, password_hash, role) VALUES ('admin', ?, 'admin')")
        .bind(1, _hash_password(password))
        .exec();
}

// The contacts need the id that add_supplier() returns, so the supplier goes in first. Nothing
// here looks for existing data: each call adds another supplier, and the caller decides whether
// the register is empty.
void RegisterQueries::_add_sample_data()
{
    const qint64 id =
        add_supplier(QStringLiteral("Beispiel GmbH"), QStringLiteral("L-001"), QStringLiteral("Hauptstrasse 1"),
                     QStringLiteral("Berlin"), QStringLiteral("DE"), std::nullopt,
                     QStringLiteral("https://www.beispiel.de"), QStringLiteral("Demo-Lieferant zum Testen."));
    add_contact(id, QStringLiteral("Max Mustermann"), QStringLiteral("+49 30 123456"),
                QStringLiteral("max.mustermann@beispiel.de"), QStringLiteral("Vertrieb"));
    add_contact(id, QStringLiteral("Erika Musterfrau"), QStringLiteral("+49 30 654321"),
                QStringLiteral("erika.musterfrau@beispiel.de"), QStringLiteral("Einkauf"));
}

// The list in the loop must keep the order of the columns in the statement, since the places are
// numbered by counting. An argument without a value is written as NULL; created_at is not named
// and is left to the table.
qint64 RegisterQueries::add_supplier(const OptText& name, const OptText& nummer, const OptText& adresse,
                                     const OptText& stadt, const OptText& land, const OptText& steuernr,
                                     const OptText& website, const OptText& notizen)
{
    SqlStatement st = statement("INSERT INTO suppliers (name, nummer, adresse, stadt, land, steuernr, website,"
                                " notizen) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    int i = 1;
    for (const OptText* v : {&name, &nummer, &adresse, &stadt, &land, &steuernr, &website, &notizen})
        st.bind(i++, *v);
    return st.insert();
}

QVector<SupplierRecord> RegisterQueries::list_suppliers()
{
    return statement("SELECT * FROM suppliers ORDER BY name").rows();
}

// Only the three columns a list of names needs, which spares reading the long texts of each
// supplier.
QVector<SupplierRecord> RegisterQueries::list_supplier_names()
{
    return statement("SELECT id, name, nummer FROM suppliers ORDER BY name").rows();
}

std::optional<SupplierRecord> RegisterQueries::get_supplier(qint64 supplier_id)
{
    return statement("SELECT * FROM suppliers WHERE id = ?").bind(1, supplier_id).row();
}

// COALESCE(?, column) keeps the stored value where an argument has no value, so a caller passes
// only what changes. An empty text is a value and overwrites: stadt = "" clears the city, stadt
// without a value leaves "Berlin" in place. Hence this method cannot set a column back to NULL;
// set_supplier_column() can.
void RegisterQueries::update_supplier_base(qint64 supplier_id, const OptText& name, const OptText& nummer,
                                           const OptText& adresse, const OptText& stadt, const OptText& land,
                                           const OptText& steuernr, const OptText& website)
{
    SqlStatement st = statement("UPDATE suppliers SET"
                                " name = COALESCE(?, name), nummer = COALESCE(?, nummer),"
                                " adresse = COALESCE(?, adresse), stadt = COALESCE(?, stadt),"
                                " land = COALESCE(?, land), steuernr = COALESCE(?, steuernr),"
                                " website = COALESCE(?, website)"
                                " WHERE id = ?");
    int i = 1;
    for (const OptText* v : {&name, &nummer, &adresse, &stadt, &land, &steuernr, &website})
        st.bind(i++, *v);
    // After the seven fields i is 8, the place of the id.
    st.bind(i, supplier_id).exec();
}

// Same rule as update_supplier_base(): no value keeps the column, an empty text clears it.
void RegisterQueries::update_supplier_fields(qint64 supplier_id, const OptText& notizen,
                                             const OptText& zahlungskonditionen, const OptText& lieferung)
{
    statement("UPDATE suppliers SET"
              " notizen = COALESCE(?, notizen),"
              " zahlungskonditionen = COALESCE(?, zahlungskonditionen),"
              " lieferung = COALESCE(?, lieferung)"
              " WHERE id = ?")
        .bind(1, notizen)
        .bind(2, zahlungskonditionen)
        .bind(3, lieferung)
        .bind(4, supplier_id)
        .exec();
}

// The columns a caller may name; id and created_at are not among them, so naming one throws.
bool RegisterQueries::update_supplier_if_unchanged(const SupplierRecord& loaded,
                                                   const QVector<QPair<QString, OptText>>& values)
{
    static const QStringList editable = {
        QStringLiteral("name"),     QStringLiteral("nummer"),  QStringLiteral("adresse"),
        QStringLiteral("stadt"),    QStringLiteral("land"),    QStringLiteral("steuernr"),
        QStringLiteral("website"),  QStringLiteral("notizen"), QStringLiteral("zahlungskonditionen"),
        QStringLiteral("lieferung")};
    return update_if_unchanged("suppliers", editable, loaded, values);
}

bool RegisterQueries::update_contact_if_unchanged(const ContactRecord& loaded,
                                                  const QVector<QPair<QString, OptText>>& values)
{
    static const QStringList editable = {QStringLiteral("name"), QStringLiteral("telefon"), QStringLiteral("email"),
                                         QStringLiteral("rolle"), QStringLiteral("notizen")};
    return update_if_unchanged("contacts", editable, loaded, values);
}

// Deletes only if the five texts still equal those in `loaded`. Both sides turn a missing value
// into an empty text, because `=` with NULL is never true and a contact without a telefon could
// otherwise not be deleted. False means that the contact is gone or one of its texts has changed,
// and nothing was deleted.
bool RegisterQueries::delete_contact_if_unchanged(const ContactRecord& loaded)
{
    // No value and an empty text look alike in the window: neither stops the delete.
    SqlValues params{SqlValue(loaded.id())};
    QString sql = QStringLiteral("DELETE FROM contacts WHERE id = ?");
    for (const char* column : {"name", "telefon", "email", "rolle", "notizen"}) {
        sql += QStringLiteral(" AND COALESCE(%1, '') = ?").arg(QLatin1String(column));
        params << SqlValue(loaded.text(QLatin1String(column)).value_or(QLatin1String("")));
    }
    return !sql_->query(sql + QStringLiteral(" RETURNING id"), params).isEmpty();
}

// Check and write are one statement, so no other program's change can slip in between a read and
// the update. Only columns that get a new value are compared with `loaded`; a change by someone
// else to another column neither stops the update nor is lost. With name = "A" and email without a
// value, the parameters are "A", NULL, the id and the loaded name. RETURNING id yields a row only
// if one was updated; false means a checked column differs or the record is gone. Expects at least
// one entry in `values`, since SET needs a column.
bool RegisterQueries::update_if_unchanged(const char* table, const QStringList& editable, const Record& loaded,
                                          const QVector<QPair<QString, OptText>>& values)
{
    // Table and column names come from the program's lists only; every value is a parameter.
    // The values in the order of their places: the new values, the id, then the checks.
    SqlValues params;
    SqlValues checked;
    const auto value_of = [](const OptText& v) { return v ? SqlValue(*v) : SqlValue(); };
    QStringList sets;
    QStringList checks;
    for (const auto& value : values) {
        // The name becomes part of the SQL text below, so it has to be checked before it is used.
        if (!editable.contains(value.first))
            throw AppError(QStringLiteral("Unbekanntes Feld: %1").arg(value.first));
        params << value_of(value.second);
        sets << QStringLiteral("%1 = COALESCE(?, %1)").arg(value.first);
        // Without a new value the column keeps what it has, so there is nothing to protect by a
        // check.
        if (!value.second)
            continue;
        checked << value_of(loaded.text(value.first));
        // IS NOT DISTINCT FROM treats two NULLs as equal; with `=` a column that was NULL when
        // loaded would never match, and its update would always fail.
        checks << QStringLiteral(" AND %1 IS NOT DISTINCT FROM ?").arg(value.first);
    }
    params << SqlValue(loaded.id()) << checked;
    const QString sql = QStringLiteral("UPDATE %1 SET ").arg(QLatin1String(table)) + sets.join(QStringLiteral(", ")) +
                        QStringLiteral(" WHERE id = ?") + checks.join(QString()) + QStringLiteral(" RETURNING id");
    return !sql_->query(sql, params).isEmpty();
}

// Place 1 is the supplier, so the texts are counted from 2.
qint64 RegisterQueries::add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon,
                                    const OptText& email, const OptText& rolle, const OptText& notizen)
{
    SqlStatement st = statement("INSERT INTO contacts (supplier_id, name, telefon, email, rolle, notizen)"
                                " VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, supplier_id);
    int i = 2;
    for (const OptText* v : {&name, &telefon, &email, &rolle, &notizen})
        st.bind(i++, *v);
    return st.insert();
}

QVector<ContactRecord> RegisterQueries::get_contacts(qint64 supplier_id)
{
    return statement("SELECT * FROM contacts WHERE supplier_id = ? ORDER BY name").bind(1, supplier_id).rows();
}

// As for suppliers, an argument without a value keeps the column and an empty text clears it; the
// id takes place 6, after the five texts.
void RegisterQueries::update_contact(qint64 contact_id, const OptText& name, const OptText& telefon,
                                     const OptText& email, const OptText& rolle, const OptText& notizen)
{
    SqlStatement st = statement("UPDATE contacts SET"
                                " name = COALESCE(?, name), telefon = COALESCE(?, telefon),"
                                " email = COALESCE(?, email), rolle = COALESCE(?, rolle),"
                                " notizen = COALESCE(?, notizen)"
                                " WHERE id = ?");
    int i = 1;
    for (const OptText* v : {&name, &telefon, &email, &rolle, &notizen})
        st.bind(i++, *v);
    st.bind(i, contact_id).exec();
}

// Runs `work` between begin and commit; an exception from either the work or the commit leads to a
// rollback and then goes on to the caller. begin() stands outside the try, since there is nothing
// to roll back when it fails. An error of the rollback itself is dropped so that the caller sees
// the original cause. Calls are not meant to nest: the connection is told to begin each time.
void RegisterQueries::in_transaction(const std::function<void()>& work)
{
    sql_->begin();
    try {
        work();
        sql_->commit();
    } catch (...) {
        try {
            sql_->rollback();
        } catch (const std::exception&) {
            // The database may have ended the transaction itself; the first error counts.
        }
        throw;
    }
}

// Addresses the supplier's own row only; what becomes of its contacts and files is decided by the
// schema, not here.
void RegisterQueries::delete_supplier(qint64 supplier_id)
{
    statement("DELETE FROM suppliers WHERE id = ?").bind(1, supplier_id).exec();
}

// Writes the value as it is, so no value sets the column to NULL, unlike the COALESCE updates
// above. It compares nothing with an earlier state: the last writer wins.
void RegisterQueries::set_supplier_column(qint64 supplier_id, const QString& column, const OptText& value)
{
    // The column name comes from this list only; the value is a parameter.
    static const QStringList editable = {
        QStringLiteral("name"),     QStringLiteral("nummer"),  QStringLiteral("adresse"),
        QStringLiteral("stadt"),    QStringLiteral("land"),    QStringLiteral("steuernr"),
        QStringLiteral("website"),  QStringLiteral("notizen"), QStringLiteral("zahlungskonditionen"),
        QStringLiteral("lieferung")};
    if (!editable.contains(column))
        throw AppError(QStringLiteral("Unbekanntes Feld: %1").arg(column));
    SqlStatement(*sql_, QStringLiteral("UPDATE suppliers SET %1 = ? WHERE id = ?").arg(column))
        .bind(1, value)
        .bind(2, supplier_id)
        .exec();
}

void RegisterQueries::delete_contact(qint64 contact_id)
{
    statement("DELETE FROM contacts WHERE id = ?").bind(1, contact_id).exec();
}

std::optional<FileRecord> RegisterQueries::get_file_by_id(qint64 file_id)
{
    return statement("SELECT * FROM files WHERE id = ?").bind(1, file_id).row();
}

// With a typ, the files come in history_order(), by the date they apply from. Without one, or with
// an empty text, the files of every typ come by upload date alone, newest first. In both cases
// equal dates follow in ascending id.
QVector<FileRecord> RegisterQueries::get_files(qint64 supplier_id, const OptText& typ)
{
    if (typ && !typ->isEmpty())
        return SqlStatement(*sql_,
                            QStringLiteral("SELECT * FROM files WHERE supplier_id = ? AND typ = ?") + history_order())
            .bind(1, supplier_id)
            .bind(2, typ)
            .rows();
    return SqlStatement(*sql_, QStringLiteral("SELECT * FROM files WHERE supplier_id = ? ORDER BY ") +
                                   sql_->dialect().descending(QStringLiteral("hochgeladen_am")) +
                                   QStringLiteral(", id"))
        .bind(1, supplier_id)
        .rows();
}

// A cheap mark for noticing that files were added or removed: the count and the highest id. Files
// 3, 5 and 9 give {3, 9}; deleting 5 gives {2, 9}, and adding 10 after that {3, 10}. A supplier
// without files gives {0, 0}, as COALESCE replaces the NULL that MAX returns for no rows. A change
// inside an existing record does not show in it.
QPair<qint64, qint64> RegisterQueries::files_stamp(qint64 supplier_id)
{
    // Answered from the index by supplier alone.
    const std::optional<Record> row =
        statement("SELECT COUNT(*) AS n, COALESCE(MAX(id), 0) AS top FROM files WHERE supplier_id = ?")
            .bind(1, supplier_id)
            .row();
    if (!row)
        return {0, 0};
    return {row->integer(QStringLiteral("n")).value_or(0), row->integer(QStringLiteral("top")).value_or(0)};
}

QVector<FileRecord> RegisterQueries::list_all_files()
{
    return statement("SELECT * FROM files ORDER BY supplier_id, id").rows();
}

// One file with a gueltig_bis is enough to bring in all files of its supplier, those without an
// end included.
QVector<FileRecord> RegisterQueries::list_files_of_suppliers_with_end()
{
    // The others' records never say that anything ends, and a large register
    // has many of them.
    return statement("SELECT * FROM files WHERE supplier_id IN"
                     " (SELECT supplier_id FROM files WHERE gueltig_bis IS NOT NULL)"
                     " ORDER BY supplier_id, id")
        .rows();
}

QVector<ContactRecord> RegisterQueries::list_all_contacts()
{
    return statement("SELECT * FROM contacts ORDER BY supplier_id, name, id").rows();
}

// Equal size says nothing yet about equal content; comparing that is up to the caller.
QVector<FileRecord> RegisterQueries::get_files_by_size(qint64 size_bytes)
{
    return statement("SELECT * FROM files WHERE size_bytes = ? ORDER BY id").bind(1, size_bytes).rows();
}

// Stores the record only; `path` and `size_bytes` are taken as given and not checked against a
// document. hochgeladen_am is not among the columns, so its value is left to the table. Returns
// the id of the new record.
qint64 RegisterQueries::add_file_record(qint64 supplier_id, const OptText& typ, const OptText& filename,
                                        const OptText& path, const OptText& gueltig_ab, const OptText& mimetype,
                                        std::optional<qint64> size_bytes, const OptText& user, const OptText& label,
                                        const OptText& gueltig_bis)
{
    return statement("INSERT INTO files (supplier_id, typ, filename, path, gueltig_ab, mimetype,"
                     " size_bytes, \"user\", label, gueltig_bis) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, supplier_id)
        .bind(2, typ)
        .bind(3, filename)
        .bind(4, path)
        .bind(5, gueltig_ab)
        .bind(6, mimetype)
        .bind(7, size_bytes)
        .bind(8, user)
        .bind(9, label)
        .bind(10, gueltig_bis)
        .insert();
}

void RegisterQueries::delete_file_record(qint64 file_id)
{
    statement("DELETE FROM files WHERE id = ?").bind(1, file_id).exec();
}

// Looks at all labels of the typ together; no value when the supplier has no file of it.
std::optional<FileRecord> RegisterQueries::get_current_pricelist(qint64 supplier_id, const QString& typ)
{
    return SqlStatement(*sql_,
                        QStringLiteral("SELECT * FROM files WHERE supplier_id = ? AND typ = ?") + current_order())
        .bind(1, supplier_id)
        .bind(2, typ)
        .row();
}

// No label gives no result without asking the database, where `label = NULL` would match no row
// anyway. An empty label is a value and is searched for as such.
std::optional<FileRecord> RegisterQueries::get_current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                                          const OptText& label)
{
    if (!label)
        return std::nullopt;
    return SqlStatement(*sql_, QStringLiteral("SELECT * FROM files WHERE supplier_id = ? AND typ = ?"
                                              " AND label = ?") +
                                   current_order())
        .bind(1, supplier_id)
        .bind(2, typ)
        .bind(3, label)
        .row();
}

// Each label once, without missing and empty ones. The grouping does the work of DISTINCT, which
// PostgreSQL would not accept here, because it demands that the sort expressions also stand in the
// select list.
QStringList RegisterQueries::get_labels_for_typ(qint64 supplier_id, const QString& typ)
{
    // The second key fixes the order of labels equal under folding, as
    // Database::current_by_label orders them.
    const QVector<Record> rows =
        SqlStatement(*sql_, QStringLiteral("SELECT label FROM files"
                                           " WHERE supplier_id = ? AND typ = ? AND label IS NOT NULL AND label <> ''"
                                           " GROUP BY label ORDER BY ") +
                                sql_->dialect().folded_label() + QStringLiteral(", label"))
            .bind(1, supplier_id)
            .bind(2, typ)
            .rows();
    QStringList labels;
    for (const Record& r : rows)
        labels << r.text_or_empty(QStringLiteral("label"));
    return labels;
}

// Without a typ this is the list of all files by upload date, as get_files() decides.
QVector<FileRecord> RegisterQueries::get_pricelist_history(qint64 supplier_id, const OptText& typ)
{
    return get_files(supplier_id, typ);
}

// Like get_current_pricelist_by_label(), no label means no files, not the files that have none.
QVector<FileRecord> RegisterQueries::get_pricelist_history_by_label(qint64 supplier_id, const QString& typ,
                                                                    const OptText& label)
{
    if (!label)
        return {};
    return SqlStatement(*sql_, QStringLiteral("SELECT * FROM files WHERE supplier_id = ? AND typ = ? AND label = ?") +
                                   history_order())
        .bind(1, supplier_id)
        .bind(2, typ)
        .bind(3, label)
        .rows();
}

// Name and hash are compared in one query, so an unknown name and a wrong password give the same
// answer: no value.
std::optional<UserAccount> RegisterQueries::verify_user(const QString& username, const QString& password)
{
    return statement("SELECT * FROM users WHERE username = ? AND password_hash = ?")
        .bind(1, username)
        .bind(2, _hash_password(password))
        .row();
}

// False means that the old password did not match, and then nothing is written.
bool RegisterQueries::change_password(const QString& username, const QString& old_password, const QString& new_password)
{
    if (!verify_user(username, old_password))
        return false;
    statement("UPDATE users SET password_hash = ? WHERE username = ?")
        .bind(1, _hash_password(new_password))
        .bind(2, username)
        .exec();
    return true;
}

// Each filter that is set adds its condition and its parameter together, which keeps the places
// and the values in step; filters left empty add neither, and with none set the whole log is
// returned. The conditions are joined with AND, so an entry must meet all of them.
QVector<Record> RegisterQueries::change_log_rows(const ChangeLogQuery& query)
{
    QStringList conditions;
    SqlValues params;
    // changed_at starts with the date: text comparison of the day's bounds.
    if (!query.from_date.isEmpty()) {
        conditions << QStringLiteral("changed_at >= ?");
        params << query.from_date;
    }
    if (!query.to_date.isEmpty()) {
        // The end day is included: `~` sorts after digits, spaces and letters in ASCII, so
        // "2024-05-31 17:20" lies below the bound "2024-05-31~", while "2024-06-01" lies above it.
        // A bound of the bare date would cut off the entries of that day.
        conditions << QStringLiteral("changed_at < ?");
        params << QString(query.to_date + QStringLiteral("~"));
    }
    if (!query.person.isEmpty()) {
        conditions << QStringLiteral("changed_by = ?");
        params << query.person;
    }
    if (query.supplier_id) {
        conditions << QStringLiteral("supplier_id = ?");
        params << *query.supplier_id;
    }
    if (!query.kind.isEmpty()) {
        conditions << QStringLiteral("kind = ?");
        params << query.kind;
    }
    QString sql =
        QStringLiteral("SELECT ") + QLatin1String(change_log_table().columns) + QStringLiteral(" FROM change_log");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // The id is the order of the log; entries with the same time still have a fixed sequence.
    sql += query.newest_first ? QStringLiteral(" ORDER BY id DESC") : QStringLiteral(" ORDER BY id");
    return sql_->query(sql, params);
}

// The names that occur in the log itself, so people whose account no longer exists remain
// available for the person filter of change_log_rows().
QStringList RegisterQueries::change_log_people()
{
    QStringList people;
    for (const Record& r : statement("SELECT DISTINCT changed_by FROM change_log ORDER BY changed_by").rows())
        people << r.text_or_empty(QStringLiteral("changed_by"));
    return people;
}

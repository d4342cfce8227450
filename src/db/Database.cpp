/*
 * Opens the register's SQLite file, brings its tables up to date and puts the change log's
 * functions and triggers on the connection. Record operations go to the shared RegisterQueries
 * code through records_, which owns the connection; connection_ refers to that same connection for
 * what is particular to SQLite, such as the schema and the checksum transactions. The order at
 * opening matters: functions first, then tables and missing columns, then the log's triggers, and
 * only then the first account, so that it is logged. Picking the current version per label works
 * in memory on records already read, with comparisons that follow SQLite's own order.
 */
#include "db/Database.h"

#include "config.h"

#include "common/AppError.h"
#include "common/Filesystem.h"
#include "db/ChangeLogTable.h"
#include "db/SqliteConnection.h"

#include <QFileInfo>
#include <QHash>

#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <sqlite3.h>

QString default_admin_password()
{
    return QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
}

namespace {

// Run at each opening. IF NOT EXISTS leaves a table that is already there as it is, so a column
// added here reaches older files only if _ensure_new_columns adds it as well. AUTOINCREMENT keeps
// the id of a deleted row from being given out again, so an old log entry's supplier_id does not
// come to mean another supplier.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS suppliers ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " nummer TEXT UNIQUE,"
    " adresse TEXT,"
    " stadt TEXT,"
    " land TEXT,"
    " steuernr TEXT,"
    " website TEXT,"
    " notizen TEXT,"
    " zahlungskonditionen TEXT,"
    " lieferung TEXT,"
    " created_at TEXT DEFAULT (datetime('now')))",

    "CREATE TABLE IF NOT EXISTS contacts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " supplier_id INTEGER NOT NULL REFERENCES suppliers(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " telefon TEXT,"
    " email TEXT,"
    " rolle TEXT,"
    " notizen TEXT,"
    " created_at TEXT DEFAULT (datetime('now')))",

    "CREATE TABLE IF NOT EXISTS files ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " supplier_id INTEGER NOT NULL REFERENCES suppliers(id) ON DELETE CASCADE,"
    " typ TEXT NOT NULL CHECK (typ IN ('allgemein', 'preisliste_einkauf', 'preisliste_verkauf')),"
    " filename TEXT NOT NULL,"
    " path TEXT NOT NULL,"
    " hochgeladen_am TEXT DEFAULT (datetime('now')),"
    " gueltig_ab TEXT,"
    " mimetype TEXT,"
    " size_bytes INTEGER,"
    " user TEXT,"
    " label TEXT,"
    " gueltig_bis TEXT)",

    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " username TEXT NOT NULL UNIQUE,"
    " password_hash TEXT NOT NULL,"
    " role TEXT NOT NULL CHECK (role IN ('admin', 'viewer')),"
    " created_at TEXT DEFAULT (datetime('now')))",

    // The content each document had when it was stored, for the archive check.
    "CREATE TABLE IF NOT EXISTS file_checksums ("
    " file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,"
    " sha256 TEXT NOT NULL,"
    " recorded_at TEXT NOT NULL)",
};

// Written only through the triggers this program puts on its own connection.
const char* const kChangeLog = "CREATE TABLE IF NOT EXISTS change_log ("
                               " id INTEGER PRIMARY KEY,"
                               " changed_at TEXT NOT NULL,"
                               " changed_by TEXT NOT NULL,"
                               " kind TEXT NOT NULL,"
                               " table_name TEXT,"
                               " record_id INTEGER,"
                               " supplier_id INTEGER,"
                               " field TEXT,"
                               " old_value TEXT,"
                               " new_value TEXT,"
                               " note TEXT,"
                               " prev_hash TEXT NOT NULL,"
                               " hash TEXT NOT NULL)";

// lr_log_hash(prev_hash, id, changed_at, changed_by, kind, table_name,
// record_id, supplier_id, field, old_value, new_value, note).
void sqlite_log_hash(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // The values array below is filled from argv[1] to argv[11], so a shorter argument list must
    // not get past this point.
    if (argc != 12) {
        sqlite3_result_error(context, "lr_log_hash: 12 arguments", -1);
        return;
    }
    // The text is asked for before the length: sqlite3_value_text may convert the value, and the
    // byte count has to be that of the converted text. An integer is thus hashed by its digits, 42
    // as "2:42".
    const auto bytes = [](sqlite3_value* v) {
        const unsigned char* text = sqlite3_value_text(v);
        return QByteArray(reinterpret_cast<const char*>(text), sqlite3_value_bytes(v));
    };
    std::optional<QByteArray> values[11];
    // Argument 0 is the previous hash, so value i comes from argument i + 1. NULL leaves the
    // optional empty and is hashed as "-", while an empty text is hashed as "0:"; the two must
    // stay distinct or the chain no longer matches.
    for (int i = 0; i < 11; ++i)
        if (sqlite3_value_type(argv[i + 1]) != SQLITE_NULL)
            values[i] = bytes(argv[i + 1]);
    const QByteArray hash = change_log_hash(bytes(argv[0]), values).toLatin1();
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, as the local array is gone when this
    // function returns.
    sqlite3_result_text(context, hash.constData(), hash.size(), SQLITE_TRANSIENT);
}

void sqlite_log_actor(sqlite3_context* context, int, sqlite3_value**)
{
    // The pointer given when the function was registered, the Database that owns this connection.
    // That object must therefore stay at its address for as long as the connection is open.
    const auto* db = static_cast<const Database*>(sqlite3_user_data(context));
    const QByteArray actor = db->log_actor().toUtf8();
    sqlite3_result_text(context, actor.constData(), actor.size(), SQLITE_TRANSIENT);
}

// The folder first: SQLite creates the file but not its folder.
std::unique_ptr<SqlConnection> open_file(const QString& db_path)
{
    ensure_directory(QFileInfo(db_path).path());
    return std::make_unique<SqliteConnection>(db_path);
}

} // namespace

// The shared operations, with the parts the SQLite store needs of them in reach.
class Database::Records final : public RegisterQueries {
public:
    explicit Records(std::unique_ptr<SqlConnection> connection) : RegisterQueries(std::move(connection)) {}
    ~Records() = default;

    using RegisterQueries::_add_sample_data;
    using RegisterQueries::_count_rows;
    using RegisterQueries::_insert_admin_if_no_account;
    using RegisterQueries::add_file_record;
    using RegisterQueries::delete_file_record;
    using RegisterQueries::sql;
    using RegisterQueries::statement;
};

// connection_ is taken out of records_, so records_ must be initialised first, which the order of
// declaration in the class decides, not the order written here. The cast holds because open_file
// makes a SqliteConnection.
Database::Database(const QString& db_path, const QString& initial_admin_password)
    : records_(std::make_unique<Records>(open_file(db_path))),
      connection_(static_cast<SqliteConnection&>(records_->sql())), initial_admin_password_(initial_admin_password)
{
    // Room for the whole register in memory.
    connection_.database().exec("PRAGMA cache_size = -65536");
    sqlite3* handle = connection_.database().getHandle();
    // Both functions must be registered before ensure_schema, which creates the log's triggers and
    // may then write the first account. The hash depends on its arguments alone and may be marked
    // deterministic.
    sqlite3_create_function_v2(handle, "lr_log_hash", 12, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlite_log_hash,
                               nullptr, nullptr, nullptr);
    // Not marked deterministic: the person can change while the connection stays open, and SQLite
    // must not reuse an earlier answer.
    sqlite3_create_function_v2(handle, "lr_log_actor", 0, SQLITE_UTF8, this, sqlite_log_actor, nullptr, nullptr,
                               nullptr);
    ensure_schema();
}

// Defined here because destroying records_ needs the complete Records class, which this file
// defines.
Database::~Database() = default;

void Database::ensure_schema()
{
    SQLite::Database& db = connection_.database();
    // SQLite leaves foreign keys off on a new connection unless built otherwise. Without this the
    // ON DELETE CASCADE rules do nothing, and contacts, files and checksums would outlive their
    // supplier. It has no effect inside a transaction, so it comes before any is begun.
    db.exec("PRAGMA foreign_keys = ON");
    for (const char* sql : kSchema)
        db.exec(sql);
    // After the CREATE statements, so that both tables exist when their columns are read.
    _ensure_new_columns();
    // Before the first account, which a new register logs as its first entry.
    _install_change_log();
    _ensure_admin_user();
    // Created when the database is opened, so older files get them too; an
    // older build opening such a file simply keeps them. The files of a
    // supplier come from the index newest upload first, and within one upload
    // time in insertion order: the order the table scan and sort gave before,
    // which the register's queries state with "id" as their last key.
    for (const char* sql : register_indexes()) {
        // One try per index, so that a failure with one does not keep the others from being
        // created.
        try {
            db.exec(sql);
        } catch (const SQLite::Exception&) {
            // Only speed depends on an index: a file that cannot take one
            // (a read-only file, say) still opens, as it did before.
        }
    }
}

void Database::_install_change_log()
{
    SQLite::Database& db = connection_.database();
    // Table and index share one try. If just the index fails, the table is there and the triggers
    // still go on; if there is no table, they are left out, as they would have nowhere to store an
    // entry.
    try {
        db.exec(kChangeLog);
        db.exec("CREATE INDEX IF NOT EXISTS change_log_by_supplier ON change_log (supplier_id, id)");
    } catch (const SQLite::Exception&) {
        // A file that cannot take the table (a read-only one) still opens;
        // nothing can change through it either.
        if (!db.tableExists("change_log"))
            return;
    }
    // Needed at each opening, also for a file that has had its log for long: the triggers are
    // temporary and went with the last connection.
    for (const QString& sql : local_change_log::trigger_statements())
        db.exec(sql.toStdString());
}

void Database::set_log_actor(std::function<QString()> actor)
{
    // Asked anew for each entry's name, so a later login shows without setting it again. An empty
    // function is allowed and gives the fallback in log_actor.
    log_actor_ = std::move(actor);
}

QString Database::log_actor() const
{
    // No function set and a function that returns an empty name end alike, so changed_by, which is
    // NOT NULL, gets a readable text in both cases.
    const QString actor = log_actor_ ? log_actor_() : QString();
    return actor.isEmpty() ? QStringLiteral("nicht angemeldet") : actor;
}

QVector<Record> Database::change_log_rows(const ChangeLogQuery& query)
{
    return records_->change_log_rows(query);
}

QStringList Database::change_log_people()
{
    return records_->change_log_people();
}

void Database::append_log_event(const QString& kind, std::optional<qint64> supplier_id, const OptText& note)
{
    // The kinds a caller may log by hand. Anything else is refused before a write, so a mistyped
    // kind cannot enter the chain, where it could not be corrected without breaking the hashes
    // after it.
    static const QStringList events = {QStringLiteral("restore"), QStringLiteral("transfer"),
                                       QStringLiteral("archive_check"), QStringLiteral("retention_delete")};
    if (!events.contains(kind))
        throw AppError(QStringLiteral("Unbekannte Art eines Protokolleintrags: %1").arg(kind));
    // Goes into the view, not the table: the view's trigger gives the entry its number, previous
    // hash and hash. An insert straight into change_log would have to bring these itself.
    records_->statement("INSERT INTO lr_log_input (kind, supplier_id, note) VALUES (?, ?, ?)")
        .bind(1, kind)
        .bind(2, supplier_id)
        .bind(3, note)
        .exec();
}

// Puts the given entries in place of the whole log, as when a copy is restored. They go straight
// into the table with the ids and hashes they bring, since passing through the view would number
// and hash them anew. Nothing here checks the chain.
void Database::replace_change_log(const QVector<Record>& entries)
{
    const RegisterTable& table = change_log_table();
    const QString insert = table.insert(SqlDialect::sqlite());
    const QStringList columns = QString::fromLatin1(table.columns).split(QLatin1Char(','));
    // Deletion and inserts stand or fall together: if one insert throws, the transaction's
    // destructor rolls back and the old log is still there.
    SQLite::Transaction t(connection_.database());
    records_->statement("DELETE FROM change_log").exec();
    for (const Record& entry : entries) {
        SqlValues values;
        // The values are gathered in the order of the table's column list, the same table the
        // INSERT was built from; a value skipped here would shift those after it.
        for (const QString& column : columns) {
            const QString name = column.trimmed();
            // No value has to stay SQL NULL rather than become an empty text, because the two hash
            // differently. The three id columns are bound as integers, the rest as text.
            const QVariant v = entry.value(name);
            if (v.isNull())
                values << SqlValue();
            else if (name == QLatin1String("id") || name == QLatin1String("record_id") ||
                     name == QLatin1String("supplier_id"))
                values << SqlValue(qint64(v.toLongLong()));
            else
                values << SqlValue(v.toString());
        }
        records_->sql().exec(insert, values);
    }
    t.commit();
}

void Database::_ensure_admin_user()
{
    records_->_insert_admin_if_no_account(initial_admin_password_);
}

QStringList Database::_column_names(const QString& table)
{
    // Table names here are fixed by the code, never user input.
    QStringList names;
    for (const Record& r : records_->statement("SELECT name FROM pragma_table_info(?)").bind(1, table).rows())
        names << r.text_or_empty(QStringLiteral("name"));
    return names;
}

void Database::_ensure_new_columns()
{
    // Adds one column unless the list read beforehand has it, so a file that is up to date sees no
    // ALTER. Identifiers cannot be bound, hence the names put into the statement, which are
    // constants below. Rows already there read NULL in the new column.
    const auto add_missing = [this](const QString& table, const QStringList& existing, const char* column) {
        if (existing.contains(QString::fromLatin1(column)))
            return;
        try {
            connection_.database().exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                                            .arg(table, QString::fromLatin1(column))
                                            .toStdString());
        } catch (const SQLite::Exception&) {
            // A failed addition must not stop the start.
        }
    };
    const QStringList supplier_columns = _column_names(QStringLiteral("suppliers"));
    for (const char* column : {"zahlungskonditionen", "lieferung", "website"})
        add_missing(QStringLiteral("suppliers"), supplier_columns, column);
    const QStringList file_columns = _column_names(QStringLiteral("files"));
    for (const char* column : {"label", "gueltig_bis"})
        add_missing(QStringLiteral("files"), file_columns, column);
}

void Database::seed_sample_data_if_empty()
{
    // A single supplier is enough to keep the samples out, so a register in use is not mixed with
    // them.
    if (records_->_count_rows("suppliers") == 0)
        records_->_add_sample_data();
}

namespace {

// SQLite's default collation compares the bytes of the UTF-8 text, which is
// the order of code points. UTF-16 units give that order once surrogates are
// moved above the rest of the basic plane; no conversion needed.
int compare_code_points(const QString& a, const QString& b)
{
    // Swaps two blocks without overlap: surrogates D800-DFFF move to F800-FFFF, and E000-FFFF
    // moves down to D800-F7FF. For example U+1F600 begins with the unit D83D and would sort before
    // U+FF0C; here they become F83D and F70C, so U+FF0C comes first, as it does by code point.
    const auto fix = [](ushort u) -> int {
        if (u >= 0xD800 && u <= 0xDFFF)
            return u + 0x2000;
        if (u >= 0xE000)
            return u - 0x800;
        return u;
    };
    const int n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (int i = 0; i < n; ++i) {
        // The first differing unit decides. Within a surrogate pair this works too, as both halves
        // move by the same amount.
        const ushort ua = pa[i].unicode(), ub = pb[i].unicode();
        if (ua != ub)
            return fix(ua) < fix(ub) ? -1 : 1;
    }
    // With one text the start of the other, the shorter comes first: "Ab" before "Abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// SQLite's NOCASE: only the 26 ASCII letters are folded.
int compare_nocase(const QByteArray& a, const QByteArray& b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        // Unsigned, because the bytes of non-ASCII letters are above 0x7F and must sort after
        // ASCII; as signed chars they would be negative and come first.
        unsigned char ca = static_cast<unsigned char>(a.at(i));
        unsigned char cb = static_cast<unsigned char>(b.at(i));
        // "Ä" and "ä" are C3 84 and C3 A4 in UTF-8, outside this range, and so stay different.
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // 0 means equal apart from ASCII case, not identical: "Alu" and "ALU" give 0, so a sort that
    // needs a fixed order has to add a second comparison.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A record's sort keys; a null text is SQL NULL, which sorts first.
struct Ranked {
    // Position in the list given to current_by_label, so that the records themselves are copied
    // once, at the end.
    int index;
    QString typ;
    QString label;
    // The start of validity, or the upload time where none is given.
    QString effective;
    QString uploaded;
    qint64 id;
};

// Three-way comparison in SQLite's order, where no value is the least.
int compare_nullable(const QString& a, const QString& b)
{
    // Two missing values are equal, which lets the next key decide; a single missing one is the
    // lesser.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    return compare_code_points(a, b);
}

// True when a comes before b in the current-version order.
bool ranks_before(const Ranked& a, const Ranked& b)
{
    // Greater comes first, so the latest start of validity wins and a missing value, being the
    // least, loses to any other. Dates are compared as text, which is right as long as they are
    // written year first.
    if (const int c = compare_nullable(a.effective, b.effective))
        return c > 0;
    if (const int c = compare_nullable(a.uploaded, b.uploaded))
        return c > 0;
    // Same start and same upload time: the higher id wins, 12 over 9. As ids are unique within a
    // table, the result does not depend on the order of the input.
    return a.id > b.id;
}

// The text of a column, null for SQL NULL and for a column the record lacks.
QString text_of(const Record& r, const RecordColumn& column)
{
    const QVariant v = column.value(r);
    // A null QString stands for SQL NULL from here on, which compare_nullable and the fallback to
    // the upload time rely on.
    if (v.isNull())
        return QString();
    QString text = v.toString();
    if (text.isNull())
        text = QLatin1String(""); // an empty text is a value
    return text;
}

} // namespace

// Keeps the best-ranked file for each pair of type and label in one pass, then sorts the winners
// by type and label. The supplier is not part of the key, so the list should hold the files of one
// supplier: with two in it, an equal type and label would leave just one of their files.
QVector<FileRecord> Database::current_by_label(const QVector<FileRecord>& files)
{
    const RecordColumn label_col(QStringLiteral("label")), typ_col(QStringLiteral("typ")),
        valid_col(QStringLiteral("gueltig_ab")), uploaded_col(QStringLiteral("hochgeladen_am")),
        id_col(QStringLiteral("id"));
    QHash<QPair<QString, QString>, Ranked> best;
    for (int i = 0; i < files.size(); ++i) {
        const Record& r = files.at(i);
        const QString label = text_of(r, label_col);
        // Drops missing and empty labels alike; such files belong to no series of versions.
        if (label.isEmpty())
            continue;
        Ranked candidate{i,
                         text_of(r, typ_col),
                         label,
                         text_of(r, valid_col),
                         text_of(r, uploaded_col),
                         id_col.value(r).toLongLong()};
        if (candidate.typ.isNull())
            candidate.typ = QLatin1String("");
        // Done before ranking, so a file without a start of validity competes by its upload time
        // instead of losing to any file that has one.
        if (candidate.effective.isNull())
            candidate.effective = candidate.uploaded;
        // The label is compared exactly here: "Alu" and "alu" are two groups and give two results,
        // although the sort below puts them side by side.
        const QPair<QString, QString> key(candidate.typ, candidate.label);
        auto it = best.find(key);
        if (it == best.end())
            best.insert(key, candidate);
        else if (ranks_before(candidate, *it))
            *it = candidate;
    }
    // Holds the UTF-8 bytes, converted once per winner, as the sort would otherwise convert them
    // in each comparison.
    struct Sorted {
        QByteArray typ;
        QByteArray label;
        int index;
    };
    std::vector<Sorted> ranked;
    ranked.reserve(size_t(best.size()));
    for (const Ranked& r : qAsConst(best))
        ranked.push_back({r.typ.toUtf8(), r.label.toUtf8(), r.index});
    // QHash gives its entries in no fixed order, so the sort has to settle it completely. Type
    // goes by bytes, label without regard to ASCII case, then by bytes: "alu", "Blech", "Alu"
    // become "Alu", "alu", "Blech". No two winners share both type and label, so there are no
    // ties.
    std::sort(ranked.begin(), ranked.end(), [](const Sorted& a, const Sorted& b) {
        if (a.typ != b.typ)
            return a.typ < b.typ;
        const int c = compare_nocase(a.label, b.label);
        return c != 0 ? c < 0 : a.label < b.label;
    });
    QVector<FileRecord> result;
    result.reserve(int(ranked.size()));
    for (const Sorted& r : ranked)
        result << files.at(r.index);
    return result;
}

// The record operations, as the shared code writes them.

qint64 Database::add_supplier(const OptText& name, const OptText& nummer, const OptText& adresse, const OptText& stadt,
                              const OptText& land, const OptText& steuernr, const OptText& website,
                              const OptText& notizen)
{
    // No log call here or in the other writes: the triggers on the connection see the changed rows
    // and make the entries.
    return records_->add_supplier(name, nummer, adresse, stadt, land, steuernr, website, notizen);
}

QVector<SupplierRecord> Database::list_suppliers()
{
    return records_->list_suppliers();
}

QVector<SupplierRecord> Database::list_supplier_names()
{
    return records_->list_supplier_names();
}

std::optional<SupplierRecord> Database::get_supplier(qint64 supplier_id)
{
    return records_->get_supplier(supplier_id);
}

void Database::update_supplier_base(qint64 supplier_id, const OptText& name, const OptText& nummer,
                                    const OptText& adresse, const OptText& stadt, const OptText& land,
                                    const OptText& steuernr, const OptText& website)
{
    records_->update_supplier_base(supplier_id, name, nummer, adresse, stadt, land, steuernr, website);
}

void Database::update_supplier_fields(qint64 supplier_id, const OptText& notizen, const OptText& zahlungskonditionen,
                                      const OptText& lieferung)
{
    records_->update_supplier_fields(supplier_id, notizen, zahlungskonditionen, lieferung);
}

qint64 Database::add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon, const OptText& email,
                             const OptText& rolle, const OptText& notizen)
{
    return records_->add_contact(supplier_id, name, telefon, email, rolle, notizen);
}

QVector<ContactRecord> Database::get_contacts(qint64 supplier_id)
{
    return records_->get_contacts(supplier_id);
}

void Database::update_contact(qint64 contact_id, const OptText& name, const OptText& telefon, const OptText& email,
                              const OptText& rolle, const OptText& notizen)
{
    records_->update_contact(contact_id, name, telefon, email, rolle, notizen);
}

void Database::delete_contact(qint64 contact_id)
{
    records_->delete_contact(contact_id);
}

void Database::in_transaction(const std::function<void()>& work)
{
    records_->in_transaction(work);
}

void Database::delete_supplier(qint64 supplier_id)
{
    // Contacts and files refer to the supplier with ON DELETE CASCADE, and checksums to the file,
    // so they go with the supplier's row.
    records_->delete_supplier(supplier_id);
}

void Database::set_supplier_column(qint64 supplier_id, const QString& column, const OptText& value)
{
    records_->set_supplier_column(supplier_id, column, value);
}

std::optional<FileRecord> Database::get_file_by_id(qint64 file_id)
{
    return records_->get_file_by_id(file_id);
}

QVector<FileRecord> Database::get_files(qint64 supplier_id, const OptText& typ)
{
    return records_->get_files(supplier_id, typ);
}

QPair<qint64, qint64> Database::files_stamp(qint64 supplier_id)
{
    return records_->files_stamp(supplier_id);
}

QVector<FileRecord> Database::list_all_files()
{
    return records_->list_all_files();
}

QVector<FileRecord> Database::list_files_of_suppliers_with_end()
{
    return records_->list_files_of_suppliers_with_end();
}

QVector<ContactRecord> Database::list_all_contacts()
{
    return records_->list_all_contacts();
}

QVector<FileRecord> Database::get_files_by_size(qint64 size_bytes)
{
    return records_->get_files_by_size(size_bytes);
}

qint64 Database::add_file_record(qint64 supplier_id, const OptText& typ, const OptText& filename, const OptText& path,
                                 const OptText& gueltig_ab, const OptText& mimetype, std::optional<qint64> size_bytes,
                                 const OptText& user, const OptText& label, const OptText& gueltig_bis)
{
    // Stores the record without a checksum, so file_checksums() has no entry for it until
    // record_checksum is called with its id.
    return records_->add_file_record(supplier_id, typ, filename, path, gueltig_ab, mimetype, size_bytes, user, label,
                                     gueltig_bis);
}

void Database::delete_file_record(qint64 file_id)
{
    // The checksum row needs no deletion of its own; it goes with the file's row by its foreign
    // key.
    records_->delete_file_record(file_id);
}

qint64 Database::add_file_record_with_checksum(qint64 supplier_id, const OptText& typ, const OptText& filename,
                                               const OptText& path, const QString& sha256, const OptText& gueltig_ab,
                                               const OptText& mimetype, std::optional<qint64> size_bytes,
                                               const OptText& user, const OptText& label,
                                               const OptText& gueltig_bis)
{
    // Record and checksum together: a record never exists without the content it was stored with.
    connection_.begin();
    try {
        // records_ writes over the same connection on which the transaction was begun, so this
        // insert is part of it. It has to come first: the checksum's foreign key needs the new id.
        const qint64 id = records_->add_file_record(supplier_id, typ, filename, path, gueltig_ab, mimetype, size_bytes,
                                                    user, label, gueltig_bis);
        record_checksum(id, sha256);
        connection_.commit();
        return id;
    } catch (...) {
        // Has its own try, since an exception from the rollback would otherwise reach the caller
        // in place of the error that caused it.
        try {
            connection_.rollback();
        } catch (const SQLite::Exception&) {
            // SQLite may have ended the transaction itself; the first error counts.
        }
        // Throws the first error on, with its type kept; the inner handler has ended by now, so
        // its exception is not the one meant.
        throw;
    }
}

void Database::record_checksum(qint64 file_id, const QString& sha256)
{
    // A plain INSERT: file_id is the primary key, so a second checksum for the same file is an
    // error and the recorded one stays. An id without a file fails on the foreign key. The time is
    // UTC, as SQLite's 'now' is.
    records_
        ->statement("INSERT INTO file_checksums (file_id, sha256, recorded_at)"
                    " VALUES (?, ?, strftime('%Y-%m-%d %H:%M:%S', 'now'))")
        .bind(1, file_id)
        .bind(2, sha256)
        .exec();
}

void Database::record_checksums(const QVector<QPair<qint64, QString>>& sums)
{
    // Nothing to store, so no transaction is opened.
    if (sums.isEmpty())
        return;
    connection_.begin();
    try {
        // All or none: if the third of five fails, the first two are rolled back as well. One
        // commit for the whole list also spares a write to disk per row.
        for (const auto& [file_id, sha256] : sums)
            record_checksum(file_id, sha256);
        connection_.commit();
    } catch (...) {
        try {
            connection_.rollback();
        } catch (const SQLite::Exception&) {
            // SQLite may have ended the transaction itself; the first error counts.
        }
        throw;
    }
}

QHash<qint64, QString> Database::file_checksums()
{
    QHash<qint64, QString> sums;
    // A file without a recorded checksum is simply absent from the result, so callers must tell a
    // missing key from a differing sum.
    for (const Record& r : records_->statement("SELECT file_id, sha256 FROM file_checksums").rows())
        sums.insert(r.integer(QStringLiteral("file_id")).value_or(0), r.text_or_empty(QStringLiteral("sha256")));
    return sums;
}

std::optional<FileRecord> Database::get_current_pricelist(qint64 supplier_id, const QString& typ)
{
    return records_->get_current_pricelist(supplier_id, typ);
}

std::optional<FileRecord> Database::get_current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                                   const OptText& label)
{
    return records_->get_current_pricelist_by_label(supplier_id, typ, label);
}

QStringList Database::get_labels_for_typ(qint64 supplier_id, const QString& typ)
{
    return records_->get_labels_for_typ(supplier_id, typ);
}

QVector<FileRecord> Database::get_pricelist_history(qint64 supplier_id, const OptText& typ)
{
    return records_->get_pricelist_history(supplier_id, typ);
}

QVector<FileRecord> Database::get_pricelist_history_by_label(qint64 supplier_id, const QString& typ,
                                                             const OptText& label)
{
    return records_->get_pricelist_history_by_label(supplier_id, typ, label);
}

std::optional<UserAccount> Database::verify_user(const QString& username, const QString& password)
{
    return records_->verify_user(username, password);
}

bool Database::change_password(const QString& username, const QString& old_password, const QString& new_password)
{
    return records_->change_password(username, old_password, new_password);
}

QString Database::_hash_password(const QString& password)
{
    // Called on the class and not through records_, as hashing needs no connection.
    return RegisterQueries::_hash_password(password);
}

#include "db/Database.h"

#include "config.h"

#include "common/Filesystem.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

QString default_admin_password()
{
    return QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
}

namespace {

void bind_text(SQLite::Statement& st, int index, const OptText& value)
{
    if (value)
        st.bind(index, value->toStdString());
    else
        st.bind(index);
}

QStringList column_names(SQLite::Statement& st)
{
    QStringList columns;
    const int n = st.getColumnCount();
    columns.reserve(n);
    for (int i = 0; i < n; ++i)
        columns << QString::fromUtf8(st.getColumnName(i));
    return columns;
}

// The column names are shared by every row of a result.
Record read_row(SQLite::Statement& st, const QStringList& columns)
{
    const int n = columns.size();
    QVector<QVariant> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) {
        const SQLite::Column col = st.getColumn(i);
        switch (col.getType()) {
        case SQLITE_NULL:
            values.append(QVariant());
            break;
        case SQLITE_INTEGER:
            values.append(QVariant(static_cast<qlonglong>(col.getInt64())));
            break;
        case SQLITE_FLOAT:
            values.append(QVariant(col.getDouble()));
            break;
        case SQLITE_BLOB:
            values.append(QVariant(QByteArray(static_cast<const char*>(col.getBlob()), col.getBytes())));
            break;
        default:
            values.append(QVariant(QString::fromUtf8(col.getText(), col.getBytes())));
            break;
        }
    }
    return Record(columns, values);
}

QVector<Record> read_all(SQLite::Statement& st)
{
    QVector<Record> rows;
    QStringList columns;
    while (st.executeStep()) {
        if (columns.isEmpty())
            columns = column_names(st);
        rows << read_row(st, columns);
    }
    return rows;
}

std::optional<Record> read_one(SQLite::Statement& st)
{
    if (st.executeStep())
        return read_row(st, column_names(st));
    return std::nullopt;
}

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
    " label TEXT)",

    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " username TEXT NOT NULL UNIQUE,"
    " password_hash TEXT NOT NULL,"
    " role TEXT NOT NULL CHECK (role IN ('admin', 'viewer')),"
    " created_at TEXT DEFAULT (datetime('now')))",
};

// Lookups by supplier: without them every render of a supplier scans all file
// records and all contacts. Created when the database is opened, so older files
// get them too; an older build opening such a file simply keeps them. The files
// of a supplier come from the index newest upload first, and within one upload
// time in insertion order: the order the table scan and sort gave before, which
// the queries below now state with "id" as their last key.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS files_by_supplier ON files (supplier_id, hochgeladen_am DESC)",
    "CREATE INDEX IF NOT EXISTS contacts_by_supplier ON contacts (supplier_id)",
    // The supplier list in name order without sorting all suppliers at every start.
    "CREATE INDEX IF NOT EXISTS suppliers_by_name ON suppliers (name)",
};

// Effective date first, then upload time, then insertion order.
const char* const kCurrentOrder =
    " ORDER BY COALESCE(gueltig_ab, hochgeladen_am) DESC, hochgeladen_am DESC, id DESC LIMIT 1";

} // namespace

Database::Database(const QString& db_path, const QString& initial_admin_password)
    : initial_admin_password_(initial_admin_password)
{
    ensure_directory(QFileInfo(db_path).path());
    connection_ = std::make_unique<SQLite::Database>(db_path.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    // Room for the whole register in memory.
    connection_->exec("PRAGMA cache_size = -65536");
    ensure_schema();
}

Database::~Database() = default;

void Database::ensure_schema()
{
    connection_->exec("PRAGMA foreign_keys = ON");
    for (const char* sql : kSchema)
        connection_->exec(sql);
    _ensure_admin_user();
    _ensure_new_columns();
    for (const char* sql : kIndexes) {
        try {
            connection_->exec(sql);
        } catch (const SQLite::Exception&) {
            // Only speed depends on an index: a file that cannot take one
            // (a read-only file, say) still opens, as it did before.
        }
    }
}

qint64 Database::_count(const char* sql)
{
    SQLite::Statement st(*connection_, sql);
    st.executeStep();
    return st.getColumn(0).getInt64();
}

void Database::_ensure_admin_user()
{
    if (_count("SELECT COUNT(*) FROM users") > 0)
        return;
    SQLite::Statement st(*connection_, "INSERT INTO users (username, password_hash, role) VALUES (?, ?, 'admin')");
    st.bind(1, "admin");
    st.bind(2, _hash_password(initial_admin_password_).toStdString());
    st.exec();
}

QStringList Database::_column_names(const QString& table)
{
    // Table names here are fixed by the code, never user input.
    SQLite::Statement st(*connection_, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, table.toStdString());
    QStringList names;
    while (st.executeStep())
        names << QString::fromUtf8(st.getColumn(0).getText());
    return names;
}

void Database::_ensure_new_columns()
{
    const auto add_missing = [this](const QString& table, const QStringList& existing, const char* column) {
        if (existing.contains(QString::fromLatin1(column)))
            return;
        try {
            connection_->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                                  .arg(table, QString::fromLatin1(column))
                                  .toStdString());
        } catch (const SQLite::Exception&) {
            // A failed addition must not stop the start.
        }
    };
    const QStringList supplier_columns = _column_names(QStringLiteral("suppliers"));
    for (const char* column : {"zahlungskonditionen", "lieferung", "website"})
        add_missing(QStringLiteral("suppliers"), supplier_columns, column);
    add_missing(QStringLiteral("files"), _column_names(QStringLiteral("files")), "label");
}

QString Database::_hash_password(const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}

qint64 Database::add_supplier(const OptText& name, const OptText& nummer, const OptText& adresse,
                              const OptText& stadt, const OptText& land, const OptText& steuernr,
                              const OptText& website, const OptText& notizen)
{
    SQLite::Statement st(*connection_,
                         "INSERT INTO suppliers (name, nummer, adresse, stadt, land, steuernr, website, notizen)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    int i = 1;
    for (const OptText* v : {&name, &nummer, &adresse, &stadt, &land, &steuernr, &website, &notizen})
        bind_text(st, i++, *v);
    st.exec();
    return connection_->getLastInsertRowid();
}

QVector<SupplierRecord> Database::list_suppliers()
{
    SQLite::Statement st(*connection_, "SELECT * FROM suppliers ORDER BY name");
    return read_all(st);
}

std::optional<SupplierRecord> Database::get_supplier(qint64 supplier_id)
{
    SQLite::Statement st(*connection_, "SELECT * FROM suppliers WHERE id = ?");
    st.bind(1, static_cast<int64_t>(supplier_id));
    return read_one(st);
}

void Database::update_supplier_base(qint64 supplier_id, const OptText& name, const OptText& nummer,
                                    const OptText& adresse, const OptText& stadt, const OptText& land,
                                    const OptText& steuernr, const OptText& website)
{
    SQLite::Statement st(*connection_,
                         "UPDATE suppliers SET"
                         " name = COALESCE(?, name), nummer = COALESCE(?, nummer),"
                         " adresse = COALESCE(?, adresse), stadt = COALESCE(?, stadt),"
                         " land = COALESCE(?, land), steuernr = COALESCE(?, steuernr),"
                         " website = COALESCE(?, website)"
                         " WHERE id = ?");
    int i = 1;
    for (const OptText* v : {&name, &nummer, &adresse, &stadt, &land, &steuernr, &website})
        bind_text(st, i++, *v);
    st.bind(i, static_cast<int64_t>(supplier_id));
    st.exec();
}

void Database::update_supplier_fields(qint64 supplier_id, const OptText& notizen,
                                      const OptText& zahlungskonditionen, const OptText& lieferung)
{
    SQLite::Statement st(*connection_,
                         "UPDATE suppliers SET"
                         " notizen = COALESCE(?, notizen),"
                         " zahlungskonditionen = COALESCE(?, zahlungskonditionen),"
                         " lieferung = COALESCE(?, lieferung)"
                         " WHERE id = ?");
    bind_text(st, 1, notizen);
    bind_text(st, 2, zahlungskonditionen);
    bind_text(st, 3, lieferung);
    st.bind(4, static_cast<int64_t>(supplier_id));
    st.exec();
}

qint64 Database::add_contact(qint64 supplier_id, const OptText& name, const OptText& telefon,
                             const OptText& email, const OptText& rolle, const OptText& notizen)
{
    SQLite::Statement st(*connection_,
                         "INSERT INTO contacts (supplier_id, name, telefon, email, rolle, notizen)"
                         " VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, static_cast<int64_t>(supplier_id));
    int i = 2;
    for (const OptText* v : {&name, &telefon, &email, &rolle, &notizen})
        bind_text(st, i++, *v);
    st.exec();
    return connection_->getLastInsertRowid();
}

QVector<ContactRecord> Database::get_contacts(qint64 supplier_id)
{
    SQLite::Statement st(*connection_, "SELECT * FROM contacts WHERE supplier_id = ? ORDER BY name");
    st.bind(1, static_cast<int64_t>(supplier_id));
    return read_all(st);
}

void Database::update_contact(qint64 contact_id, const OptText& name, const OptText& telefon,
                              const OptText& email, const OptText& rolle, const OptText& notizen)
{
    SQLite::Statement st(*connection_,
                         "UPDATE contacts SET"
                         " name = COALESCE(?, name), telefon = COALESCE(?, telefon),"
                         " email = COALESCE(?, email), rolle = COALESCE(?, rolle),"
                         " notizen = COALESCE(?, notizen)"
                         " WHERE id = ?");
    int i = 1;
    for (const OptText* v : {&name, &telefon, &email, &rolle, &notizen})
        bind_text(st, i++, *v);
    st.bind(i, static_cast<int64_t>(contact_id));
    st.exec();
}

void Database::delete_contact(qint64 contact_id)
{
    SQLite::Statement st(*connection_, "DELETE FROM contacts WHERE id = ?");
    st.bind(1, static_cast<int64_t>(contact_id));
    st.exec();
}

std::optional<FileRecord> Database::get_file_by_id(qint64 file_id)
{
    SQLite::Statement st(*connection_, "SELECT * FROM files WHERE id = ?");
    st.bind(1, static_cast<int64_t>(file_id));
    return read_one(st);
}

QVector<FileRecord> Database::get_files(qint64 supplier_id, const OptText& typ)
{
    if (typ && !typ->isEmpty()) {
        SQLite::Statement st(*connection_,
                             "SELECT * FROM files WHERE supplier_id = ? AND typ = ?"
                             " ORDER BY COALESCE(gueltig_ab, hochgeladen_am) DESC, id");
        st.bind(1, static_cast<int64_t>(supplier_id));
        st.bind(2, typ->toStdString());
        return read_all(st);
    }
    SQLite::Statement st(*connection_, "SELECT * FROM files WHERE supplier_id = ? ORDER BY hochgeladen_am DESC, id");
    st.bind(1, static_cast<int64_t>(supplier_id));
    return read_all(st);
}

QVector<FileRecord> Database::list_all_files()
{
    SQLite::Statement st(*connection_, "SELECT * FROM files ORDER BY supplier_id, id");
    return read_all(st);
}

QVector<FileRecord> Database::get_files_by_size(qint64 size_bytes)
{
    SQLite::Statement st(*connection_, "SELECT * FROM files WHERE size_bytes = ? ORDER BY id");
    st.bind(1, static_cast<int64_t>(size_bytes));
    return read_all(st);
}

QVector<ContactRecord> Database::list_all_contacts()
{
    SQLite::Statement st(*connection_, "SELECT * FROM contacts ORDER BY supplier_id, name, id");
    return read_all(st);
}

qint64 Database::add_file_record(qint64 supplier_id, const OptText& typ, const OptText& filename,
                                 const OptText& path, const OptText& gueltig_ab, const OptText& mimetype,
                                 std::optional<qint64> size_bytes, const OptText& user, const OptText& label)
{
    SQLite::Statement st(*connection_,
                         "INSERT INTO files (supplier_id, typ, filename, path, gueltig_ab, mimetype,"
                         " size_bytes, user, label) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, static_cast<int64_t>(supplier_id));
    bind_text(st, 2, typ);
    bind_text(st, 3, filename);
    bind_text(st, 4, path);
    bind_text(st, 5, gueltig_ab);
    bind_text(st, 6, mimetype);
    if (size_bytes)
        st.bind(7, static_cast<int64_t>(*size_bytes));
    else
        st.bind(7);
    bind_text(st, 8, user);
    bind_text(st, 9, label);
    st.exec();
    return connection_->getLastInsertRowid();
}

void Database::delete_file_record(qint64 file_id)
{
    SQLite::Statement st(*connection_, "DELETE FROM files WHERE id = ?");
    st.bind(1, static_cast<int64_t>(file_id));
    st.exec();
}

std::optional<FileRecord> Database::get_current_pricelist(qint64 supplier_id, const QString& typ)
{
    SQLite::Statement st(*connection_,
                         std::string("SELECT * FROM files WHERE supplier_id = ? AND typ = ?") + kCurrentOrder);
    st.bind(1, static_cast<int64_t>(supplier_id));
    st.bind(2, typ.toStdString());
    return read_one(st);
}

std::optional<FileRecord> Database::get_current_pricelist_by_label(qint64 supplier_id, const QString& typ,
                                                                   const OptText& label)
{
    if (!label)
        return std::nullopt;
    SQLite::Statement st(*connection_, std::string("SELECT * FROM files WHERE supplier_id = ? AND typ = ?"
                                                   " AND label = ?") + kCurrentOrder);
    st.bind(1, static_cast<int64_t>(supplier_id));
    st.bind(2, typ.toStdString());
    st.bind(3, label->toStdString());
    return read_one(st);
}

QStringList Database::get_labels_for_typ(qint64 supplier_id, const QString& typ)
{
    SQLite::Statement st(*connection_,
                         "SELECT DISTINCT label FROM files"
                         " WHERE supplier_id = ? AND typ = ? AND label IS NOT NULL AND label <> ''"
                         " ORDER BY label COLLATE NOCASE");
    st.bind(1, static_cast<int64_t>(supplier_id));
    st.bind(2, typ.toStdString());
    QStringList labels;
    while (st.executeStep()) {
        // By length: a label may hold a NUL, and cut there it would match no file.
        const SQLite::Column label = st.getColumn(0);
        labels << QString::fromUtf8(label.getText(), label.getBytes());
    }
    return labels;
}

QVector<FileRecord> Database::get_pricelist_history(qint64 supplier_id, const OptText& typ)
{
    return get_files(supplier_id, typ);
}

QVector<FileRecord> Database::get_pricelist_history_by_label(qint64 supplier_id, const QString& typ,
                                                             const OptText& label)
{
    if (!label)
        return {};
    SQLite::Statement st(*connection_,
                         "SELECT * FROM files WHERE supplier_id = ? AND typ = ? AND label = ?"
                         " ORDER BY COALESCE(gueltig_ab, hochgeladen_am) DESC, id");
    st.bind(1, static_cast<int64_t>(supplier_id));
    st.bind(2, typ.toStdString());
    st.bind(3, label->toStdString());
    return read_all(st);
}

void Database::seed_sample_data_if_empty()
{
    if (_count("SELECT COUNT(*) FROM suppliers") > 0)
        return;
    const qint64 id = add_supplier(QStringLiteral("Beispiel GmbH"), QStringLiteral("L-001"),
                                   QStringLiteral("Hauptstrasse 1"), QStringLiteral("Berlin"),
                                   QStringLiteral("DE"), std::nullopt, QStringLiteral("https://www.beispiel.de"),
                                   QStringLiteral("Demo-Lieferant zum Testen."));
    add_contact(id, QStringLiteral("Max Mustermann"), QStringLiteral("+49 30 123456"),
                QStringLiteral("max.mustermann@beispiel.de"), QStringLiteral("Vertrieb"));
    add_contact(id, QStringLiteral("Erika Musterfrau"), QStringLiteral("+49 30 654321"),
                QStringLiteral("erika.musterfrau@beispiel.de"), QStringLiteral("Einkauf"));
}

std::optional<UserAccount> Database::verify_user(const QString& username, const QString& password)
{
    SQLite::Statement st(*connection_, "SELECT * FROM users WHERE username = ? AND password_hash = ?");
    st.bind(1, username.toStdString());
    st.bind(2, _hash_password(password).toStdString());
    return read_one(st);
}

bool Database::change_password(const QString& username, const QString& old_password, const QString& new_password)
{
    if (!verify_user(username, old_password))
        return false;
    SQLite::Statement st(*connection_, "UPDATE users SET password_hash = ? WHERE username = ?");
    st.bind(1, _hash_password(new_password).toStdString());
    st.bind(2, username.toStdString());
    st.exec();
    return true;
}

namespace {

// SQLite's default collation compares the bytes of the UTF-8 text, which is
// the order of code points. UTF-16 units give that order once surrogates are
// moved above the rest of the basic plane; no conversion needed.
int compare_code_points(const QString& a, const QString& b)
{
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
        const ushort ua = pa[i].unicode(), ub = pb[i].unicode();
        if (ua != ub)
            return fix(ua) < fix(ub) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// SQLite's NOCASE: only the 26 ASCII letters are folded.
int compare_nocase(const QByteArray& a, const QByteArray& b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a.at(i));
        unsigned char cb = static_cast<unsigned char>(b.at(i));
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A record's sort keys; a null text is SQL NULL, which sorts first.
struct Ranked {
    int index;
    QString typ;
    QString label;
    QString effective;
    QString uploaded;
    qint64 id;
};

// Three-way comparison in SQLite's order, where no value is the least.
int compare_nullable(const QString& a, const QString& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    return compare_code_points(a, b);
}

// True when a comes before b in the current-version order.
bool ranks_before(const Ranked& a, const Ranked& b)
{
    if (const int c = compare_nullable(a.effective, b.effective))
        return c > 0;
    if (const int c = compare_nullable(a.uploaded, b.uploaded))
        return c > 0;
    return a.id > b.id;
}

// The text of a column, null for SQL NULL and for a column the record lacks.
QString text_of(const Record& r, const QString& column)
{
    const QVariant v = r.value(column);
    if (v.isNull())
        return QString();
    QString text = v.toString();
    if (text.isNull())
        text = QLatin1String(""); // an empty text is a value
    return text;
}

} // namespace

QVector<FileRecord> Database::current_by_label(const QVector<FileRecord>& files)
{
    const QString label_col = QStringLiteral("label"), typ_col = QStringLiteral("typ"),
                  valid_col = QStringLiteral("gueltig_ab"), uploaded_col = QStringLiteral("hochgeladen_am");
    QHash<QPair<QString, QString>, Ranked> best;
    for (int i = 0; i < files.size(); ++i) {
        const Record& r = files.at(i);
        const QString label = text_of(r, label_col);
        if (label.isEmpty())
            continue;
        Ranked candidate{i, text_of(r, typ_col), label, text_of(r, valid_col), text_of(r, uploaded_col), r.id()};
        if (candidate.typ.isNull())
            candidate.typ = QLatin1String("");
        if (candidate.effective.isNull())
            candidate.effective = candidate.uploaded;
        const QPair<QString, QString> key(candidate.typ, candidate.label);
        auto it = best.find(key);
        if (it == best.end())
            best.insert(key, candidate);
        else if (ranks_before(candidate, *it))
            *it = candidate;
    }
    struct Sorted {
        QByteArray typ;
        QByteArray label;
        int index;
    };
    std::vector<Sorted> ranked;
    ranked.reserve(size_t(best.size()));
    for (const Ranked& r : qAsConst(best))
        ranked.push_back({r.typ.toUtf8(), r.label.toUtf8(), r.index});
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

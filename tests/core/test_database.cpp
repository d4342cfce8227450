#include "db/Database.h"
#include "common/AppError.h"
#include "common/PermissionDenied.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <memory>
#include <optional>

using DbOp = std::function<void(Database&)>;
// Test table columns travel through QVariant, so the type of a column must be known to Qt's
// meta-type system. Without this line addColumn<DbOp> would not compile.
Q_DECLARE_METATYPE(DbOp)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A relative path, resolved against the current working directory at the moment of opening. It
// must stay equal to the default path of Database, because raw() without an argument is expected
// to open the same file.
const QString kDbPath = QStringLiteral("data/app.db");
const QString kEinkauf = QStringLiteral("preisliste_einkauf");
const QString kVerkauf = QStringLiteral("preisliste_verkauf");
const QString kStandard = QStringLiteral("Standard");

// A second connection on the same file, as another program would have it.
SQLite::Database raw(const QString& path = kDbPath)
{
    // The last argument is the busy timeout in milliseconds. OPEN_CREATE lets write_old_file()
    // start from no file at all; the folder has to exist already.
    return SQLite::Database(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
}

// Gives the columns in the order the table declares them, which the tests compare too. An unknown
// table gives an empty list, not an error.
QStringList column_names(SQLite::Database& c, const char* table)
{
    SQLite::Statement st(c, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, table);
    QStringList names;
    // Text from getColumn() belongs to SQLite and is valid only until the next step, so it is
    // copied into a QString within the loop.
    while (st.executeStep())
        names << QString::fromUtf8(st.getColumn(0).getText());
    return names;
}

// Sorted by name so that callers can compare with a fixed list, whatever the order of creation.
QStringList table_names(SQLite::Database& c)
{
    // The filter hides SQLite's internal tables, such as sqlite_sequence, which appears as soon as
    // a table uses AUTOINCREMENT.
    SQLite::Statement st(c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                            " ORDER BY name");
    QStringList names;
    while (st.executeStep())
        names << QString::fromUtf8(st.getColumn(0).getText());
    return names;
}

// Schema text and every row, to show that an operation changed nothing.
QStringList dump(SQLite::Database& c)
{
    // Schema lines come first, then the rows table by table. Both parts are sorted, so two dumps
    // of the same content are equal line by line.
    QStringList out;
    // The indexes SQLite makes by itself for UNIQUE have no SQL text. Without COALESCE the whole
    // concatenation would be NULL for them.
    SQLite::Statement schema(c, "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master"
                                " ORDER BY type, name");
    while (schema.executeStep())
        out << QString::fromUtf8(schema.getColumn(0).getText());
    // table_names() leaves out SQLite's own tables, so the AUTOINCREMENT counters in
    // sqlite_sequence are not part of a dump. A change to a counter alone goes unnoticed.
    for (const QString& table : table_names(c)) {
        // An identifier cannot be bound as a parameter, so the name is quoted and put into the
        // text. Ordering by rowid keeps the lines stable whichever index the planner might pick.
        SQLite::Statement rows(c, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table).toStdString());
        while (rows.executeStep()) {
            // NULL and empty text must look different, or a change from one to the other would be
            // missed. A row with the values 3, NULL and '' in a table t becomes "t: 3|<null>|".
            QStringList cells;
            for (int i = 0; i < rows.getColumnCount(); ++i)
                cells << (rows.getColumn(i).isNull() ? QStringLiteral("<null>")
                                                     : QString::fromUtf8(rows.getColumn(i).getText()));
            out << table + QLatin1String(": ") + cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

// The table name goes into the SQL unquoted, so this is for plain, fixed names given by a test.
qint64 count(SQLite::Database& c, const char* table)
{
    return c.execAndGet(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table)).toStdString())
        .getInt64();
}

// Computes the expected hash with Qt directly and not through Database, so that a mistake in the
// class cannot confirm itself. The result is 64 lower-case hex digits.
QString sha256_hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Message of the SQLite error the call raised, or a marker when it raised none.
QString sqlite_error(const std::function<void()>& call)
{
    // Exceptions of other types pass through and fail the running test, so a refusal that arrives
    // wrapped in another type is not mistaken for the SQLite one.
    try {
        call();
    } catch (const SQLite::Exception& e) {
        return QString::fromUtf8(e.what());
    }
    // Returned as text instead of an empty string, so a failed comparison says plainly that the
    // call went through.
    return QStringLiteral("<no error>");
}

// Keeps the order of the records, because most callers check the sorting of a query and not just
// which rows it returned.
QVector<qint64> ids(const QVector<Record>& records)
{
    QVector<qint64> out;
    for (const Record& r : records)
        out << r.id();
    return out;
}

// Works for suppliers and contacts alike, since both have a column called name.
QStringList names(const QVector<Record>& records)
{
    QStringList out;
    for (const Record& r : records)
        out << r.text_or_empty(QStringLiteral("name"));
    return out;
}

// An invalid QVariant stands for no value; a null QString is still empty text.
std::optional<QString> opt(const QVariant& v)
{
    // Lets a test table hold both cases in one QVariant column: QVariant() becomes std::nullopt,
    // while QVariant(QString()) is valid and becomes an optional holding empty text.
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The order counts: these lists are compared with the table's declared columns and with
// Record::columns(). A column added to the schema must be entered here at the same position.
const QStringList kSupplierColumns = {"id", "name", "nummer", "adresse", "stadt", "land", "steuernr", "website",
                                      "notizen", "zahlungskonditionen", "lieferung", "created_at"};
const QStringList kContactColumns = {"id", "supplier_id", "name", "telefon", "email", "rolle", "notizen",
                                     "created_at"};
// label and gueltig_bis may also be appended to an older file, in this order. Around user and
// label the result is therefore the same list for new and migrated files.
const QStringList kFileColumns = {"id", "supplier_id", "typ", "filename", "path", "hochgeladen_am",
                                  "gueltig_ab", "mimetype", "size_bytes", "user", "label", "gueltig_bis"};
const QStringList kUserColumns = {"id", "username", "password_hash", "role", "created_at"};

// The indexes opening a file adds, as dump() lists them; nothing else is added.
const QStringList kIndexSchema = {
    "index contacts_by_supplier: CREATE INDEX contacts_by_supplier ON contacts (supplier_id)",
    "index files_by_supplier: CREATE INDEX files_by_supplier ON files (supplier_id, hochgeladen_am DESC)",
    "index suppliers_by_name: CREATE INDEX suppliers_by_name ON suppliers (name)",
    "index suppliers_names: CREATE INDEX suppliers_names ON suppliers (name, id, nummer)"};

// Holds two entries; the adjacent literals after the first one join into a single string.
// migration_adds_missing_columns() removes these lines from a dump by exact comparison, so even a
// changed space in the CREATE statement makes that test fail.
const QStringList kChangeLogSchema = {
    "index change_log_by_supplier: CREATE INDEX change_log_by_supplier ON change_log (supplier_id, id)",
    "table change_log: CREATE TABLE change_log ( id INTEGER PRIMARY KEY, changed_at TEXT NOT NULL, changed_by TEXT "
    "NOT NULL, kind TEXT NOT NULL, table_name TEXT, record_id INTEGER, supplier_id INTEGER, field TEXT, old_value "
    "TEXT, new_value TEXT, note TEXT, prev_hash TEXT NOT NULL, hash TEXT NOT NULL)"};

// Entries of sqlite_master of one type, SQLite's own left out.
QStringList schema_entries(SQLite::Database& c, const char* type)
{
    // Indexes made by SQLite for UNIQUE are named sqlite_autoindex_..., so the name filter leaves
    // just those created by a CREATE INDEX statement.
    SQLite::Statement st(c, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'"
                            " ORDER BY name");
    st.bind(1, type);
    QStringList out;
    while (st.executeStep())
        out << QString::fromUtf8(st.getColumn(0).getText());
    return out;
}

// Asks SQLite how it would run the statement without running it. The steps are joined into one
// line, so an extra step, such as a separate sort, shows up in an exact comparison.
QString query_plan(SQLite::Database& c, const char* sql)
{
    // A prefix cannot be bound, so it is joined to the statement text. Column 3 of the result
    // holds the readable description of a step.
    SQLite::Statement st(c, std::string("EXPLAIN QUERY PLAN ") + sql);
    QStringList steps;
    while (st.executeStep())
        steps << QString::fromUtf8(st.getColumn(3).getText());
    return steps.join(QLatin1String("; "));
}

} // namespace

// One instance serves the whole run, so anything a test must not inherit has to be renewed in
// init(). The lookup of _data slots goes by name: renaming a test without its partner leaves it
// without rows.
class TestDatabase : public QObject {
    Q_OBJECT

private:
    // Owned here and not by the test functions, so the folder outlives the Database and raw
    // connections that a test holds as local variables.
    std::unique_ptr<TempWorkdir> workdir_;

    // A file record with an upload time of the test's choosing.
    qint64 add_file(Database& db, qint64 supplier_id, const QString& typ, const std::optional<QString>& gueltig_ab,
                    const QString& hochgeladen_am, const std::optional<QString>& label)
    {
        // add_file_record() takes no upload time; the database stamps the row itself. The row is
        // therefore inserted normally first and its hochgeladen_am overwritten afterwards.
        const qint64 id = db.add_file_record(supplier_id, typ, QStringLiteral("f.pdf"), QStringLiteral("p/f.pdf"),
                                             gueltig_ab, std::nullopt, std::nullopt, std::nullopt, label);
        // The update goes through a connection of its own and commits at once. It relies on the
        // Database having no transaction open at this point, otherwise the write would have to
        // wait for the lock.
        SQLite::Database c = raw();
        SQLite::Statement st(c, "UPDATE files SET hochgeladen_am = ? WHERE id = ?");
        st.bind(1, hochgeladen_am.toStdString());
        // qint64 is long long, while int64_t is plain long on some platforms. The cast picks one
        // overload of bind() and avoids an ambiguous call there.
        st.bind(2, static_cast<int64_t>(id));
        st.exec();
        return id;
    }

    // Writes a file the way an earlier version of the program did.
    void write_old_file(const QStringList& supplier_missing, bool files_have_label, const QString& users_sql,
                        const QStringList& user_rows)
    {
        // SQLite creates a missing file but not a missing folder.
        QDir().mkpath(QStringLiteral("data"));
        SQLite::Database c = raw();
        // Columns are collected as text so that the four optional ones can be left out one by one.
        QStringList supplier_defs = {"id INTEGER PRIMARY KEY AUTOINCREMENT", "name TEXT NOT NULL",
                                     "nummer TEXT UNIQUE", "adresse TEXT", "stadt TEXT", "land TEXT",
                                     "steuernr TEXT"};
        for (const char* col : {"website", "notizen", "zahlungskonditionen", "lieferung"})
            if (!supplier_missing.contains(QLatin1String(col)))
                supplier_defs << QStringLiteral("%1 TEXT").arg(QLatin1String(col));
        // created_at follows the optional columns. A column added later by the migration therefore
        // lands behind it, and a migrated table has another column order than a new one.
        supplier_defs << QStringLiteral("created_at TEXT DEFAULT (datetime('now'))");
        c.exec(QStringLiteral("CREATE TABLE suppliers (%1)").arg(supplier_defs.join(", ")).toStdString());
        // contacts has the full set of columns in each variant; the variants differ in suppliers,
        // files and users.
        c.exec("CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT,"
               " supplier_id INTEGER NOT NULL REFERENCES suppliers(id) ON DELETE CASCADE, name TEXT NOT NULL,"
               " telefon TEXT, email TEXT, rolle TEXT, notizen TEXT, created_at TEXT DEFAULT (datetime('now')))");
        // This table has no gueltig_bis in either variant, so opening such a file has at least
        // that column to add. It also has no CHECK on typ, unlike a newly created file.
        c.exec(QStringLiteral("CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                              " supplier_id INTEGER NOT NULL REFERENCES suppliers(id) ON DELETE CASCADE,"
                              " typ TEXT NOT NULL, filename TEXT NOT NULL, path TEXT NOT NULL,"
                              " hochgeladen_am TEXT DEFAULT (datetime('now')), gueltig_ab TEXT, mimetype TEXT,"
                              " size_bytes INTEGER, user TEXT%1)")
                   .arg(files_have_label ? QStringLiteral(", label TEXT") : QString())
                   .toStdString());
        // An empty text leaves out the users table altogether, which is a different case from a
        // table without rows. user_rows must be empty then, as the inserts would have no target.
        if (!users_sql.isEmpty())
            c.exec(users_sql.toStdString());
        for (const QString& row : user_rows)
            c.exec(row.toStdString());
        // The first row of a new AUTOINCREMENT table gets id 1, which the contact and the file
        // below refer to. The columns left out, notizen among them, stay NULL, and the fixed old
        // timestamp shows later that the migration did not restamp the row.
        c.exec("INSERT INTO suppliers (name, nummer, adresse, stadt, land, steuernr, created_at)"
               " VALUES ('Alt GmbH', 'A-7', 'Weg 2', 'Bonn', 'DE', '123', '2019-05-05 05:05:05')");
        c.exec("INSERT INTO contacts (supplier_id, name, telefon, created_at)"
               " VALUES (1, 'Olga Alt', '0228', '2019-05-05 05:05:06')");
        // mimetype, user and, where it exists, label are not given and stay NULL.
        c.exec("INSERT INTO files (supplier_id, typ, filename, path, hochgeladen_am, gueltig_ab, size_bytes)"
               " VALUES (1, 'preisliste_einkauf', '2019-05-05_a.pdf', 'data/suppliers/1_alt-gmbh/a.pdf',"
               " '2019-05-05 05:05:07', '2019-06-01', 42)");
    }

private slots:
    // Runs before each test function and, for a test with a table, before each row. No row sees
    // the database file of the one before.
    void init() { workdir_ = std::make_unique<TempWorkdir>(); }
    // Releases the folder before the next init() builds a new one. Assigning in init() alone would
    // construct the new object while the old one still existed.
    void cleanup() { workdir_.reset(); }

    // Covers the first start: opening a path without a file has to create folder, file, tables and
    // one account.
    void new_file_gets_schema_and_bootstrap_admin()
    {
        {
            // The inner block closes the Database before the file is inspected, so the second
            // connection sees what was really written.
            Database db;
            QVERIFY(db.list_suppliers().isEmpty());
            // The macro must expand to a string literal, since QStringLiteral needs one at compile
            // time. The same macro is used below as plain bytes for the hash.
            QVERIFY(db.verify_user(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)));
        }
        QVERIFY(QFileInfo(QStringLiteral("data/app.db")).isFile());
        SQLite::Database c = raw();
        QCOMPARE(table_names(c), QStringList({"change_log", "contacts", "file_checksums", "files", "suppliers", "users"}));
        QCOMPARE(column_names(c, "change_log"),
                 QStringList({"id", "changed_at", "changed_by", "kind", "table_name", "record_id", "supplier_id",
                              "field", "old_value", "new_value", "note", "prev_hash", "hash"}));
        QCOMPARE(column_names(c, "suppliers"), kSupplierColumns);
        QCOMPARE(column_names(c, "contacts"), kContactColumns);
        QCOMPARE(column_names(c, "files"), kFileColumns);
        QCOMPARE(column_names(c, "users"), kUserColumns);

        SQLite::Statement st(c, "SELECT username, password_hash, role FROM users");
        QVERIFY(st.executeStep());
        QCOMPARE(QString::fromUtf8(st.getColumn(0).getText()), QStringLiteral("admin"));
        // The column holds a hash and not the password itself.
        QCOMPARE(QString::fromUtf8(st.getColumn(1).getText()),
                 sha256_hex(QByteArray(LR_INITIAL_ADMIN_PASSWORD)));
        QCOMPARE(QString::fromUtf8(st.getColumn(2).getText()), QStringLiteral("admin"));
        // A second step without a row proves that exactly one account was created.
        QVERIFY(!st.executeStep());
    }

    // Uses a path two folders deep, so the constructor has to create both levels.
    void bootstrap_password_comes_from_the_constructor()
    {
        Database db(QStringLiteral("sub/dir/own.db"), QStringLiteral("Geheim"));
        QVERIFY(QFileInfo(QStringLiteral("sub/dir/own.db")).isFile());
        QVERIFY(db.verify_user(QStringLiteral("admin"), QStringLiteral("Geheim")));
        // The given password replaces the built-in one; it is not accepted in addition to it.
        QVERIFY(!db.verify_user(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)));
    }

    void records_give_fields_by_name_in_table_order()
    {
        Database db;
        // Sets up three cases in one row: a name with text, a nummer without a value and an
        // adresse with empty text.
        const qint64 id = db.add_supplier(QStringLiteral("Nord AG"), std::nullopt, QString());
        const std::optional<SupplierRecord> s = db.get_supplier(id);
        QVERIFY(s);
        QCOMPARE(s->columns(), kSupplierColumns);
        QCOMPARE(s->text(QStringLiteral("name")), std::optional<QString>(QStringLiteral("Nord AG")));
        // Empty text stays a value, a missing argument stays none.
        QCOMPARE(s->text(QStringLiteral("adresse")), std::optional<QString>(QString()));
        QVERIFY(!s->is_null(QStringLiteral("adresse")));
        QVERIFY(s->is_null(QStringLiteral("nummer")));
        QVERIFY(s->is_null(QStringLiteral("zahlungskonditionen")));
        QVERIFY(s->is_null(QStringLiteral("lieferung")));
        // The timestamp has the form of SQLite's datetime('now'), with a blank between date and
        // time and no fraction. The sorting tests depend on this form, because dates are compared
        // as text.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(s->text_or_empty(QStringLiteral("created_at")))
                    .hasMatch());
        const QVariantMap map = s->to_map();
        // QVariantMap sorts its keys alphabetically, so the table order is lost and just the
        // number of columns can be compared.
        QCOMPARE(map.keys().size(), kSupplierColumns.size());
        QCOMPARE(map.value(QStringLiteral("id")).toLongLong(), id);
        QVERIFY(map.value(QStringLiteral("nummer")).isNull());

        // The new supplier is the only one, so the next id does not exist. A missing row gives an
        // empty optional and no exception.
        QVERIFY(!db.get_supplier(id + 1));
        QVERIFY(!db.get_file_by_id(1));
    }

    // The supplier list reads only what it shows and searches: the same
    // suppliers in the same order as the full rows, equal names included.
    void supplier_names_keep_the_order_of_the_full_list()
    {
        Database db;
        int number = 0;
        // The list mixes upper and lower case, umlauts and an empty name, which NOT NULL permits.
        // "Albrecht" occurs twice here and once more below, giving three equal names with the ids
        // 2, 5 and 8.
        for (const char* name : {"Zander KG", "Albrecht", "Müller", "albrecht", "Albrecht", "Äpfel GmbH", ""})
            db.add_supplier(QString::fromUtf8(name), QStringLiteral("N-%1").arg(++number));
        // Has no nummer, so the comparison also covers a NULL in that column.
        db.add_supplier(QStringLiteral("Albrecht"));
        const QVector<SupplierRecord> full = db.list_suppliers();
        const QVector<SupplierRecord> names = db.list_supplier_names();
        QCOMPARE(names.size(), full.size());
        for (int i = 0; i < full.size(); ++i) {
            QCOMPARE(names.at(i).columns(), (QStringList{"id", "name", "nummer"}));
            // The id is the decisive check: if two suppliers with equal names were swapped,
            // comparing the names would not show it.
            QCOMPARE(names.at(i).id(), full.at(i).id());
            QCOMPARE(names.at(i).text(QStringLiteral("name")), full.at(i).text(QStringLiteral("name")));
            QCOMPARE(names.at(i).text(QStringLiteral("nummer")), full.at(i).text(QStringLiteral("nummer")));
        }
    }

    // Takes the clock before and after the insert and expects the stored time between the two.
    void upload_time_is_the_databases_utc_clock()
    {
        Database db;
        const qint64 s = db.add_supplier(QStringLiteral("S"));
        // The stored time has no fraction of a second. An upload at 12:00:05.9 is stored as
        // 12:00:05, which would lie before a start taken at 12:00:05.8; the margin of two seconds
        // absorbs that.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
        const qint64 id = db.add_file_record(s, kEinkauf, QStringLiteral("f.pdf"), QStringLiteral("x/f.pdf"),
                                             QStringLiteral("2025-03-01"), QStringLiteral("application/pdf"),
                                             12345, QStringLiteral("admin"), kStandard);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(2);
        const std::optional<FileRecord> f = db.get_file_by_id(id);
        QVERIFY(f);
        QCOMPARE(f->columns(), kFileColumns);
        QDateTime uploaded = QDateTime::fromString(f->text_or_empty(QStringLiteral("hochgeladen_am")),
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // fromString() takes the text as local time. This changes the meaning to UTC and leaves
        // the digits alone; without it the test would fail on machines in other time zones.
        uploaded.setTimeSpec(Qt::UTC);
        QVERIFY2(uploaded >= before && uploaded <= after, qPrintable(uploaded.toString(Qt::ISODate)));
        QCOMPARE(f->integer(QStringLiteral("size_bytes")), std::optional<qint64>(12345));
        QCOMPARE(f->text(QStringLiteral("label")), std::optional<QString>(kStandard));
        QCOMPARE(f->text(QStringLiteral("user")), std::optional<QString>(QStringLiteral("admin")));
    }

    // Opening an up-to-date file must not repeat any setup step. A second admin account, a new log
    // entry or an altered schema would appear as a difference in the dump.
    void reopening_changes_nothing()
    {
        {
            Database db;
            db.add_supplier(QStringLiteral("Erster"), QStringLiteral("E-1"));
        }
        QStringList before;
        {
            // The block closes this connection before the file is opened again, so it cannot hold
            // a lock or influence the second opening.
            SQLite::Database c = raw();
            before = dump(c);
        }
        { Database again; }
        SQLite::Database c = raw();
        QCOMPARE(dump(c), before);
    }

    // The rows describe files of different ages, by the supplier columns they lack and by whether
    // files has a label column.
    void migration_adds_missing_columns_data()
    {
        QTest::addColumn<QStringList>("supplier_missing");
        QTest::addColumn<bool>("files_have_label");

        // Three supplier columns are listed; the fourth missing column is label, expressed by the
        // false.
        QTest::newRow("all four missing") << QStringList({"zahlungskonditionen", "lieferung", "website"}) << false;
        QTest::newRow("only website missing") << QStringList({"website"}) << true;
        QTest::newRow("terms missing") << QStringList({"zahlungskonditionen", "lieferung"}) << true;
        QTest::newRow("only label missing") << QStringList() << false;
        QTest::newRow("nothing missing") << QStringList() << true;
    }
    void migration_adds_missing_columns()
    {
        QFETCH(QStringList, supplier_missing);
        QFETCH(bool, files_have_label);

        // This table has a CHECK on role, a constraint the migration must leave in place because
        // the last row compares the whole schema text.
        const QString users = QStringLiteral(
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE,"
            " password_hash TEXT NOT NULL, role TEXT NOT NULL CHECK (role IN ('admin', 'viewer')),"
            " created_at TEXT DEFAULT (datetime('now')))");
        write_old_file(supplier_missing, files_have_label, users,
                       {QStringLiteral("INSERT INTO users (username, password_hash, role) VALUES ('chef', '%1', "
                                       "'admin')")
                            .arg(sha256_hex("alt"))});
        // The state of the old file is recorded before the Database is opened, since opening it
        // already performs the migration.
        QStringList old_suppliers, old_files, before;
        {
            SQLite::Database c = raw();
            old_suppliers = column_names(c, "suppliers");
            old_files = column_names(c, "files");
            before = dump(c);
        }

        Database db;

        SQLite::Database c = raw();
        QStringList expected_suppliers = old_suppliers;
        // The order of this loop is the order in which the migration adds the columns. With all
        // three missing the table must end in created_at, zahlungskonditionen, lieferung, website.
        for (const char* col : {"zahlungskonditionen", "lieferung", "website"})
            if (supplier_missing.contains(QLatin1String(col)))
                expected_suppliers << QLatin1String(col);
        QCOMPARE(column_names(c, "suppliers"), expected_suppliers);
        // label is appended first, if it was missing, and gueltig_bis after it.
        QCOMPARE(column_names(c, "files"),
                 (files_have_label ? old_files : old_files + QStringList{"label"}) + QStringList{"gueltig_bis"});
        // Beyond the added columns, opening adds only the lookup indexes and
        // the change log, empty while nothing changed.
        if (supplier_missing.isEmpty() && files_have_label) {
            // The expected additions are taken out of the new dump one by one. What is left must
            // match the old dump, so an addition not listed here makes the test fail.
            QStringList after = dump(c);
            for (const QString& index : kIndexSchema + kChangeLogSchema)
                QVERIFY2(after.removeOne(index), qPrintable(index));
            // And the empty table of the document checksums.
            const int at = after.indexOf(QRegularExpression(QStringLiteral("table file_checksums: .*")));
            // Searched by pattern, as just the presence of this table matters here and not its
            // exact definition. indexOf() gives -1 when it is missing, and removeAt() must not be
            // called with that.
            QVERIFY(at >= 0);
            after.removeAt(at);
            // And the last valid day of a document, without a value in the old rows.
            QStringList expected = before;
            // Rewrites the old dump to what it must look like with the new column. SQLite inserts
            // the text of an added column before the closing parenthesis of the table; the last
            // one has to be found because datetime('now') contains others. The data row ends in
            // "42|<null>|<null>" before and gets one more "|<null>".
            for (QString& line : expected) {
                if (line.startsWith(QLatin1String("table files: ")))
                    line.insert(line.lastIndexOf(QLatin1Char(')')), QStringLiteral(", gueltig_bis TEXT"));
                else if (line.startsWith(QLatin1String("files: ")))
                    line += QStringLiteral("|<null>");
            }
            QCOMPARE(after, expected);
        }

        // Reads the old rows through Database, to show that they are still usable and not just
        // still there.
        const std::optional<SupplierRecord> s = db.get_supplier(1);
        QVERIFY(s);
        QCOMPARE(s->text_or_empty(QStringLiteral("name")), QStringLiteral("Alt GmbH"));
        QCOMPARE(s->text_or_empty(QStringLiteral("nummer")), QStringLiteral("A-7"));
        QCOMPARE(s->text_or_empty(QStringLiteral("steuernr")), QStringLiteral("123"));
        QCOMPARE(s->text_or_empty(QStringLiteral("created_at")), QStringLiteral("2019-05-05 05:05:05"));
        // Holds for each row of the test table: a column is either newly added without a value or
        // existed and was not filled by write_old_file().
        for (const char* col : {"zahlungskonditionen", "lieferung", "website", "notizen"})
            QVERIFY2(s->is_null(QLatin1String(col)), col);

        const QVector<ContactRecord> contacts = db.get_contacts(1);
        QCOMPARE(names(contacts), QStringList{"Olga Alt"});
        QCOMPARE(contacts.first().text_or_empty(QStringLiteral("telefon")), QStringLiteral("0228"));

        const std::optional<FileRecord> f = db.get_file_by_id(1);
        QVERIFY(f);
        QCOMPARE(f->text_or_empty(QStringLiteral("filename")), QStringLiteral("2019-05-05_a.pdf"));
        QCOMPARE(f->text_or_empty(QStringLiteral("gueltig_ab")), QStringLiteral("2019-06-01"));
        QCOMPARE(f->integer(QStringLiteral("size_bytes")), std::optional<qint64>(42));
        // NULL whether the column was there before or has just been added.
        QVERIFY(f->is_null(QStringLiteral("label")));

        // The old account stays the only one.
        QCOMPARE(count(c, "users"), qint64(1));
        QVERIFY(db.verify_user(QStringLiteral("chef"), QStringLiteral("alt")));

        // The added columns take writes like the others.
        db.update_supplier_fields(1, std::nullopt, QStringLiteral("30 Tage"), QStringLiteral("frei Haus"));
        // The arguments after the id are name, nummer, adresse, stadt, land, steuernr and website.
        // Six without a value keep their content, and just the website is written.
        db.update_supplier_base(1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, QStringLiteral("https://alt.example"));
        const std::optional<SupplierRecord> s2 = db.get_supplier(1);
        QCOMPARE(s2->text_or_empty(QStringLiteral("zahlungskonditionen")), QStringLiteral("30 Tage"));
        QCOMPARE(s2->text_or_empty(QStringLiteral("lieferung")), QStringLiteral("frei Haus"));
        QCOMPARE(s2->text_or_empty(QStringLiteral("website")), QStringLiteral("https://alt.example"));
    }

    // Compares the schema objects of new and older files after opening; both must end up with the
    // same set.
    void lookup_indexes_are_the_only_addition_data()
    {
        QTest::addColumn<bool>("old_file");
        QTest::addColumn<bool>("files_have_label");

        // For a new file the second value has no effect, because it is read only when an old file
        // is written.
        QTest::newRow("new file") << false << true;
        QTest::newRow("file of an earlier version") << true << true;
        QTest::newRow("earlier file without labels") << true << false;
    }
    void lookup_indexes_are_the_only_addition()
    {
        QFETCH(bool, old_file);
        QFETCH(bool, files_have_label);

        if (old_file)
            write_old_file({}, files_have_label, QString(), {});
        // In an old file this is the supplier that write_old_file() inserted. A new file replaces
        // the value with the id it gets from add_supplier().
        qint64 supplier = 1;
        {
            // The block ends the Database before other connections work on the file, so the file
            // is examined without the program running.
            Database db;
            if (!old_file)
                supplier = db.add_supplier(QStringLiteral("Neu GmbH"));
            db.add_file_record(supplier, kEinkauf, QStringLiteral("b.pdf"), QStringLiteral("p/b.pdf"),
                               QStringLiteral("2025-01-01"), std::nullopt, std::nullopt, std::nullopt, kStandard);
        }
        SQLite::Database c = raw();
        QCOMPARE(schema_entries(c, "table"),
                 QStringList({"change_log", "contacts", "file_checksums", "files", "suppliers", "users"}));
        QCOMPARE(schema_entries(c, "index"), QStringList({"change_log_by_supplier", "contacts_by_supplier",
                                                          "files_by_supplier", "suppliers_by_name", "suppliers_names"}));
        // Triggers would run inside the writes of other programs that use the file, so their
        // absence is checked explicitly.
        QCOMPARE(schema_entries(c, "trigger"), QStringList());
        QCOMPARE(schema_entries(c, "view"), QStringList());
        QCOMPARE(column_names(c, "files"), kFileColumns);
        QCOMPARE(column_names(c, "contacts"), kContactColumns);
        // Filtering by typ and label happens after the index has narrowed the rows to one
        // supplier. The check looks for the index name alone and leaves the rest of the plan open.
        QVERIFY2(query_plan(c, "SELECT * FROM files WHERE supplier_id = 1 AND typ = 'allgemein' AND label = 'x'")
                     .contains(QLatin1String("files_by_supplier")),
                 "the file lookup uses the index");
        QVERIFY(query_plan(c, "SELECT * FROM contacts WHERE supplier_id = 1")
                    .contains(QLatin1String("contacts_by_supplier")));
        // Here the whole plan is compared. If SQLite had to sort by itself, a further step would
        // follow and the text would differ.
        QCOMPARE(query_plan(c, "SELECT * FROM suppliers ORDER BY name"),
                 QStringLiteral("SCAN suppliers USING INDEX suppliers_by_name"));

        // A program that knows nothing of the indexes reads and writes the file as before,
        // and SQLite keeps the indexes in step with its writes.
        c.exec("INSERT INTO files (supplier_id, typ, filename, path, label)"
               " VALUES (1, 'allgemein', 'c.pdf', 'p/c', 'X')");
        // Removes the row that Database inserted, so the index entries written by one connection
        // are deleted by another.
        c.exec("DELETE FROM files WHERE filename = 'b.pdf'");
        // The check also compares indexes with their tables and gives the single row "ok" when
        // nothing is wrong.
        QCOMPARE(QString::fromUtf8(c.execAndGet("PRAGMA integrity_check").getText()), QStringLiteral("ok"));
        Database again;
        QCOMPARE(again.get_labels_for_typ(supplier, QStringLiteral("allgemein")), QStringList{"X"});
        // The old file still holds a purchase price list from 2019, but without a label, so the
        // list of labels is empty in both cases.
        QVERIFY(again.get_labels_for_typ(supplier, kEinkauf).isEmpty());
        // An old file has its row from 2019 plus c.pdf, a new one just c.pdf.
        QCOMPARE(again.get_files(supplier).size(), old_file ? 2 : 1);
    }

    // The rule under test is that the account is created when users has no rows, whoever the rows
    // belong to.
    void bootstrap_account_only_in_empty_users_table_data()
    {
        QTest::addColumn<QString>("users_sql");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expected_users");

        const QString create = QStringLiteral(
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE,"
            " password_hash TEXT NOT NULL, role TEXT NOT NULL, created_at TEXT DEFAULT (datetime('now')))");
        // One viewer is enough to prevent the bootstrap account, although nobody in this file is
        // an admin then.
        QTest::newRow("only a viewer")
            << create << QStringList{"INSERT INTO users (username, password_hash, role) VALUES ('leser', 'x', 'viewer')"}
            << QStringList{"leser:viewer"};
        QTest::newRow("empty table") << create << QStringList() << QStringList{"admin:admin"};
        // The empty text makes write_old_file() skip the table, so Database has to create it
        // before adding the account.
        QTest::newRow("no table") << QString() << QStringList() << QStringList{"admin:admin"};
    }
    void bootstrap_account_only_in_empty_users_table()
    {
        QFETCH(QString, users_sql);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expected_users);

        write_old_file({}, true, users_sql, rows);
        Database db;
        SQLite::Database c = raw();
        // Name and role are joined into one text per account, which catches surplus accounts as
        // well as wrong roles.
        SQLite::Statement st(c, "SELECT username || ':' || role FROM users ORDER BY id");
        QStringList users;
        while (st.executeStep())
            users << QString::fromUtf8(st.getColumn(0).getText());
        QCOMPARE(users, expected_users);
    }

    // Two failures of opening with different error types: SQLite's own exception for a file with
    // foreign content and AppError for a folder that cannot be created.
    void unusable_file_or_folder_fails_the_constructor()
    {
        // The text is 880 bytes long and so covers the 100-byte header that SQLite checks. An
        // empty file would not do, because SQLite accepts it as a new database.
        write_file(QStringLiteral("data/app.db"), QByteArray("kein SQLite, nur Text\n").repeated(40));
        QCOMPARE(sqlite_error([] { Database db; }), QStringLiteral("file is not a database"));
        // A file that is not a database belongs to someone else; the failed opening must leave its
        // bytes as they were.
        QCOMPARE(read_file(QStringLiteral("data/app.db")), QByteArray("kein SQLite, nur Text\n").repeated(40));

        // The parent of the database file is a plain file: no folder can be made there.
        write_file(QStringLiteral("blocker"), "x");
        try {
            // Reaching the line after this one means that no exception was thrown, which is
            // reported as a failure.
            Database db(QStringLiteral("blocker/app.db"));
            QFAIL("no error");
        } catch (const PermissionDenied&) {
            // Handlers are tried from top to bottom, so this one stands before the one for
            // AppError to single out the type that must not occur here.
            QFAIL("a missing folder is no refusal");
        } catch (const AppError& e) {
            // The message has to name the path, so that the user can tell which location caused
            // the trouble.
            QVERIFY2(e.message().contains(QLatin1String("blocker")), qPrintable(e.message()));
        }
    }

    // Each row pairs an operation with the exact text SQLite gives for it. The operations refer to
    // the four suppliers that the test inserts beforehand with the ids 1 to 4.
    void sqlite_refusals_reach_the_caller_unchanged_data()
    {
        QTest::addColumn<DbOp>("op");
        QTest::addColumn<QString>("message");

        // These texts come from SQLite and contain table and column names, so renaming a column
        // changes them.
        const QString unique = QStringLiteral("UNIQUE constraint failed: suppliers.nummer");
        const QString fk = QStringLiteral("FOREIGN KEY constraint failed");
        QTest::newRow("add with existing nummer")
            << DbOp([](Database& db) { db.add_supplier(QStringLiteral("X"), QStringLiteral("N-1")); }) << unique;
        // QString() is stored as empty text, and that is a value like any other for UNIQUE. It
        // collides with the second supplier, while the NULLs of the third and fourth do not
        // collide.
        QTest::newRow("add with existing empty nummer")
            << DbOp([](Database& db) { db.add_supplier(QStringLiteral("X"), QString()); }) << unique;
        // The third supplier has no nummer; giving it the one of the first must be refused.
        QTest::newRow("update to existing nummer")
            << DbOp([](Database& db) { db.update_supplier_base(3, std::nullopt, QStringLiteral("N-1")); }) << unique;
        QTest::newRow("supplier without name")
            << DbOp([](Database& db) { db.add_supplier(std::nullopt, QStringLiteral("N-9")); })
            << QStringLiteral("NOT NULL constraint failed: suppliers.name");
        QTest::newRow("contact without name")
            << DbOp([](Database& db) { db.add_contact(1, std::nullopt); })
            << QStringLiteral("NOT NULL constraint failed: contacts.name");
        // No supplier has the id 99. SQLite enforces foreign keys per connection and only when
        // switched on, so this row also shows that Database has switched them on.
        QTest::newRow("contact of missing supplier")
            << DbOp([](Database& db) { db.add_contact(99, QStringLiteral("Niemand")); }) << fk;
        QTest::newRow("file of missing supplier") << DbOp([](Database& db) {
            db.add_file_record(99, QStringLiteral("allgemein"), QStringLiteral("a"), QStringLiteral("b"));
        }) << fk;
        // For a CHECK without a name SQLite quotes the condition itself. A further typ in the
        // schema therefore changes the expected message.
        QTest::newRow("file with unknown typ") << DbOp([](Database& db) {
            db.add_file_record(1, QStringLiteral("preisliste"), QStringLiteral("a"), QStringLiteral("b"));
        }) << QStringLiteral("CHECK constraint failed: typ IN ('allgemein', 'preisliste_einkauf', 'preisliste_verkauf')");
        QTest::newRow("file without filename") << DbOp([](Database& db) {
            db.add_file_record(1, QStringLiteral("allgemein"), std::nullopt, QStringLiteral("b"));
        }) << QStringLiteral("NOT NULL constraint failed: files.filename");
        QTest::newRow("file without path") << DbOp([](Database& db) {
            db.add_file_record(1, QStringLiteral("allgemein"), QStringLiteral("a"), std::nullopt);
        }) << QStringLiteral("NOT NULL constraint failed: files.path");
    }
    void sqlite_refusals_reach_the_caller_unchanged()
    {
        QFETCH(DbOp, op);
        QFETCH(QString, message);

        // The suppliers are inserted before the dump, so that it describes the state right before
        // the refused operation.
        Database db;
        db.add_supplier(QStringLiteral("Eins"), QStringLiteral("N-1"));
        db.add_supplier(QStringLiteral("Zwei"), QString());
        db.add_supplier(QStringLiteral("Drei"));
        // Suppliers without nummer live side by side.
        db.add_supplier(QStringLiteral("Vier"));
        QStringList before;
        {
            SQLite::Database c = raw();
            before = dump(c);
        }
        // op() is wrapped because sqlite_error() takes a function without arguments. A row that
        // raises nothing yields the marker text and fails here.
        QCOMPARE(sqlite_error([&] { op(db); }), message);
        SQLite::Database c = raw();
        // The dump includes change_log, so a log entry left behind by a refused write would be
        // found as well.
        QCOMPARE(dump(c), before);
    }

    // Shows that a lock held by another program leads to a limited wait and then to SQLite's
    // error, not to an immediate failure or an endless wait.
    void busy_database_waits_five_seconds_then_fails()
    {
        Database db;
        SQLite::Database other = raw();
        // Takes the lock at once, whereas a plain BEGIN would wait for the first statement that
        // needs one.
        other.exec("BEGIN EXCLUSIVE");
        QElapsedTimer timer;
        timer.start();
        const QString error = sqlite_error([&] { db.add_supplier(QStringLiteral("Gesperrt")); });
        const qint64 waited = timer.elapsed();
        // Done before the checks, since the insert at the end needs the lock released.
        other.exec("ROLLBACK");
        QCOMPARE(error, QStringLiteral("database is locked"));
        // The lower limit lies half a second under the nominal five seconds, for small deviations
        // in how the waiting is counted. The upper one leaves room for a slow machine.
        QVERIFY2(waited >= 4500 && waited < 15000, qPrintable(QString::number(waited)));
        // The lock is gone, the connection works again.
        QVERIFY(db.add_supplier(QStringLiteral("Frei")) > 0);
    }

    // A key in given means that the argument is passed, a missing key that it is passed without a
    // value. op selects which of the three update methods is called.
    void updates_keep_fields_without_value_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QVariantMap>("given");

        QTest::newRow("base: nothing given") << "base" << QVariantMap();
        // The key is present with empty text, which must overwrite the old nummer. Leaving the key
        // out would keep it.
        QTest::newRow("base: empty nummer replaces")
            << "base" << QVariantMap{{"nummer", QString()}};
        QTest::newRow("base: name and website")
            << "base" << QVariantMap{{"name", "Neu"}, {"website", "https://neu.example"}};
        QTest::newRow("base: all seven")
            << "base" << QVariantMap{{"name", "n"}, {"nummer", "u"}, {"adresse", "a"}, {"stadt", "s"},
                                     {"land", "l"}, {"steuernr", "t"}, {"website", "w"}};
        QTest::newRow("fields: nothing given") << "fields" << QVariantMap();
        QTest::newRow("fields: three empty texts")
            << "fields" << QVariantMap{{"notizen", QString()}, {"zahlungskonditionen", QString()},
                                       {"lieferung", QString()}};
        // notizen is not given and has to keep "alt-notizen", while the other two take their new
        // texts.
        QTest::newRow("fields: notes kept")
            << "fields" << QVariantMap{{"zahlungskonditionen", "14 Tage"}, {"lieferung", "Spedition"}};
        QTest::newRow("contact: nothing given") << "contact" << QVariantMap();
        QTest::newRow("contact: empty email and new role")
            << "contact" << QVariantMap{{"email", QString()}, {"rolle", "Chef"}};
    }
    void updates_keep_fields_without_value()
    {
        QFETCH(QString, op);
        QFETCH(QVariantMap, given);

        Database db;
        // All text columns get a recognisable content, so that a field cleared by mistake stands
        // out. The two columns for terms follow through update_supplier_fields().
        const qint64 sid = db.add_supplier(QStringLiteral("alt-name"), QStringLiteral("alt-nummer"),
                                           QStringLiteral("alt-adresse"), QStringLiteral("alt-stadt"),
                                           QStringLiteral("alt-land"), QStringLiteral("alt-steuernr"),
                                           QStringLiteral("alt-website"), QStringLiteral("alt-notizen"));
        db.update_supplier_fields(sid, std::nullopt, QStringLiteral("alt-zahlungskonditionen"),
                                  QStringLiteral("alt-lieferung"));
        const qint64 cid = db.add_contact(sid, QStringLiteral("alt-name"), QStringLiteral("alt-telefon"),
                                          QStringLiteral("alt-email"), QStringLiteral("alt-rolle"),
                                          QStringLiteral("alt-notizen"));
        // A neighbour that no update may touch.
        const qint64 other = db.add_supplier(QStringLiteral("Nachbar"), QStringLiteral("N"));
        const qint64 other_contact = db.add_contact(other, QStringLiteral("Nachbarin"));
        // Taken before the update and compared at the end, so an UPDATE that hits too many rows is
        // noticed.
        const QVariantMap other_before = db.get_supplier(other)->to_map();

        // Turns a field of the test row into an argument: a missing key gives no value, an empty
        // text stays a value. For "base: name and website" g("name") is "Neu" and g("stadt") is
        // std::nullopt.
        const auto g = [&](const char* f) { return given.contains(QLatin1String(f)) ? opt(given.value(QLatin1String(f))) : std::nullopt; };
        Record before, after;
        if (op == QLatin1String("contact")) {
            // The supplier has a single contact, so the first one is the contact with the id cid.
            before = db.get_contacts(sid).first();
            db.update_contact(cid, g("name"), g("telefon"), g("email"), g("rolle"), g("notizen"));
            after = db.get_contacts(sid).first();
        } else {
            before = *db.get_supplier(sid);
            if (op == QLatin1String("base"))
                db.update_supplier_base(sid, g("name"), g("nummer"), g("adresse"), g("stadt"), g("land"),
                                        g("steuernr"), g("website"));
            else
                db.update_supplier_fields(sid, g("notizen"), g("zahlungskonditionen"), g("lieferung"));
            after = *db.get_supplier(sid);
        }
        // Goes through all columns, including id and created_at, which an update must not change
        // either.
        for (const QString& column : before.columns()) {
            const QVariant expected = given.contains(column) ? given.value(column) : before.value(column);
            // Compared as text because the values differ in type: the id is a number, the given
            // values are strings.
            QCOMPARE(after.value(column).toString(), expected.toString());
            // Each column was filled at the start, so none may be NULL afterwards. This
            // distinguishes a stored empty text from a removed value, which look alike as strings.
            QCOMPARE(after.value(column).isNull(), false);
        }
        QCOMPARE(db.get_supplier(other)->to_map(), other_before);
        QCOMPARE(db.get_contacts(other).first().id(), other_contact);
    }

    // An UPDATE or DELETE without a matching row is no error in SQL, and Database passes that on
    // without an exception.
    void writes_to_missing_ids_are_quiet()
    {
        Database db;
        db.add_supplier(QStringLiteral("Da"));
        QStringList before;
        {
            SQLite::Database c = raw();
            before = dump(c);
        }
        // The id 42 is far above the single existing one. As the dump covers change_log, the
        // comparison below also proves that nothing was logged for these calls.
        db.update_supplier_base(42, QStringLiteral("x"));
        db.update_supplier_fields(42, QStringLiteral("x"));
        db.update_contact(42, QStringLiteral("x"));
        db.delete_contact(42);
        db.delete_file_record(42);
        SQLite::Database c = raw();
        QCOMPARE(dump(c), before);
    }

    // Follows contacts from adding through sorting to deletion, with a second supplier whose
    // contact must not turn up in the first one's list.
    void contacts_are_added_and_deleted()
    {
        Database db;
        const qint64 a = db.add_supplier(QStringLiteral("A"));
        const qint64 b = db.add_supplier(QStringLiteral("B"));
        const qint64 c1 = db.add_contact(a, QStringLiteral("Uwe"), QStringLiteral("1"), std::nullopt,
                                         QStringLiteral("Vertrieb"));
        const qint64 c2 = db.add_contact(a, QStringLiteral("Ina"));
        db.add_contact(b, QStringLiteral("Bea"));
        // Contacts come sorted by name: "Ina", added second, stands before "Uwe".
        QCOMPARE(ids(db.get_contacts(a)), QVector<qint64>({c2, c1}));
        const ContactRecord uwe = db.get_contacts(a).last();
        QCOMPARE(uwe.columns(), kContactColumns);
        QCOMPARE(uwe.integer(QStringLiteral("supplier_id")), std::optional<qint64>(a));
        QVERIFY(uwe.is_null(QStringLiteral("email")));
        QCOMPARE(uwe.text_or_empty(QStringLiteral("rolle")), QStringLiteral("Vertrieb"));
        // The contact of the other supplier has the id after c2, so at the end a new contact must
        // get a number above c2 + 1.
        db.delete_contact(c2);
        QCOMPARE(ids(db.get_contacts(a)), QVector<qint64>({c1}));
        // Ids of deleted rows are never given again.
        QVERIFY(db.add_contact(a, QStringLiteral("Neu")) > c2 + 1);
        QVERIFY(db.get_contacts(42).isEmpty());
    }

    // Sorting follows the character codes and not the language: Z is U+005A, a is U+0061 and Ä is
    // U+00C4. A German dictionary order would be alpha, Äpfel, Zeta.
    void names_sort_by_code_point()
    {
        Database db;
        for (const char* name : {"Äpfel KG", "alpha AG", "Zeta GmbH"})
            db.add_supplier(QString::fromUtf8(name));
        QCOMPARE(names(db.list_suppliers()), QStringList({"Zeta GmbH", "alpha AG", QString::fromUtf8("Äpfel KG")}));
        // Equal names keep the order of insertion, as when the list was sorted from a table scan.
        const qint64 second = db.add_supplier(QStringLiteral("Zeta GmbH"));
        db.add_supplier(QStringLiteral("Mitte"));
        const qint64 third = db.add_supplier(QStringLiteral("Zeta GmbH"));
        // The list now reads Mitte, three times Zeta GmbH, alpha AG, Äpfel KG. Skipping one entry
        // and taking three gives the equal names, whose ids 3, 4 and 6 must ascend.
        QCOMPARE(ids(db.list_suppliers()).mid(1, 3), QVector<qint64>({3, second, third}));
        // The supplier with the id 3 is the first "Zeta GmbH"; any existing supplier would do for
        // the contacts.
        const qint64 sid = 3;
        for (const char* name : {"alpha AG", "Äpfel KG", "Zeta GmbH"})
            db.add_contact(sid, QString::fromUtf8(name));
        QCOMPARE(names(db.get_contacts(sid)), QStringList({"Zeta GmbH", "alpha AG", QString::fromUtf8("Äpfel KG")}));
    }

    // Fixed values keep existing accounts usable: if the way of hashing changed, stored passwords
    // would no longer match, and this test would show it.
    void hashes_are_sha256_hex_of_utf8_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("hash");
        QTest::newRow("tulpe") << "tulpe" << "9304c1265cffffcfcdb480f276d5c9d54bf62408f40eed512cc93dde0eefd5f5";
        QTest::newRow("empty") << "" << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        // The umlauts decide about the encoding. In UTF-8 the five characters are seven bytes;
        // hashing Latin-1 bytes would give another result.
        QTest::newRow("umlauts") << QString::fromUtf8("Grüße")
                                 << "f83e039796c6453a10f5519e39fd113901572316a1a8ea07cb525d2801dfd074";
    }
    void hashes_are_sha256_hex_of_utf8()
    {
        QFETCH(QString, password);
        QFETCH(QString, hash);
        QCOMPARE(Database::_hash_password(password), hash);
    }

    // Neither name nor password is trimmed or compared without regard to case.
    void verify_user_matches_exactly_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("found");
        const QString pw = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
        QTest::newRow("right") << "admin" << pw << true;
        QTest::newRow("user name in other case") << "Admin" << pw << false;
        // Works as long as the initial password contains a lower-case letter. Otherwise toUpper()
        // would return the same password, and the row would expect the wrong result.
        QTest::newRow("password in other case") << "admin" << pw.toUpper() << false;
        QTest::newRow("password with blank") << "admin" << pw + QLatin1Char(' ') << false;
        QTest::newRow("user name with blank") << " admin" << pw << false;
        QTest::newRow("unknown user") << "gast" << pw << false;
    }
    void verify_user_matches_exactly()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, found);
        Database db;
        const std::optional<UserAccount> account = db.verify_user(username, password);
        QCOMPARE(account.has_value(), found);
        // There is an account to look at only in the first row; the optional must not be
        // dereferenced in the others.
        if (found) {
            QCOMPARE(account->columns(), kUserColumns);
            QCOMPARE(account->text_or_empty(QStringLiteral("username")), QStringLiteral("admin"));
            QCOMPARE(account->text_or_empty(QStringLiteral("role")), QStringLiteral("admin"));
        }
    }

    // The last column tells both the expected return value and whether the stored password may
    // differ afterwards.
    void change_password_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("old_password");
        QTest::addColumn<QString>("new_password");
        QTest::addColumn<bool>("changed");
        const QString pw = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
        QTest::newRow("wrong old password") << "admin" << "falsch" << "neu" << false;
        QTest::newRow("user name in other case") << "Admin" << pw << "neu" << false;
        QTest::newRow("right old password") << "admin" << pw << QString::fromUtf8("Grüße") << true;
        // Database accepts an empty password; it sets no rule for the length.
        QTest::newRow("empty new password") << "admin" << pw << "" << true;
    }
    void change_password()
    {
        QFETCH(QString, username);
        QFETCH(QString, old_password);
        QFETCH(QString, new_password);
        QFETCH(bool, changed);

        Database db;
        QCOMPARE(db.change_password(username, old_password, new_password), changed);
        const QString pw = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
        // Old and new password are both tried, so a change that returned true but kept the old
        // password valid would fail. After a refused change the roles are reversed.
        QCOMPARE(db.verify_user(QStringLiteral("admin"), pw).has_value(), !changed);
        QCOMPARE(db.verify_user(QStringLiteral("admin"), new_password).has_value(), changed);
        SQLite::Database c = raw();
        // The table holds just the bootstrap account, so the query needs no condition. The hash is
        // compared with the UTF-8 bytes of the password in force.
        QCOMPARE(QString::fromUtf8(c.execAndGet("SELECT password_hash FROM users").getText()),
                 sha256_hex((changed ? new_password : pw).toUtf8()));
    }

    // The order depends on the call: with a type the date of effect counts, or the upload time
    // where there is none; without a type the upload time alone counts.
    void get_files_orders_by_effective_date_or_upload()
    {
        Database db;
        const qint64 s = db.add_supplier(QStringLiteral("S"));
        const qint64 other = db.add_supplier(QStringLiteral("T"));
        // Dates of effect and upload times are chosen to run against each other, so the two orders
        // differ: a has the latest upload but the earliest date among the purchase lists.
        const qint64 a = add_file(db, s, kEinkauf, QStringLiteral("2025-01-01"), "2025-05-01 10:00:00", kStandard);
        const qint64 b = add_file(db, s, kEinkauf, std::nullopt, "2025-02-01 10:00:00", std::nullopt);
        const qint64 c = add_file(db, s, kVerkauf, QStringLiteral("2030-01-01"), "2025-03-01 10:00:00", kStandard);
        const qint64 d = add_file(db, s, kEinkauf, QStringLiteral("2025-03-01"), "2025-01-01 10:00:00", kStandard);
        add_file(db, other, kEinkauf, QStringLiteral("2099-01-01"), "2099-01-01 10:00:00", kStandard);

        // Newest first by 2025-03-01 for d, the upload on 2025-02-01 for b, which has no date, and
        // 2025-01-01 for a.
        QCOMPARE(ids(db.get_files(s, kEinkauf)), QVector<qint64>({d, b, a}));
        QCOMPARE(ids(db.get_pricelist_history(s, kEinkauf)), QVector<qint64>({d, b, a}));
        // b has no label and drops out; the others keep their order.
        QCOMPARE(ids(db.get_pricelist_history_by_label(s, kEinkauf, kStandard)), QVector<qint64>({d, a}));
        // An empty type counts as no type. The uploads run from May for a over March for c and
        // February for b to January for d, and the date 2030 of c plays no part.
        QCOMPARE(ids(db.get_files(s, QString())), QVector<qint64>({a, c, b, d}));
        QCOMPARE(ids(db.get_files(s)), QVector<qint64>({a, c, b, d}));
        QCOMPARE(ids(db.get_pricelist_history(s, std::nullopt)), QVector<qint64>({a, c, b, d}));
        QVERIFY(db.get_files(s, QStringLiteral("allgemein")).isEmpty());
        QVERIFY(db.get_files(42).isEmpty());
    }

    // Records are given as [gueltig_ab or null, hochgeladen_am], inserted in order
    // with the label Standard; expected is the 1-based position of the current one.
    void current_version_data()
    {
        QTest::addColumn<QVariantList>("records");
        QTest::addColumn<int>("expected");

        // The pair is wrapped in a QVariant of its own, so that it stays one element of the outer
        // list instead of being merged into it.
        const auto r = [](const QVariant& gueltig_ab, const char* uploaded) {
            return QVariant(QVariantList{gueltig_ab, QString::fromLatin1(uploaded)});
        };
        // An invalid QVariant, which opt() turns into a missing date.
        const QVariant none;
        const QVariantList example = {r("2025-01-01", "2025-01-02 10:00:00"), r("2025-06-01", "2025-01-03 10:00:00"),
                                      r("2025-03-01", "2025-05-01 10:00:00"), r("2025-06-01", "2025-01-04 10:00:00"),
                                      r(none, "2025-06-01 07:00:00")};
        // Replays five uploads one insertion at a time: 2 is current
        // before its date, 3 never becomes current, 5 wins last.
        const int current_after[] = {1, 2, 2, 4, 5};
        // example.mid(0, n) is the state after n uploads. With four records, 2 and 4 share the
        // date 2025-06-01, and 4 wins by its later upload.
        for (int n = 1; n <= 5; ++n)
            QTest::addRow("five uploads, records 1-%d", n) << example.mid(0, n) << current_after[n - 1];
        // The fifth upload has an old date here instead of none. 2024-01-01 is below all the
        // others, so its late upload does not help and 4 stays current.
        QTest::newRow("five uploads without record 5")
            << QVariantList{example[0], example[1], example[2], example[3], r("2024-01-01", "2025-06-01 07:00:00")}
            << 4;
        // Position in the table and upload time disagree here, which shows that the upload time is
        // compared before the id.
        QTest::newRow("same date: later upload beats higher id")
            << QVariantList{r("2025-01-01", "2025-02-01 10:00:00"), r("2025-01-01", "2025-01-05 10:00:00")} << 1;
        QTest::newRow("same date, same second: higher id")
            << QVariantList{r("2025-01-01", "2025-01-05 10:00:00"), r("2025-01-01", "2025-01-05 10:00:00")} << 2;
        QTest::newRow("no date, same second: higher id")
            << QVariantList{r(none, "2025-01-05 10:00:00"), r(none, "2025-01-05 10:00:00")} << 2;
        // Values are compared as text. "2025-03-01 00:00:01" begins with "2025-03-01" and is
        // longer, so it sorts higher.
        QTest::newRow("upload time outranks a date of the same day")
            << QVariantList{r(none, "2025-03-01 00:00:01"), r("2025-03-01", "2025-03-05 00:00:00")} << 1;
        // The texts differ at the tenth character, 2 against 1, so the time of day behind it no
        // longer matters.
        QTest::newRow("a later date outranks an upload time")
            << QVariantList{r(none, "2025-03-01 23:59:59"), r("2025-03-02", "2025-01-01 00:00:00")} << 2;
        // Empty text is a value, so the upload time does not step in for it, and it sorts below
        // any date.
        QTest::newRow("empty date sorts before every date")
            << QVariantList{r("2020-01-01", "2020-01-01 00:00:00"), r("", "2025-09-01 00:00:00")} << 1;
        QTest::newRow("empty date alone") << QVariantList{r("", "2025-09-01 00:00:00")} << 1;
        // The current day plays no part in the choice: a list with a date far ahead wins at once.
        QTest::newRow("future date is current at once")
            << QVariantList{r("2999-12-31", "2025-01-01 00:00:00"), r(none, "2025-06-01 00:00:00")} << 1;
        // 0 stands for no current record, as positions start at 1.
        QTest::newRow("no records") << QVariantList() << 0;
    }
    // Surrounds the records of the row with strangers dated 9999. If the query ignored supplier,
    // type or label, one of them would win.
    void current_version()
    {
        QFETCH(QVariantList, records);
        QFETCH(int, expected);

        Database db;
        const qint64 s = db.add_supplier(QStringLiteral("S"));
        const qint64 other = db.add_supplier(QStringLiteral("T"));
        // Records that must not compete: other supplier, other type.
        add_file(db, other, kEinkauf, QStringLiteral("9999-01-01"), "9999-01-01 00:00:00", kStandard);
        add_file(db, s, kVerkauf, QStringLiteral("9999-01-01"), "9999-01-01 00:00:00", kStandard);
        QVector<qint64> inserted;
        for (const QVariant& v : records) {
            const QVariantList rec = v.toList();
            // Collects the ids in the order of the row, so that a position can be translated into
            // an id later.
            inserted << add_file(db, s, kEinkauf, opt(rec[0]), rec[1].toString(), kStandard);
        }
        // Records without label and with the label in other case form other groups.
        add_file(db, s, kEinkauf, QStringLiteral("9999-01-01"), "9999-01-01 00:00:00", std::nullopt);
        add_file(db, s, kEinkauf, QStringLiteral("9999-01-01"), "9999-01-01 00:00:00", QStringLiteral("standard"));

        const std::optional<FileRecord> current = db.get_current_pricelist_by_label(s, kEinkauf, kStandard);
        // The strangers exist in this case too, so an empty result proves that none of them
        // slipped in.
        if (expected == 0) {
            QVERIFY(!current);
            return;
        }
        QVERIFY(current);
        // expected counts from 1, the vector from 0.
        QCOMPARE(current->id(), inserted[expected - 1]);
    }

    // Nothing marks a record as current in these tests; the answer is worked out from the
    // remaining rows, so deleting the winner must bring up the next one.
    void deleting_the_current_record_promotes_the_next()
    {
        Database db;
        const qint64 s = db.add_supplier(QStringLiteral("S"));
        // In a new file the six records get the ids 1 to 6 in this order, and the checks below use
        // these numbers directly.
        add_file(db, s, kEinkauf, QStringLiteral("2025-01-01"), "2025-01-02 10:00:00", kStandard);
        add_file(db, s, kEinkauf, QStringLiteral("2025-06-01"), "2025-01-03 10:00:00", kStandard);
        add_file(db, s, kEinkauf, QStringLiteral("2025-03-01"), "2025-05-01 10:00:00", kStandard);
        add_file(db, s, kEinkauf, QStringLiteral("2025-06-01"), "2025-01-04 10:00:00", kStandard);
        add_file(db, s, kEinkauf, std::nullopt, "2025-06-01 07:00:00", kStandard);
        // A second label with the oldest date. It stays in the background until the last record
        // with the label Standard is gone.
        add_file(db, s, kEinkauf, QStringLiteral("2020-01-01"), "2020-01-01 00:00:00", QStringLiteral("Alt"));

        const QVector<qint64> history = ids(db.get_pricelist_history_by_label(s, kEinkauf, kStandard));
        QCOMPARE(history.size(), 5);
        QCOMPARE(history[0], qint64(5));
        // Records 2 and 4 have the same date of effect. Their order in the history is left open
        // here, so they are compared as a set.
        QCOMPARE(QSet<qint64>({history[1], history[2]}), QSet<qint64>({2, 4}));
        QCOMPARE(history.mid(3), QVector<qint64>({3, 1}));

        // Ranks 1 to 5 of the five uploads.
        for (const qint64 id : {5, 4, 2, 3, 1}) {
            // Asked before the deletion at the end of the loop, so the id is the best of those
            // still present. With 5 gone, 4 beats 2 by its later upload.
            QCOMPARE(db.get_current_pricelist_by_label(s, kEinkauf, kStandard)->id(), id);
            // Without a label all groups compete; the group Standard still wins because its dates
            // are later than 2020.
            QCOMPARE(db.get_current_pricelist(s, kEinkauf)->id(), id);
            // Standard stays in the list while at least one record carries it, which is true in
            // each pass up to this point.
            QCOMPARE(db.get_labels_for_typ(s, kEinkauf), QStringList({"Alt", "Standard"}));
            db.delete_file_record(id);
        }
        QVERIFY(!db.get_current_pricelist_by_label(s, kEinkauf, kStandard));
        // Now the record of the other label is the best one left of this type.
        QCOMPARE(db.get_current_pricelist(s, kEinkauf)->id(), qint64(6));
        QCOMPARE(db.get_labels_for_typ(s, kEinkauf), QStringList({"Alt"}));
        QVERIFY(db.get_pricelist_history_by_label(s, kEinkauf, kStandard).isEmpty());
    }

    void labels_data()
    {
        QTest::addColumn<QVariantList>("labels");
        QTest::addColumn<QStringList>("expected");
        // NOCASE treats just the letters A to Z alike in both cases, so apfel sorts before Birne.
        // Ä begins with a byte above all ASCII letters and comes after Z.
        QTest::newRow("NOCASE, non-ASCII after ASCII")
            << QVariantList{QString::fromUtf8("Zubehör"), QString::fromUtf8("Ärmel"), "apfel", "Birne"}
            << QStringList{"apfel", "Birne", QString::fromUtf8("Zubehör"), QString::fromUtf8("Ärmel")};
        // B is given twice and listed once; NULL and empty text do not appear.
        QTest::newRow("no value and empty text are no labels")
            << QVariantList{QVariant(), "", "B", "A", "B"} << QStringList{"A", "B"};
        // Labels are not trimmed. A blank sorts before the letters, so " Zeta" comes first.
        QTest::newRow("leading space is its own label") << QVariantList{"Zeta", " Zeta"}
                                                        << QStringList{" Zeta", "Zeta"};
        // NOCASE does not fold umlauts, so these are two labels, sorted by their bytes.
        QTest::newRow("umlauts differ by case")
            << QVariantList{QString::fromUtf8("ä"), QString::fromUtf8("Ä")}
            << QStringList{QString::fromUtf8("Ä"), QString::fromUtf8("ä")};
        QTest::newRow("only records without label") << QVariantList{QVariant(), QVariant()} << QStringList();
    }
    void labels()
    {
        QFETCH(QVariantList, labels);
        QFETCH(QStringList, expected);

        Database db;
        const qint64 s = db.add_supplier(QStringLiteral("S"));
        const qint64 other = db.add_supplier(QStringLiteral("T"));
        // Labels of another supplier and of another type, neither of which may appear in the
        // result.
        add_file(db, other, kEinkauf, std::nullopt, "2025-01-01 00:00:00", QStringLiteral("Fremd"));
        add_file(db, s, kVerkauf, std::nullopt, "2025-01-01 00:00:00", QStringLiteral("Verkauf"));
        int n = 0;
        // Each record gets a second of its own: the first is padded to "00:00:01", the second to
        // "00:00:02".
        for (const QVariant& label : labels)
            add_file(db, s, kEinkauf, std::nullopt, QStringLiteral("2025-01-01 00:00:%1").arg(++n, 2, 10, QLatin1Char('0')),
                     opt(label));
        QCOMPARE(db.get_labels_for_typ(s, kEinkauf), expected);
        // Without labels there is still a current record of the type.
        QCOMPARE(db.get_current_pricelist(s, kEinkauf).has_value(), !labels.isEmpty());
    }

    // Sorting ignores the case of ASCII letters, but the grouping does not: Standard and standard
    // are two labels with a history of their own.
    void labels_compare_exactly()
    {
        Database db;
        const qint64 s = db.add_supplier(QStringLiteral("S"));
        const qint64 upper = add_file(db, s, kEinkauf, std::nullopt, "2025-01-01 00:00:00", kStandard);
        const qint64 lower = add_file(db, s, kEinkauf, std::nullopt, "2025-01-02 00:00:00", QStringLiteral("standard"));
        add_file(db, s, kEinkauf, std::nullopt, "2025-01-03 00:00:00", std::nullopt);
        const QStringList labels = db.get_labels_for_typ(s, kEinkauf);
        // For NOCASE the two labels are equal, so their order is not fixed, and they are compared
        // as a set.
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()), QSet<QString>({"Standard", "standard"}));
        // A set would swallow a label listed twice; the size reveals it.
        QCOMPARE(labels.size(), 2);
        // The record with the other spelling is newer and would win if both belonged to one group.
        QCOMPARE(db.get_current_pricelist_by_label(s, kEinkauf, kStandard)->id(), upper);
        QCOMPARE(ids(db.get_pricelist_history_by_label(s, kEinkauf, QStringLiteral("standard"))),
                 QVector<qint64>({lower}));
        // A label without value matches nothing, not even records without label.
        QVERIFY(!db.get_current_pricelist_by_label(s, kEinkauf, std::nullopt));
        QVERIFY(db.get_pricelist_history_by_label(s, kEinkauf, std::nullopt).isEmpty());
    }

    // Sample data may go into an empty register only, and one existing supplier counts as not
    // empty.
    void seed_fills_only_an_empty_register()
    {
        Database db;
        // Called twice on purpose: the second call finds the supplier of the first and must add
        // nothing.
        db.seed_sample_data_if_empty();
        db.seed_sample_data_if_empty();
        QCOMPARE(names(db.list_suppliers()), QStringList{"Beispiel GmbH"});
        QCOMPARE(db.get_contacts(1).size(), 2);

        // A second working folder lets the default path lead to a new file while the first
        // Database is still open on its own. Local objects are destroyed in reverse order, so
        // other closes before fresh goes away.
        TempWorkdir fresh;
        Database other;
        other.add_supplier(QStringLiteral("Vorhanden"));
        other.seed_sample_data_if_empty();
        QCOMPARE(names(other.list_suppliers()), QStringList{"Vorhanden"});
        // The sample contacts must be left out as well; otherwise they would hang on the user's
        // own supplier, which has the id 1.
        QVERIFY(other.get_contacts(1).isEmpty());
    }
};

// Supplies main() without a graphical application, so the tests need no display. The include below
// it brings in the code that moc generates, needed because the class with Q_OBJECT is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"

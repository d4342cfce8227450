/*
 * Runs the supplier service against a real store, either a SQLite file with an archive folder or a
 * PostgreSQL server, as chosen at build time. Services come from open_service() and live until
 * cleanup(), so one test can hold several on the same data and act through one while checking
 * through another. The state before and after an operation is compared as the text of snapshot(),
 * and failure_of() turns an exception into a kind and a message that tables of expected results
 * can hold. init() prepares the folder or server before each data row, and cleanup() closes the
 * services before the folder goes.
 */
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "db/PgDatabase.h"
#include "services/SupplierService.h"

#include "TestSupport.h"
#ifdef LR_SERVER_TESTS
#include "PgTestSupport.h"
#endif

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using ServiceOp = std::function<void(SupplierService&)>;
// Lets an operation be a column of test data. The macro has to stand outside the unnamed namespace
// and before the first addColumn or QFETCH with this type. Since each lambda has a type of its
// own, the rows wrap theirs in this one std::function type.
Q_DECLARE_METATYPE(ServiceOp)

namespace {

const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);
const QString kDenied = QStringLiteral("Admin-Rechte erforderlich.");
const QString kRestored = QStringLiteral("Daten wurden wiederhergestellt. Bitte Anwendung neu starten.");
const QString kEinkauf = QStringLiteral("preisliste_einkauf");
const QString kVerkauf = QStringLiteral("preisliste_verkauf");

// This file is built twice: on the SQLite file with its archive folder, and
// with LR_SERVER_TESTS on a PostgreSQL server.
#ifdef LR_SERVER_TESTS
constexpr bool kServer = true;
// Built on the first call and kept until the process ends, so all tests share one server object.
// Tests are kept apart by the reset in init(), not by new servers.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}
#else
// An ordinary if on this constant still compiles both of its branches. Code that calls pg(), raw()
// or large_object_count() therefore needs the preprocessor, because those functions exist in only
// one of the two builds.
constexpr bool kServer = false;
#endif

// The vector owns the services through pointers, so it can grow without moving the services
// themselves. Tests depend on this: they keep the reference from one open_service() call while
// making the next.
std::vector<std::unique_ptr<SupplierService>>& open_services()
{
    static std::vector<std::unique_ptr<SupplierService>> services;
    return services;
}

// A service on the back end under test; it lives until the test ends.
SupplierService& open_service()
{
#ifdef LR_SERVER_TESTS
    open_services().push_back(SupplierService::on_server(pg().conninfo()));
#else
    // Uses the default data folder, which is relative to the current directory. init() must have
    // set up the temporary folder before a service is opened.
    open_services().push_back(std::make_unique<SupplierService>());
#endif
    return *open_services().back();
}

// The register's admin logs in: the account "admin" of the SQLite file, on a
// server a person login of the test process with the right "admin" there.
bool login_admin(SupplierService& service)
{
#ifdef LR_SERVER_TESTS
    // Called without arguments, person() gives a login with the right "admin"; other tests pass
    // the right they need.
    return service.login(pg().person(), PgTestServer::person_password());
#else
    return service.login(QStringLiteral("admin"), kAdminPassword);
#endif
}

// The kind of error each back end raises for a refused statement, and its message.
const QString kStoreKind = kServer ? QStringLiteral("AppError") : QStringLiteral("SQLite");
// Takes the texts of both back ends and returns the one for this build, so a data row states both
// expectations side by side and the test body needs no distinction.
QString store_message(const char* sqlite, const char* server)
{
    return QString::fromUtf8(kServer ? server : sqlite);
}

// The outcome of a call in a form that QCOMPARE can check and print. The kind "none" with an empty
// message means that nothing was thrown.
struct Failure {
    QString kind;
    QString message;
};

// PermissionDenied is caught first, because C++ takes the first handler that matches and tests
// must be able to tell a refusal from a general error. Exceptions of other types are not caught
// here; they leave the function and fail the test.
template <typename F>
Failure failure_of(F&& call)
{
    try {
        call();
    } catch (const PermissionDenied& e) {
        return {QStringLiteral("PermissionDenied"), e.message()};
    } catch (const AppError& e) {
        return {QStringLiteral("AppError"), e.message()};
    } catch (const SQLite::Exception& e) {
        return {QStringLiteral("SQLite"), QString::fromUtf8(e.what())};
    }
    return {QStringLiteral("none"), QString()};
}

#ifndef LR_SERVER_TESTS
// A connection beside those of the services, for preparing and reading data behind their backs.
// The last argument is a busy timeout in milliseconds: when a service holds a lock, a statement
// here waits up to five seconds before it fails.
SQLite::Database raw()
{
    return SQLite::Database("data/app.db", SQLite::OPEN_READWRITE, 5000);
}
#endif

// Gives the form in which add_viewer() stores a password: the SHA-256 of the UTF-8 bytes in
// hexadecimal. It has to agree with what the login compares, or the viewer account could not log
// in.
QString sha256_hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

#ifdef LR_SERVER_TESTS
// Every row of the tables and every large object with its content.
QStringList snapshot()
{
    // One line for each row and each large object. Comparing two such lists shows a change in any
    // column, also one the test did not think of.
    QStringList out;
    PgConnection& c = pg().sql();
    for (const char* table : {"suppliers", "contacts", "files", "users"}) {
        // A table name cannot be a statement parameter, so it is joined into the text; it comes
        // from the fixed list above. Sorting by id keeps the order the same from one call to the
        // next.
        const QVector<Record> rows = c.query((std::string("SELECT * FROM ") + table + " ORDER BY id").c_str());
        for (const Record& row : rows) {
            QStringList cells;
            for (const QString& column : row.columns())
                cells << (row.is_null(column) ? QStringLiteral("<null>") : row.text_or_empty(column));
            out << QLatin1String(table) + QLatin1String(": ") + cells.join(QLatin1Char('|'));
        }
    }
    // Reads the bytes from the large objects themselves and not through the file records, so an
    // object that no record refers to shows up as well.
    for (const Record& lo : c.query("SELECT oid AS id, encode(lo_get(oid), 'hex') AS content"
                                    " FROM pg_largeobject_metadata ORDER BY oid"))
        out << QStringLiteral("lo %1 = %2").arg(lo.id()).arg(lo.text_or_empty(QStringLiteral("content")));
    return out;
}

// Counts entries of the catalogue, one for each large object in the database. Tests use it to find
// bytes left behind after a record was refused or deleted.
qint64 large_object_count()
{
    PgConnection& c = pg().sql();
    return c.scalar("SELECT COUNT(*) FROM pg_largeobject_metadata")->toLongLong();
}

// Whether the bytes of a record's path are still kept.
bool content_exists(const QString& path)
{
    // A path without an object number gives no value, and the function then answers false without
    // asking the server. With a number the answer is true when exactly one large object has it.
    const std::optional<quint32> oid = PgDatabase::content_oid(path);
    PgConnection& c = pg().sql();
    return oid && c.scalar("SELECT COUNT(*) FROM pg_largeobject_metadata WHERE oid = $1::oid", {pg_int(*oid)}) ==
                      QStringLiteral("1");
}

// Sets the upload time directly. The stored time has whole seconds, so uploads made one after
// another in a test could share a value and leave their order open.
void set_uploaded(qint64 file_id, const char* when)
{
    PgConnection& c = pg().sql();
    c.exec("UPDATE files SET hochgeladen_am = $1 WHERE id = $2", {QByteArray(when), pg_int(file_id)});
}

// Writes the account straight into the table. Such an account is not a login of the server, which
// is why the viewer tests are skipped in this build.
void add_viewer(const QString& name, const QString& password)
{
    PgConnection& c = pg().sql();
    c.exec("INSERT INTO users (username, password_hash, role) VALUES ($1, $2, 'viewer')",
           {name.toUtf8(), sha256_hex(password).toUtf8()});
}
#else
// Every row of the database and every file of the archive with its content.
QStringList snapshot()
{
    QStringList out;
    // A new connection is opened for each snapshot, so the list holds what has been committed to
    // the file, not what a service may have cached.
    SQLite::Database c = raw();
    for (const char* table : {"suppliers", "contacts", "files", "users"}) {
        SQLite::Statement rows(c, std::string("SELECT * FROM ") + table + " ORDER BY id");
        while (rows.executeStep()) {
            QStringList cells;
            // Columns are read by position, so a column added to a table later is part of the
            // comparison without a change here.
            for (int i = 0; i < rows.getColumnCount(); ++i)
                cells << (rows.getColumn(i).isNull() ? QStringLiteral("<null>")
                                                     : QString::fromUtf8(rows.getColumn(i).getText()));
            out << QLatin1String(table) + QLatin1String(": ") + cells.join(QLatin1Char('|'));
        }
    }
    // Hidden entries and subdirectories are included, and folders are listed as well as files. A
    // refused operation that left an empty folder behind would therefore change the snapshot.
    QDirIterator it(QStringLiteral("data/suppliers"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString path = it.next();
        files << path + QLatin1String(" = ") + QString::fromLatin1(read_file(path).toHex());
    }
    // A directory iterator promises no order, so the lines are sorted before two snapshots are
    // compared.
    files.sort();
    return out + files;
}

// Same purpose as on the server: the test chooses the upload times itself, so the expected order
// does not depend on how fast the uploads ran.
void set_uploaded(qint64 file_id, const char* when)
{
    SQLite::Database c = raw();
    SQLite::Statement st(c, "UPDATE files SET hochgeladen_am = ? WHERE id = ?");
    st.bind(1, when);
    st.bind(2, static_cast<int64_t>(file_id));
    st.exec();
}

// Inserts the account past the service, with the role that may read but not write. It also needs
// no admin login.
void add_viewer(const QString& name, const QString& password)
{
    SQLite::Database c = raw();
    SQLite::Statement st(c, "INSERT INTO users (username, password_hash, role) VALUES (?, ?, 'viewer')");
    st.bind(1, name.toStdString());
    st.bind(2, sha256_hex(password).toStdString());
    st.exec();
}

// Here the path of a record is that of a file relative to the working folder, so looking for the
// file is enough.
bool content_exists(const QString& path)
{
    return QFileInfo::exists(path);
}
#endif

// Keeps the order of the records, so comparing two results checks the sorting as well as the
// selection.
QVector<qint64> ids(const QVector<Record>& records)
{
    QVector<qint64> out;
    for (const Record& r : records)
        out << r.id();
    return out;
}

// The local date, as the stored file names carry it. The column hochgeladen_am, in contrast, is
// read as UTC in the upload test.
QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// The bytes of a record's document, read where the window would open it.
QByteArray content_of(SupplierService& service, const FileRecord& record)
{
    // On a server the path in the record is not a file; local_document() supplies a local copy of
    // the bytes and returns where it lies. Going through it lets the same test read the content in
    // both builds.
    return read_file(service.local_document(record.text_or_empty(QStringLiteral("path"))));
}

// Every change of data, aimed at the fixture's supplier 1, its contact 1,
// its file record 1 and the source quelle/neu.pdf, or at ids that do not exist.
QVector<QPair<QString, ServiceOp>> write_operations()
{
    // Two tests run through this list: one without admin rights, one after a restore. An operation
    // added here is covered by both. The entries with id 999 show that a refusal comes before the
    // question whether the target exists.
    return {
        {"create_supplier", [](SupplierService& s) { s.create_supplier(QStringLiteral("Neu GmbH")); }},
        {"update_supplier_base", [](SupplierService& s) { s.update_supplier_base(1, QStringLiteral("Anders")); }},
        {"update_supplier_details",
         [](SupplierService& s) {
             s.update_supplier_details(1, QStringLiteral("n"), QStringLiteral("z"), QStringLiteral("l"));
         }},
        {"add_contact", [](SupplierService& s) { s.add_contact(1, QStringLiteral("Neue Person")); }},
        {"add_contact for a missing supplier", [](SupplierService& s) { s.add_contact(999, QStringLiteral("X")); }},
        {"update_contact", [](SupplierService& s) { s.update_contact(1, QStringLiteral("Anders")); }},
        {"delete_contact", [](SupplierService& s) { s.delete_contact(1); }},
        {"upload_file",
         [](SupplierService& s) { s.upload_file(1, QStringLiteral("preisliste_einkauf"), QStringLiteral("quelle/neu.pdf")); }},
        {"upload_file for a missing supplier",
         [](SupplierService& s) { s.upload_file(999, QStringLiteral("allgemein"), QStringLiteral("quelle/neu.pdf")); }},
        {"delete_file", [](SupplierService& s) { s.delete_file(1); }},
        {"delete_file of an unknown id", [](SupplierService& s) { s.delete_file(999); }},
    };
}

} // namespace

class TestSupplierService : public QObject {
    Q_OBJECT

private:
    // Owns the folder of the current data row. The services keep files open in it, so cleanup()
    // clears them first.
    std::unique_ptr<TempWorkdir> workdir_;

    // A register with the sample supplier, one archived file, a viewer account
    // "leser" with the password "lesen" and a source file for uploads.
    void prepare_register()
    {
        SupplierService& admin = open_service();
        QVERIFY(login_admin(admin));
        write_file(QStringLiteral("quelle/alt.pdf"), "alt");
        // The first upload into the new register, so its record gets id 1, which
        // write_operations() and several tests use. It is labelled and valid from the start of
        // 2025, and the tests build their later price lists on that.
        admin.upload_file(1, kEinkauf, QStringLiteral("quelle/alt.pdf"), QStringLiteral("2025-01-01"),
                          QStringLiteral("admin"), QStringLiteral("Standard"));
        // Written but not uploaded: the file is the source for upload operations. Without it they
        // would fail for want of a source instead of for the reason under test.
        write_file(QStringLiteral("quelle/neu.pdf"), "neu");
        add_viewer(QStringLiteral("leser"), QStringLiteral("lesen"));
    }

private slots:
    void init()
    {
        // Comes first because all paths in the tests are relative. Without the new folder a
        // service would open whatever data the previous test left.
        workdir_ = std::make_unique<TempWorkdir>();
        // Copies of server documents land in the test's own folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(workdir_->file(QStringLiteral("cache"))));
#ifdef LR_SERVER_TESTS
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
#endif
    }
    void cleanup()
    {
        // Destroys the services, and with them their database connections, before the folder is
        // removed. References that a test got from open_service() are dead from here on.
        open_services().clear();
        workdir_.reset();
    }

    void new_workdir_gets_register_with_sample()
    {
#ifdef LR_SERVER_TESTS
        // A database without anything, as a new server's.
        pg().empty();
#endif
        SupplierService& service = open_service();
        // Opening the register logs nobody in, although the service has just created it.
        QVERIFY(!service.current_user);
#ifdef LR_SERVER_TESTS
        {
            PgConnection& c = pg().sql();
            QCOMPARE(c.scalar("SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables"
                              " WHERE table_schema = 'public'"),
                     OptText(QStringLiteral("change_log,change_log_bulk,change_log_head,contacts,document_texts,"
                                             "document_texts_meta,file_checksums,files,retention,suppliers,users")));
            // The people of a server are its login roles: no account is added.
            QCOMPARE(c.scalar("SELECT count(*) FROM users"), OptText(QStringLiteral("0")));
            // The catalogue holds the owner as a number, which pg_get_userbyid turns into a name.
            // The database must belong to this role, not to the login that happened to open it.
            QCOMPARE(c.scalar("SELECT pg_catalog.pg_get_userbyid(datdba) FROM pg_database"
                              " WHERE datname = current_database()"),
                     OptText(QStringLiteral("lieferanten_eigentuemer")));
        }
#else
        // Nothing has been done so far except opening the service, so the folder and the database
        // must both come from its constructor.
        QVERIFY(QFileInfo(QStringLiteral("data/suppliers")).isDir());
        QVERIFY(QFileInfo(QStringLiteral("data/app.db")).isFile());
        {
            SQLite::Database c = raw();
            // The inner query sorts the names before they are joined, which gives one comparable
            // text. Tables whose names begin with sqlite_ belong to SQLite itself and are left
            // out.
            SQLite::Statement tables(c, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master"
                                        " WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)");
            QVERIFY(tables.executeStep());
            QCOMPARE(QString::fromUtf8(tables.getColumn(0).getText()), QStringLiteral("change_log,contacts,file_checksums,files,suppliers,users"));
            SQLite::Statement users(c, "SELECT group_concat(username || ':' || role) FROM users");
            QVERIFY(users.executeStep());
            QCOMPARE(QString::fromUtf8(users.getColumn(0).getText()), QStringLiteral("admin:admin"));
        }
#endif

        const QVector<SupplierRecord> suppliers = service.list_suppliers();
        QCOMPARE(suppliers.size(), 1);
        const SupplierRecord& s = suppliers.first();
        QCOMPARE(s.id(), qint64(1));
        const QVector<QPair<const char*, const char*>> expected = {
            {"name", "Beispiel GmbH"}, {"nummer", "L-001"}, {"adresse", "Hauptstrasse 1"}, {"stadt", "Berlin"},
            {"land", "DE"}, {"notizen", "Demo-Lieferant zum Testen."}};
        for (const auto& field : expected)
            QCOMPARE(s.text_or_empty(QLatin1String(field.first)), QString::fromUtf8(field.second));
        // Fields the sample does not give have to be NULL. An empty text would look the same on
        // screen, but the tests on updates tell the two apart.
        for (const char* field : {"steuernr", "zahlungskonditionen", "lieferung"})
            QVERIFY2(s.is_null(QLatin1String(field)), field);
        QVERIFY(s.text_or_empty(QStringLiteral("website")).startsWith(QLatin1String("https://")));

        const SupplierDetail detail = service.get_supplier_detail(1);
        QVERIFY(detail.contains_supplier());
        QCOMPARE(detail.contacts.size(), 2);
        // Erika comes first although Max has the lower id: contacts are sorted by name. The id
        // check after the loop confirms that the insertion order was the reverse.
        const QVector<QStringList> contacts = {{"Erika Musterfrau", "+49 30 654321", "Einkauf"},
                                               {"Max Mustermann", "+49 30 123456", "Vertrieb"}};
        for (int i = 0; i < 2; ++i) {
            const ContactRecord& c = detail.contacts[i];
            QCOMPARE(c.text_or_empty(QStringLiteral("name")), contacts[i][0]);
            QCOMPARE(c.text_or_empty(QStringLiteral("telefon")), contacts[i][1]);
            QCOMPARE(c.text_or_empty(QStringLiteral("rolle")), contacts[i][2]);
            QVERIFY(c.text_or_empty(QStringLiteral("email")).contains(QLatin1Char('@')));
            QVERIFY(c.is_null(QStringLiteral("notizen")));
        }
        // Max was inserted first.
        QVERIFY(detail.contacts[1].id() < detail.contacts[0].id());
        QVERIFY(detail.files.isEmpty());

        // Opening an existing register must leave it as it is: no second sample, no second account
        // and no changed file. The snapshot covers all of that in one comparison.
        const QStringList before = snapshot();
        SupplierService& again = open_service();
        QCOMPARE(snapshot(), before);
        QVERIFY(!again.current_user);
    }

    void guarded_operations_refuse_without_admin_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<ServiceOp>("op");
        // Four states with eleven operations give 44 rows. The name of the state is more than a
        // label: the test reads from its words which logins and calls to make.
        for (const char* state : {"nobody", "viewer", "viewer after admin", "nobody after restore"})
            for (const auto& op : write_operations())
                QTest::addRow("%s: %s", state, qPrintable(op.first)) << QString::fromLatin1(state) << op.second;
    }
    void guarded_operations_refuse_without_admin()
    {
        QFETCH(QString, state);
        QFETCH(ServiceOp, op);
        if (kServer && state.startsWith(QLatin1String("viewer")))
            QSKIP("on a server a person who may only read is not let in: server_login");

        prepare_register();
        SupplierService& service = open_service();
        // The words are checked in this order so that "viewer after admin" logs in the admin first
        // and the viewer then takes over. "nobody" contains none of the words and leaves the
        // service untouched.
        if (state.contains(QLatin1String("admin")))
            QVERIFY(login_admin(service));
        if (state.startsWith(QLatin1String("viewer")))
            QVERIFY(service.login(QStringLiteral("leser"), QStringLiteral("lesen")));
        // The service is locked while nobody is logged in. The expected message is still the
        // missing admin right, so that check has to come before the one for replaced data.
        if (state.contains(QLatin1String("restore")))
            service.mark_data_replaced();
        const QStringList before = snapshot();

        const Failure f = failure_of([&] { op(service); });
        QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
        QCOMPARE(f.message, kDenied);
        QCOMPARE(snapshot(), before);
    }

    void admin_check_comes_before_everything_else_data()
    {
        QTest::addColumn<ServiceOp>("op");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // Each row is an operation that fails even for an admin. Since the expected error is a
        // different one with and without a login, the test can tell which check ran first.
        QTest::newRow("contact for a missing supplier")
            << ServiceOp([](SupplierService& s) { s.add_contact(999, QStringLiteral("X")); }) << kStoreKind
            << store_message("FOREIGN KEY constraint failed",
                             "insert or update on table \"contacts\" violates foreign key constraint"
                             " \"contacts_supplier_id_fkey\"");
        QTest::newRow("upload for a missing supplier") << ServiceOp([](SupplierService& s) {
            s.upload_file(999, QStringLiteral("allgemein"), QStringLiteral("quelle/neu.pdf"));
        }) << "AppError"
                                                       << QString::fromUtf8("Lieferant wurde nicht gefunden.");
        QTest::newRow("upload of a missing source") << ServiceOp([](SupplierService& s) {
            s.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/fehlt.pdf"));
        }) << "AppError"
                                                    << "Quelldatei nicht gefunden: quelle/fehlt.pdf";
        // L-001 is the number of the sample supplier. The unique constraint refuses the insert, so
        // the error is the database's own and differs in kind and text between the back ends.
        QTest::newRow("new supplier with a taken number") << ServiceOp([](SupplierService& s) {
            s.create_supplier(QStringLiteral("Zweiter"), QStringLiteral("L-001"), {}, {}, {}, {}, {}, {},
                              QStringLiteral("30 Tage"));
        }) << kStoreKind
            << store_message("UNIQUE constraint failed: suppliers.nummer",
                             "duplicate key value violates unique constraint \"suppliers_nummer_key\"");
        // Two steps: the insert with L-002 succeeds and the update to L-001 fails. The new
        // supplier stays, and the comparison at the end of the test leaves it out by its name.
        QTest::newRow("number change to a taken number") << ServiceOp([](SupplierService& s) {
            const qint64 id = s.create_supplier(QStringLiteral("Zweiter"), QStringLiteral("L-002"));
            s.update_supplier_base(id, std::nullopt, QStringLiteral("L-001"));
        }) << kStoreKind
            << store_message("UNIQUE constraint failed: suppliers.nummer",
                             "duplicate key value violates unique constraint \"suppliers_nummer_key\"");
        // No value is passed on as NULL and refused by the column's constraint. An empty text
        // would be a value and would not break that constraint.
        QTest::newRow("new supplier without name")
            << ServiceOp([](SupplierService& s) { s.create_supplier(std::nullopt); }) << kStoreKind
            << store_message("NOT NULL constraint failed: suppliers.name",
                             "null value in column \"name\" of relation \"suppliers\" violates not-null constraint");
    }
    void admin_check_comes_before_everything_else()
    {
        QFETCH(ServiceOp, op);
        QFETCH(QString, kind);
        QFETCH(QString, message);

        prepare_register();
        SupplierService& service = open_service();
        const QStringList before = snapshot();
        // The first run has no login, so the operation must stop at the permission check. The same
        // operation then runs as admin and has to reach its real error, which proves that the
        // first refusal did not come from the operation's own fault.
        Failure f = failure_of([&] { op(service); });
        QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
        QCOMPARE(f.message, kDenied);

        QVERIFY(login_admin(service));
        f = failure_of([&] { op(service); });
        QCOMPARE(f.kind, kind);
        QCOMPARE(f.message, message);
        // Only the second supplier that one row creates on purpose may be new.
        QStringList after;
        for (const QString& line : snapshot())
            if (!line.contains(QLatin1String("Zweiter")))
                after << line;
        QCOMPARE(after, before);
    }

    void login_keeps_the_last_successful_account_data()
    {
        QTest::addColumn<QStringList>("attempts");
        // Holds the expected answer of each attempt by position, so both lists of a row must have
        // the same length.
        QTest::addColumn<QVariantList>("results");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("may_write");
        const QString admin = QStringLiteral("admin:") + kAdminPassword;
        QTest::newRow("nobody") << QStringList() << QVariantList() << QString() << false;
        QTest::newRow("admin") << QStringList{admin} << QVariantList{true} << "admin:admin" << true;
        QTest::newRow("wrong password") << QStringList{"admin:falsch"} << QVariantList{false} << QString() << false;
        QTest::newRow("user name is case-sensitive")
            << QStringList{QStringLiteral("Admin:") + kAdminPassword} << QVariantList{false} << QString() << false;
        QTest::newRow("nothing is trimmed")
            << QStringList{QStringLiteral(" admin:") + kAdminPassword} << QVariantList{false} << QString() << false;
        // The wrong password gives false, yet the admin stays logged in and may still write. A
        // failed attempt must not act as a logout.
        QTest::newRow("failed login keeps the admin")
            << QStringList{admin, "admin:falsch"} << QVariantList{true, false} << "admin:admin" << true;
        QTest::newRow("viewer replaces the admin")
            << QStringList{admin, "leser:lesen"} << QVariantList{true, true} << "leser:viewer" << false;
        QTest::newRow("admin replaces the viewer")
            << QStringList{"leser:lesen", admin} << QVariantList{true, true} << "admin:admin" << true;
    }
    void login_keeps_the_last_successful_account()
    {
        QFETCH(QStringList, attempts);
        QFETCH(QVariantList, results);
        QFETCH(QString, user);
        QFETCH(bool, may_write);

        if (kServer)
            QSKIP("on a server the accounts are the server's logins: server_login");
        prepare_register();
        SupplierService& service = open_service();
        for (int i = 0; i < attempts.size(); ++i) {
            // The name is the part before the first colon and the password is everything after it.
            // A password that contains a colon is therefore kept whole.
            const QString name = attempts[i].section(QLatin1Char(':'), 0, 0);
            const QString password = attempts[i].section(QLatin1Char(':'), 1);
            QCOMPARE(service.login(name, password), results[i].toBool());
        }
        QCOMPARE(service.current_user ? service.current_user->username + QLatin1Char(':') + service.current_user->role
                                      : QString(),
                 user);
        // The role shown is not enough: a real write tells whether the service treats the account
        // as an admin. For everyone else the same call has to be refused.
        const Failure f = failure_of([&] { service.create_supplier(QStringLiteral("Probe")); });
        QCOMPARE(f.kind, may_write ? QStringLiteral("none") : QStringLiteral("PermissionDenied"));
    }

    void change_password_is_open_to_everybody_data()
    {
        QTest::addColumn<QString>("logged_in");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("old_password");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nobody logged in") << QString() << "admin" << kAdminPassword << true;
        QTest::newRow("viewer changes own") << "leser"
                                            << "leser"
                                            << "lesen" << true;
        QTest::newRow("wrong old password") << "admin"
                                            << "admin"
                                            << "falsch" << false;
        // User names are compared exactly, so ADMIN is no account even with the right password.
        // Nothing may change, and the test then tries the real account to confirm it.
        QTest::newRow("other case of user name") << "admin"
                                                 << "ADMIN" << kAdminPassword << false;
    }
    void change_password_is_open_to_everybody()
    {
        QFETCH(QString, logged_in);
        QFETCH(QString, username);
        QFETCH(QString, old_password);
        QFETCH(bool, changed);

        if (kServer)
            QSKIP("on a server a password is the server login's own: server_password_change");
        prepare_register();
        SupplierService& service = open_service();
        if (logged_in == QLatin1String("admin"))
            QVERIFY(login_admin(service));
        if (logged_in == QLatin1String("leser"))
            QVERIFY(service.login(QStringLiteral("leser"), QStringLiteral("lesen")));
        // A copy, not a reference, so it keeps the state from before the change and can be
        // compared with the service afterwards.
        const auto before = service.current_user;

        QCOMPARE(service.change_password(username, old_password, QStringLiteral("neu")), changed);
        // The login state is not touched by a password change.
        QCOMPARE(service.current_user.has_value(), before.has_value());
        // Turns ADMIN into admin, so that the checks below log in with an account that exists. The
        // other names are in lower case already.
        const QString account = username.toLower();
        SupplierService& other = open_service();
        // Exactly one of the two passwords may work: the new one if the change was accepted,
        // otherwise the old one. The second service asks the stored data and leaves the login of
        // the first alone.
        QCOMPARE(other.login(account, QStringLiteral("neu")), changed);
        QCOMPARE(other.login(account, account == QLatin1String("admin") ? kAdminPassword : QStringLiteral("lesen")),
                 !changed);
    }

    void create_supplier_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariantMap>("expected");
        // Arguments in the service's order: notes come before the website.
        const QStringList order = {"name", "nummer", "adresse", "stadt", "land", "steuernr", "notizen", "website",
                                   "zahlungskonditionen", "lieferung"};
        QVariantMap all;
        // Each field gets a value made from its own name, such as w-stadt. Two arguments swapped
        // on the way to the database would then show up in the wrong columns.
        for (const QString& field : order)
            all.insert(field, QString(QStringLiteral("w-") + field));
        QStringList all_args;
        for (const QString& field : order)
            all_args << QStringLiteral("w-") + field;
        QTest::newRow("name only") << QStringList{"Nur Name"} << QVariantMap{{"name", "Nur Name"}};
        QTest::newRow("every field") << all_args << all;
        QTest::newRow("terms without notes")
            << QStringList{"T", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>", "<none>", "30 Tage", ""}
            << QVariantMap{{"name", "T"}, {"zahlungskonditionen", "30 Tage"}, {"lieferung", ""}};
    }
    void create_supplier()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariantMap, expected);

        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        // All ten arguments start without a value. A shorter list sets only the leading ones, so
        // the row with one entry creates a supplier from its name alone.
        QVector<OptText> a(10);
        for (int i = 0; i < args.size(); ++i)
            if (args[i] != QLatin1String("<none>"))
                a[i] = args[i];
        const qint64 id = service.create_supplier(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        QCOMPARE(id, qint64(2));
        const SupplierRecord s = *service.get_supplier_detail(id).supplier;
        // Goes through the columns of the record and not through the expected fields, so a value
        // that turns up in a column nobody set is noticed too. The id and the creation time are
        // left out because no row can state them.
        for (const QString& column : s.columns()) {
            if (column == QLatin1String("id") || column == QLatin1String("created_at"))
                continue;
            QCOMPARE(s.text(column), expected.contains(column) ? OptText(expected.value(column).toString()) : OptText());
        }
    }

    void update_supplier_details_data()
    {
        QTest::addColumn<QVariantList>("given");
        QTest::addColumn<QStringList>("stored");
        // Empty texts are values: they replace the sample's notes. The next row leaves the notes
        // without a value, and then the stored text stays.
        QTest::newRow("three empty texts") << QVariantList{"", "", ""} << QStringList{"", "", ""};
        QTest::newRow("no value keeps the notes")
            << QVariantList{QVariant(), "14 Tage", "Abholung"}
            << QStringList{"Demo-Lieferant zum Testen.", "14 Tage", "Abholung"};
        // The notes keep the sample's text. The other two fields were NULL and remain so; a save
        // without values must not turn them into empty texts.
        QTest::newRow("nothing given") << QVariantList{QVariant(), QVariant(), QVariant()}
                                       << QStringList{"Demo-Lieferant zum Testen.", "<none>", "<none>"};
    }
    void update_supplier_details()
    {
        QFETCH(QVariantList, given);
        QFETCH(QStringList, stored);

        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        // An invalid QVariant stands for "not given" and becomes an empty optional. A valid one is
        // passed on even when its text is empty, which is the difference the rows test.
        const auto opt = [](const QVariant& v) { return v.isValid() ? OptText(v.toString()) : OptText(); };
        service.update_supplier_details(1, opt(given[0]), opt(given[1]), opt(given[2]));
        const SupplierRecord s = *service.get_supplier_detail(1).supplier;
        const QStringList fields = {"notizen", "zahlungskonditionen", "lieferung"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(s.text(fields[i]), stored[i] == QLatin1String("<none>") ? OptText() : OptText(stored[i]));
        QCOMPARE(s.text_or_empty(QStringLiteral("name")), QStringLiteral("Beispiel GmbH"));
    }

    void contacts_through_the_service()
    {
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        const qint64 id = service.add_contact(1, QStringLiteral("Anna Zwei"), QStringLiteral("030"));
        // Three cases in one call: no value keeps the name, the empty QString clears the phone
        // number to an empty text, and the e-mail gets a new value.
        service.update_contact(id, std::nullopt, QString(), QStringLiteral("a@b.de"));
        service.delete_contact(2);
        // Deleting an id that does not exist raises no error and removes nothing else.
        service.delete_contact(999);
        const QVector<ContactRecord> contacts = service.get_supplier_detail(1).contacts;
        // Contact 2, Erika, is gone. Anna comes before Max because the list is sorted by name,
        // although her id is the higher one.
        QCOMPARE(ids(contacts), QVector<qint64>({id, 1}));
        QCOMPARE(contacts[0].text(QStringLiteral("telefon")), OptText(QString()));
        QCOMPARE(contacts[0].text(QStringLiteral("email")), OptText(QStringLiteral("a@b.de")));
        QCOMPARE(contacts[0].text(QStringLiteral("name")), OptText(QStringLiteral("Anna Zwei")));
    }

    void supplier_detail_and_file_lists()
    {
        prepare_register();
        SupplierService& service = open_service();
        const SupplierDetail missing = service.get_supplier_detail(999);
        QVERIFY(!missing.contains_supplier());
        QVERIFY(missing.contacts.isEmpty());
        QVERIFY(missing.files.isEmpty());

        QVERIFY(login_admin(service));
        const qint64 b = service.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/neu.pdf")).id();
        const qint64 c = service.upload_file(1, kVerkauf, QStringLiteral("quelle/neu.pdf")).id();
        // The times contradict the order of the ids: b is the newest, then record 1, and c is the
        // oldest although it was uploaded last. A list sorted by id would fail.
        set_uploaded(1, "2025-02-01 00:00:00");
        set_uploaded(b, "2025-03-01 00:00:00");
        set_uploaded(c, "2025-01-01 00:00:00");
        const SupplierDetail detail = service.get_supplier_detail(1);
        QCOMPARE(ids(detail.files), QVector<qint64>({b, 1, c}));
        QCOMPARE(ids(service.all_files(1)), QVector<qint64>({b, 1, c}));
        QCOMPARE(detail.supplier->id(), qint64(1));
        QVERIFY(service.all_files(999).isEmpty());
    }

    // A supplier shown again reads its file records only when they changed,
    // here or elsewhere; what it shows is what the store holds.
    void shown_again_reads_files_only_after_a_change_data()
    {
        QTest::addColumn<ServiceOp>("change");
        QTest::addColumn<bool>("read_anew");
        // Returns an operation bound to one supplier, so the rows can upload to the supplier on
        // display or to another one with the same code.
        const auto upload = [](qint64 supplier) {
            return [supplier](SupplierService& s) {
                s.upload_file(supplier, kVerkauf, QStringLiteral("quelle/neu.pdf"), QStringLiteral("2026-01-01"),
                              QStringLiteral("admin"), QStringLiteral("Neu"));
            };
        };
        // Takes the highest id and not the first entry, because the order of the list depends on
        // the upload time, which can be the same for several records.
        const auto delete_newest = [](SupplierService& s) {
            const QVector<FileRecord> files = s.store().get_files(1);
            qint64 newest = 0;
            for (const FileRecord& file : files)
                newest = std::max(newest, file.id());
            s.delete_file(newest);
        };
        QTest::newRow("nothing") << ServiceOp([](SupplierService&) {}) << false;
        QTest::newRow("notes saved") << ServiceOp([](SupplierService& s) {
            s.update_supplier_details(1, QStringLiteral("Neue Notiz"), QString(), QString());
        }) << false;
        // The operation runs twice in the test, so the name contains the current number of
        // suppliers: first "Anders AG 1", then "Anders AG 2".
        QTest::newRow("another supplier's upload") << ServiceOp([=](SupplierService& s) {
            upload(s.create_supplier(QStringLiteral("Anders AG %1").arg(s.list_suppliers().size())))(s);
        }) << false;
        QTest::newRow("upload") << ServiceOp(upload(1)) << true;
        QTest::newRow("delete") << ServiceOp(delete_newest) << true;
        // The same count as before: the highest id tells.
        QTest::newRow("delete and upload") << ServiceOp([=](SupplierService& s) {
            delete_newest(s);
            upload(1)(s);
        }) << true;
    }
    void shown_again_reads_files_only_after_a_change()
    {
        QFETCH(ServiceOp, change);
        QFETCH(bool, read_anew);
        prepare_register();
        SupplierService& shown = open_service();
        SupplierService& other = open_service();
        QVERIFY(login_admin(shown));
        QVERIFY(login_admin(other));
        // With the record from prepare_register() this makes two files. The row that deletes runs
        // twice, so it finds one to delete in both rounds.
        shown.upload_file(1, kEinkauf, QStringLiteral("quelle/neu.pdf"), QStringLiteral("2025-06-01"),
                          QStringLiteral("admin"), QStringLiteral("Standard"));
        const SupplierDetail before = shown.get_supplier_detail(1);
        // The first round changes the data through the other service and the second through the
        // one being watched. The shown service has to notice both, although it made only the
        // second change itself.
        for (SupplierService* by : {&other, &shown}) {
            change(*by);
            const SupplierDetail after = shown.get_supplier_detail(1);
            const QVector<FileRecord> stored = shown.store().get_files(1);
            QCOMPARE(ids(after.files), ids(stored));
            QCOMPARE(ids(after.current_files), ids(SupplierService::current_files_by_label(stored)));
            QCOMPARE(ids(shown.all_files(1)), ids(stored));
            // The generation stands for one reading of the file records. It must change when the
            // records did and stay when only notes or another supplier were touched.
            QCOMPARE(after.files_generation != before.files_generation, read_anew);
            // The supplier's own row is always read again.
            QCOMPARE(after.supplier->text(QStringLiteral("notizen")),
                     shown.store().get_supplier(1)->text(QStringLiteral("notizen")));
            // QVector shares its data between copies. Equal pointers therefore prove that the list
            // is the same one as before, while comparing contents would also succeed after a
            // needless second reading.
            if (!read_anew)
                QVERIFY(after.files.constData() == before.files.constData());
        }
    }

    void upload_records_the_stored_copy_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("mimetype");
        // Each type has its own folder in the archive. The folder column is used in the SQLite
        // build alone, since a server keeps no folders.
        QTest::newRow("pdf price list") << "quelle/preise.pdf" << kEinkauf << "files/preislisten/einkauf"
                                        << "application/pdf";
        QTest::newRow("upper-case extension") << "quelle/LISTE.PDF" << kVerkauf << "files/preislisten/verkauf"
                                              << "application/pdf";
        QTest::newRow("csv") << "quelle/preise.csv" << kEinkauf << "files/preislisten/einkauf"
                             << "text/csv";
        // Without a known extension there is no MIME type. The null QString stands for this, and
        // the test expects NULL in the record.
        QTest::newRow("no extension") << "quelle/preise" << "allgemein"
                                      << "files/allgemeines" << QString();
        QTest::newRow("unknown extension") << "quelle/preise.zzqx" << "allgemein"
                                           << "files/allgemeines" << QString();
        QTest::newRow("umlauts in the name") << QString::fromUtf8("quelle/Preisänderung März.pdf") << kEinkauf
                                             << "files/preislisten/einkauf"
                                             << "application/pdf";
    }
    void upload_records_the_stored_copy()
    {
        QFETCH(QString, source);
        QFETCH(QString, typ);
        QFETCH(QString, folder);
        QFETCH(QString, mimetype);

        // Nine bytes repeated 123 times, 1107 in all. Every row gets this content, the csv and the
        // one without extension included, so the expected MIME types can come only from the file
        // name.
        const QByteArray content = QByteArray("%PDF-1.4 ").repeated(123);
        write_file(source, content);
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        // The stored time has no fractions of a second, so it can lie before the real moment of
        // the upload. Two seconds of margin on both sides absorb the rounding.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
        const FileRecord r = service.upload_file(1, typ, source, QStringLiteral("2025-03-01"),
                                                 QStringLiteral("admin"), QStringLiteral("Standard"));
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(2);

        const QString filename = today() + QLatin1Char('_') + QFileInfo(source).fileName();
        QCOMPARE(r.text(QStringLiteral("filename")), OptText(filename));
        // On a server the path is "server:", a number without leading zeros, a slash and the file
        // name. The name is escaped, since its dots and brackets would otherwise act as parts of
        // the pattern.
        if (kServer)
            QVERIFY2(QRegularExpression(QStringLiteral("^server:[1-9][0-9]*/") + QRegularExpression::escape(filename) +
                                        QLatin1Char('$'))
                         .match(r.text_or_empty(QStringLiteral("path")))
                         .hasMatch(),
                     qPrintable(r.text_or_empty(QStringLiteral("path"))));
        else
            QCOMPARE(r.text(QStringLiteral("path")),
                     OptText(QStringLiteral("data/suppliers/1_beispiel-gmbh/") + folder + QLatin1Char('/') + filename));
        QCOMPARE(r.text(QStringLiteral("mimetype")), mimetype.isEmpty() ? OptText() : OptText(mimetype));
        QCOMPARE(r.integer(QStringLiteral("size_bytes")), std::optional<qint64>(content.size()));
        QCOMPARE(r.text(QStringLiteral("typ")), OptText(typ));
        QCOMPARE(r.text(QStringLiteral("gueltig_ab")), OptText(QStringLiteral("2025-03-01")));
        QCOMPARE(r.text(QStringLiteral("label")), OptText(QStringLiteral("Standard")));
        QCOMPARE(r.text(QStringLiteral("user")), OptText(QStringLiteral("admin")));
        QCOMPARE(r.integer(QStringLiteral("supplier_id")), std::optional<qint64>(1));
        QDateTime uploaded = QDateTime::fromString(r.text_or_empty(QStringLiteral("hochgeladen_am")),
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The parsed text is first taken for local time. This marks the same clock reading as UTC
        // without shifting it, which the comparison with the two UTC limits needs.
        uploaded.setTimeSpec(Qt::UTC);
        QVERIFY(uploaded >= before && uploaded <= after);
        QCOMPARE(content_of(service, r), content);
        // The record returned by the upload must equal the one read back later, column by column.
        // Callers can use it without asking again.
        QCOMPARE(service.all_files(1).first().to_map(), r.to_map());
    }

    void upload_without_optional_values()
    {
        write_file(QStringLiteral("quelle/a.pdf"), "a");
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        const FileRecord r = service.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
        // Values left out of the upload must be stored as NULL. An empty label would be a label of
        // its own.
        for (const char* field : {"gueltig_ab", "user", "label"})
            QVERIFY2(r.is_null(QLatin1String(field)), field);
    }

    void same_file_twice_a_day_keeps_both()
    {
        write_file(QStringLiteral("quelle/preise.pdf"), "erste");
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        const FileRecord first = service.upload_file(1, kEinkauf, QStringLiteral("quelle/preise.pdf"));
        // Overwrites the source under the same name. The first copy must keep its five bytes, so
        // the archive cannot merely refer to the source.
        write_file(QStringLiteral("quelle/preise.pdf"), "zweite!");
        const FileRecord second = service.upload_file(1, kEinkauf, QStringLiteral("quelle/preise.pdf"));
        // Only a folder needs a second name; on the server the records tell the copies apart.
        QCOMPARE(second.text_or_empty(QStringLiteral("filename")),
                 today() + (kServer ? QStringLiteral("_preise.pdf") : QStringLiteral("_preise (2).pdf")));
        QCOMPARE(content_of(service, first), QByteArray("erste"));
        QCOMPARE(content_of(service, second), QByteArray("zweite!"));
        // "zweite!" has seven bytes. The size and the MIME type must be those of the second file,
        // also when its stored name has the (2) before the extension.
        QCOMPARE(second.integer(QStringLiteral("size_bytes")), std::optional<qint64>(7));
        QCOMPARE(second.text(QStringLiteral("mimetype")), OptText(QStringLiteral("application/pdf")));
    }

    void find_identical_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("remove_first_copy");
        QTest::addColumn<bool>("source_exists");
        QTest::addColumn<int>("matches");
        // "Preise A" is uploaded for two suppliers and must be found in both, so the search is not
        // limited to one supplier. "Preise B" below has the same eight bytes in length, so size
        // alone cannot decide; "Preise" differs in length already.
        QTest::newRow("same content, both suppliers") << QByteArray("Preise A") << false << true << 2;
        QTest::newRow("same size, other content") << QByteArray("Preise B") << false << true << 0;
        QTest::newRow("other size") << QByteArray("Preise") << false << true << 0;
        QTest::newRow("archived copy gone") << QByteArray("Preise A") << true << true << 1;
        QTest::newRow("source missing") << QByteArray("Preise A") << false << false << 0;
    }
    void find_identical()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, remove_first_copy);
        QFETCH(bool, source_exists);
        QFETCH(int, matches);
        SupplierService& admin = open_service();
        QVERIFY(login_admin(admin));
        const qint64 other = admin.create_supplier(QStringLiteral("Andere AG"));
        write_file(QStringLiteral("quelle/a.pdf"), "Preise A");
        const FileRecord first = admin.upload_file(1, kEinkauf, QStringLiteral("quelle/a.pdf"));
        const FileRecord second = admin.upload_file(other, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
        if (remove_first_copy) {
#ifdef LR_SERVER_TESTS
            // Removes the bytes but leaves the file record, which is the server's counterpart to a
            // file that disappeared from the archive.
            pg().sql().exec("SELECT lo_unlink($1::oid)",
                            {pg_int(*PgDatabase::content_oid(first.text_or_empty(QStringLiteral("path"))))});
#else
            QVERIFY(QFile::remove(first.text_or_empty(QStringLiteral("path"))));
#endif
        }
        // In the row with a missing source the file is not created. The search has to answer with
        // an empty list then, not with an error.
        if (source_exists)
            write_file(QStringLiteral("neu/b.pdf"), content);

        // A read: no login needed.
        SupplierService& reader = open_service();
        QList<qint64> ids;
        for (const FileRecord& record : reader.find_identical(QStringLiteral("neu/b.pdf")))
            ids << record.id();
        // Starts with both uploads in the order of their ids. When the first copy is gone it is
        // removed, and mid() then keeps as many as the row expects: two, one or none.
        QList<qint64> expected{first.id(), second.id()};
        if (remove_first_copy)
            expected.removeFirst();
        QCOMPARE(ids, expected.mid(0, matches));
    }

    void renamed_supplier_uploads_into_a_new_folder()
    {
        if (kServer)
            QSKIP("the server keeps no folders");
        write_file(QStringLiteral("quelle/a.pdf"), "a");
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        const FileRecord old_copy = service.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
        service.update_supplier_base(1, QString::fromUtf8("Größer AG"));
        const FileRecord new_copy = service.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
        // The folder name is the id and the name in lower case. The neighbouring letters ö and ß
        // together give one hyphen, so "Größer AG" becomes gr-er-ag.
        QVERIFY(new_copy.text_or_empty(QStringLiteral("path")).startsWith(QLatin1String("data/suppliers/1_gr-er-ag/")));
        // Renaming moves nothing: the earlier copy stays in the old folder, and its record still
        // holds that path. Moving the files without changing the records would break them.
        QVERIFY(QFileInfo::exists(old_copy.text_or_empty(QStringLiteral("path"))));
        QVERIFY(old_copy.text_or_empty(QStringLiteral("path")).startsWith(QLatin1String("data/suppliers/1_beispiel-gmbh/")));
    }

    void upload_with_unknown_typ_leaves_copy_without_record()
    {
        write_file(QStringLiteral("quelle/a.pdf"), "a");
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        const Failure f = failure_of([&] {
            // The type is checked by the database when the record is inserted, and the copy is
            // made before that. The test pins down what is left of the copy in each build.
            service.upload_file(1, QStringLiteral("rechnung"), QStringLiteral("quelle/a.pdf"));
        });
        QCOMPARE(f.kind, kStoreKind);
        QCOMPARE(f.message,
                 store_message("CHECK constraint failed: typ IN ('allgemein', 'preisliste_einkauf', 'preisliste_verkauf')",
                               "new row for relation \"files\" violates check constraint \"files_typ_check\""));
        QVERIFY(service.all_files(1).isEmpty());
#ifdef LR_SERVER_TESTS
        // The bytes were written before the record failed: the transaction takes them back.
        QCOMPARE(large_object_count(), qint64(0));
        return;
#endif
        // A folder takes no part in a database transaction, so here the copy stays without a
        // record. The unknown type ended up in the folder for general files.
        QCOMPARE(QDir(QStringLiteral("data/suppliers/1_beispiel-gmbh/files/allgemeines")).entryList(QDir::Files),
                 QStringList{today() + QStringLiteral("_a.pdf")});
    }

    void refused_copy_stores_no_record()
    {
        if (kServer)
            QSKIP("the server keeps no folders");
        // Root passes permission bits, so it needs a file system that refuses new folders.
        QString archive = QStringLiteral("gesperrt");
        if (::geteuid() != 0) {
            QDir().mkpath(archive);
            // Reading and entering are allowed but writing is not, so the folder exists and
            // creating a supplier's folder inside it fails.
            QFile::setPermissions(archive, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else if (::mkdir("/sys/lr-probe", 0700) == 0 || (errno != EPERM && errno != EACCES)) {
            ::rmdir("/sys/lr-probe");
            // Reached when the trial folder could be made, or when it failed for a reason other
            // than missing permission. In both cases /sys cannot serve as the place that refuses,
            // so nothing can be tested as root.
            QSKIP("no folder here refuses new folders");
        } else {
            archive = QStringLiteral("/sys");
        }
        write_file(QStringLiteral("quelle/a.pdf"), "a");
        // Built by hand, because open_service() offers no way to choose the archive folder. The
        // service is a local object and ends with the test function, before cleanup() runs.
        SupplierService service(nullptr, std::make_unique<FileStorage>(archive));
        QVERIFY(login_admin(service));
        const Failure f = failure_of([&] {
            service.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/a.pdf"));
        });
        QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
        // The message has to name the folder that could not be made, so the user can find the
        // place with the missing permission.
        QVERIFY2(f.message.contains(archive + QStringLiteral("/1_beispiel-gmbh")), qPrintable(f.message));
        QVERIFY(service.all_files(1).isEmpty());
    }

    void delete_file_removes_copy_then_record_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("kind");
        QTest::newRow("copy present") << "present"
                                      << "none";
        QTest::newRow("copy already gone") << "gone"
                                           << "none";
        QTest::newRow("copy the system refuses to remove") << "refused"
                                                           << "PermissionDenied";
        QTest::newRow("no such record") << "unknown"
                                        << "none";
    }
    void delete_file_removes_copy_then_record()
    {
        QFETCH(QString, copy);
        QFETCH(QString, kind);

        write_file(QStringLiteral("quelle/a.pdf"), "a");
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        if (kServer && (copy == QLatin1String("gone") || copy == QLatin1String("refused")))
            QSKIP("the server's bytes go with their record");
        const FileRecord keep = service.upload_file(1, kEinkauf, QStringLiteral("quelle/a.pdf"));
        // A second upload of the same source on the same day. Both records have their own copy,
        // and the end of the test checks that deleting this one leaves the other alone.
        qint64 id = service.upload_file(1, kEinkauf, QStringLiteral("quelle/a.pdf")).id();
        QString path = service.store().get_file_by_id(id)->text_or_empty(QStringLiteral("path"));
        if (copy == QLatin1String("gone"))
            QVERIFY(QFile::remove(path));
        if (copy == QLatin1String("refused")) {
            // The proc file system refuses removal, for root as well.
            if (!QFileInfo::exists(QStringLiteral("/proc/self/status")))
                QSKIP("no proc file system");
            // The record is added directly in the database, because an upload would make a copy
            // that can be removed. The system refuses to delete this path, so the failure is real
            // and not simulated.
            path = QStringLiteral("/proc/self/status");
            id = service.db->add_file_record(1, kEinkauf, QStringLiteral("status"), path);
        }

        if (copy == QLatin1String("unknown"))
            id = 999;
        const QStringList before = snapshot();

        const Failure f = failure_of([&] { service.delete_file(id); });
        QCOMPARE(f.kind, kind);
        if (copy == QLatin1String("unknown")) {
            // Deleting an unknown id succeeds and changes neither a row nor a file.
            QCOMPARE(snapshot(), before);
        } else if (kind == QLatin1String("none")) {
            QVERIFY(!content_exists(path));
            QVERIFY(!service.store().get_file_by_id(id));
        } else {
            // When the copy cannot be removed, the record has to stay as well. Taking the record
            // away first would leave a file that the register no longer knows.
            QVERIFY2(f.message.contains(path), qPrintable(f.message));
            QVERIFY(QFileInfo::exists(path));
            QVERIFY(service.store().get_file_by_id(id));
        }
        // The other upload of the same day is untouched.
        QVERIFY(service.store().get_file_by_id(keep.id()));
        QVERIFY(content_exists(keep.text_or_empty(QStringLiteral("path"))));
        QCOMPARE(content_of(service, keep), QByteArray("a"));
    }

    void queries_answer_without_login()
    {
        prepare_register();
        {
            SupplierService& admin = open_service();
            QVERIFY(login_admin(admin));
            // The records get the ids 2 and 3. With record 1 there are three price lists, valid
            // from January 2025, June 2025 and January 2026; the last of them has no label.
            admin.upload_file(1, kEinkauf, QStringLiteral("quelle/neu.pdf"), QStringLiteral("2025-06-01"),
                              QStringLiteral("admin"), QStringLiteral("Zubehör"));
            admin.upload_file(1, kEinkauf, QStringLiteral("quelle/neu.pdf"), QStringLiteral("2026-01-01"));
            admin.create_supplier(QStringLiteral("Leer AG"));
        }
        SupplierService& service = open_service();
        const QMap<QString, std::optional<FileRecord>> current = service.current_pricelists(1);
        // Both types are present as keys even when there is no price list for one. Its value is
        // then an empty optional, so callers need not check for a missing key.
        QCOMPARE(current.keys(), QStringList({"einkauf", "verkauf"}));
        // A price list without label can be the current one of its type.
        QCOMPARE(current.value(QStringLiteral("einkauf"))->id(), qint64(3));
        QVERIFY(!current.value(QStringLiteral("verkauf")));
        const QMap<QString, std::optional<FileRecord>> empty = service.current_pricelists(2);
        QCOMPARE(empty.keys(), QStringList({"einkauf", "verkauf"}));
        QVERIFY(!empty.value(QStringLiteral("einkauf")) && !empty.value(QStringLiteral("verkauf")));

        QCOMPARE(service.labels_for_typ(1, kEinkauf), QStringList({"Standard", QString::fromUtf8("Zubehör")}));
        QCOMPARE(service.current_pricelist_by_label(1, kEinkauf, QStringLiteral("Standard"))->id(), qint64(1));
        // Record 3 has no label, yet asking without a label finds nothing: no value does not mean
        // "the one without a label".
        QVERIFY(!service.current_pricelist_by_label(1, kEinkauf, std::nullopt));
        // The latest start of validity comes first. The history of one label, checked next,
        // contains only record 2.
        QCOMPARE(ids(service.pricelist_history(1, kEinkauf)), QVector<qint64>({3, 2, 1}));
        QCOMPARE(ids(service.pricelist_history_by_label(1, kEinkauf, QString::fromUtf8("Zubehör"))),
                 QVector<qint64>({2}));
        QCOMPARE(service.list_suppliers().size(), 2);
        QVERIFY(!service.current_user);
    }

    void restore_lock_refuses_every_write_data()
    {
        QTest::addColumn<ServiceOp>("op");
        for (const auto& op : write_operations())
            QTest::newRow(qPrintable(op.first)) << op.second;
        // Added here and not in write_operations(), because changing a password needs no admin
        // login. In the shared list it would break the test that expects a refusal for lack of
        // rights.
        QTest::newRow("change_password") << ServiceOp([](SupplierService& s) {
            s.change_password(QStringLiteral("admin"), kAdminPassword, QStringLiteral("neu"));
        });
    }
    void restore_lock_refuses_every_write()
    {
        QFETCH(ServiceOp, op);

        prepare_register();
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        QVERIFY(!service.data_replaced());
        service.mark_data_replaced();
        QVERIFY(service.data_replaced());
        const QStringList before = snapshot();

        const Failure f = failure_of([&] { op(service); });
        // The admin is logged in, so the permission check passes and the lock is what refuses. Its
        // kind is a general error, which keeps it apart from a missing right.
        QCOMPARE(f.kind, QStringLiteral("AppError"));
        QCOMPARE(f.message, kRestored);
        QCOMPARE(snapshot(), before);

        // Reads and logins go on.
        QCOMPARE(service.list_suppliers().size(), 1);
        QVERIFY(service.get_supplier_detail(1).contains_supplier());
        QCOMPARE(service.all_files(1).size(), 1);
        QVERIFY(service.current_pricelists(1).value(QStringLiteral("einkauf")));
        QVERIFY(kServer ? login_admin(service) : service.login(QStringLiteral("leser"), QStringLiteral("lesen")));
    }

    // One order for both back ends: names by code point, labels with only the
    // ASCII letters folded, so umlauts come after every ASCII letter.
    void order_with_umlauts_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("expected");
        // By code point the capitals A, B and Z come before the small a, and Ä, Ö and ä follow
        // after all of ASCII. That puts "apfel" after "Zander" and separates "Äpfel" from "äpfel".
        QTest::newRow("suppliers") << "suppliers"
                                   << QStringList{"Zander", "apfel", QString::fromUtf8("Äpfel"), "Apfel",
                                                  QString::fromUtf8("Österreich"), QString::fromUtf8("äpfel")}
                                   << QStringList{"Apfel", "Beispiel GmbH", "Zander", "apfel", QString::fromUtf8("Äpfel"),
                                                  QString::fromUtf8("Österreich"), QString::fromUtf8("äpfel")};
        QTest::newRow("contacts") << "contacts"
                                  << QStringList{QString::fromUtf8("Ömer"), "erika", "Zoe"}
                                  << QStringList{"Erika Musterfrau", "Max Mustermann", "Zoe", "erika",
                                                 QString::fromUtf8("Ömer")};
        // Labels ignore case for ASCII letters, so "ersatz" stands before "Ersatzteile" and "Zoll"
        // before "zubehör". Ä and ä are not made equal: "Äußeres" comes before "äpfel" because its
        // first letter has the lower code. The leading blank is kept and sorts first.
        QTest::newRow("labels") << "labels"
                                << QStringList{QString::fromUtf8("zubehör"), QString::fromUtf8("Äußeres"), "Standard",
                                               "Ersatzteile", "ersatz", QString::fromUtf8("äpfel"), "Zoll", " Vorne"}
                                << QStringList{" Vorne", "ersatz", "Ersatzteile", "Standard", "Zoll",
                                               QString::fromUtf8("zubehör"), QString::fromUtf8("Äußeres"),
                                               QString::fromUtf8("äpfel")};
    }
    void order_with_umlauts()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);

        write_file(QStringLiteral("quelle/a.pdf"), "a");
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        QStringList got;
        if (what == QLatin1String("suppliers")) {
            for (const QString& name : given)
                service.create_supplier(name);
            for (const SupplierRecord& r : service.list_suppliers())
                got << r.text_or_empty(QStringLiteral("name"));
        } else if (what == QLatin1String("contacts")) {
            for (const QString& name : given)
                service.add_contact(1, name);
            for (const ContactRecord& r : service.get_supplier_detail(1).contacts)
                got << r.text_or_empty(QStringLiteral("name"));
        } else {
            for (const QString& label : given)
                service.upload_file(1, kEinkauf, QStringLiteral("quelle/a.pdf"), {}, {}, label);
            got = service.labels_for_typ(1, kEinkauf);
            // The window's one-pass answer keeps the data store's order.
            QStringList current;
            // Every label is uploaded once, so each contributes one current file. The function
            // works on the list in memory and has to arrive at the order the database query gives.
            for (const FileRecord& r : SupplierService::current_files_by_label(service.all_files(1)))
                current << r.text_or_empty(QStringLiteral("label"));
            QCOMPARE(current, expected);
        }
        QCOMPARE(got, expected);
    }

    // A document of several pieces comes back byte for byte, also when opened twice.
    void large_document_round_trips()
    {
        // Three full pieces and 17 bytes more, so both the passage from one piece to the next and
        // a short last piece are covered. The array starts uninitialized because the loop below
        // sets each byte.
        QByteArray content(3 * PgDatabase::kChunkSize + 17, Qt::Uninitialized);
        // The fixed seed gives the same bytes in every run, so a failure can be repeated.
        QRandomGenerator random(20260101);
        for (char& c : content)
            c = static_cast<char>(random.bounded(256));
        write_file(QStringLiteral("quelle/gross.bin"), content);
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        const FileRecord r = service.upload_file(1, QStringLiteral("allgemein"), QStringLiteral("quelle/gross.bin"));
        QCOMPARE(r.integer(QStringLiteral("size_bytes")), std::optional<qint64>(content.size()));
        for (int opening = 0; opening < 2; ++opening) {
            const QString local = service.local_document(r.text_or_empty(QStringLiteral("path")));
            // Compares with QVERIFY, since a printed difference of binary content this long would
            // help nobody.
            QVERIFY(read_file(local) == content);
            if (kServer) {
                QVERIFY2(local.startsWith(workdir_->file(QStringLiteral("cache/lieferantenregister/"))),
                         qPrintable(local));
                // The local copy has the name from the record, without the server's number. It
                // lies in the cache folder that init() moved into the test's own folder.
                QCOMPARE(QFileInfo(local).fileName(), r.text_or_empty(QStringLiteral("filename")));
                QVERIFY(!(QFileInfo(local).permissions() & QFileDevice::WriteOwner));
            }
        }
    }

#ifdef LR_SERVER_TESTS
    // The server's own message, then what the user should check.
    void unreachable_server_names_the_cause()
    {
        // The PostgreSQL client takes a host that begins with a slash as the folder of a local
        // socket. Nothing can listen there, so the failure comes at once and without a network.
        const Failure f = failure_of([] { SupplierService::on_server(QStringLiteral("host=/nonexistent port=1")); });
        QCOMPARE(f.kind, QStringLiteral("AppError"));
        QVERIFY2(f.message.startsWith(QLatin1String("connection to server on socket \"/nonexistent/.s.PGSQL.1\" failed")),
                 qPrintable(f.message));
        QVERIFY2(f.message.endsWith(QString::fromUtf8("\nBitte Verbindung zum Server prüfen.")), qPrintable(f.message));
    }

    // A role that may only read: the server's refusal reaches the user as one,
    // and nothing is written, the document's bytes included.
    void read_only_role_is_refused_data()
    {
        QTest::addColumn<ServiceOp>("op");
        QTest::addColumn<QString>("message");
        // The expected texts are the server's own words. The test thus shows that the database
        // refuses the write, since the service's check would give its German message.
        QTest::newRow("create_supplier") << ServiceOp([](SupplierService& s) { s.create_supplier(QStringLiteral("Neu")); })
                                         << "permission denied for table suppliers";
        QTest::newRow("update_supplier_details") << ServiceOp([](SupplierService& s) {
            s.update_supplier_details(1, QStringLiteral("n"), {}, {});
        }) << "permission denied for table suppliers";
        QTest::newRow("upload_file") << ServiceOp([](SupplierService& s) {
            s.upload_file(1, kEinkauf, QStringLiteral("quelle/neu.pdf"));
        }) << "permission denied for table files";
        QTest::newRow("delete_file") << ServiceOp([](SupplierService& s) { s.delete_file(1); })
                                     << "permission denied for table files";
    }
    void read_only_role_is_refused()
    {
        QFETCH(ServiceOp, op);
        QFETCH(QString, message);

        prepare_register();
        // A person who may write, on a server whose grants let nobody write.
        const QString writer = pg().person(QStringLiteral("schreiben"));
        PgConnection& c = pg().sql();
        c.exec("REVOKE INSERT, UPDATE, DELETE ON suppliers, contacts, files FROM lieferanten_schreiben");
        SupplierService& reader = open_service();
        QVERIFY(reader.login(writer, PgTestServer::person_password()));
        // Reading, including the bytes of the document, still works without the write grants. It
        // also shows that the refusals below do not come from a broken connection.
        QCOMPARE(content_of(reader, reader.all_files(1).first()), QByteArray("alt"));
        const QStringList before = snapshot();

        const Failure f = failure_of([&] { op(reader); });
        QCOMPARE(f.kind, QStringLiteral("PermissionDenied"));
        QCOMPARE(f.message, message);
        QCOMPARE(snapshot(), before);
    }

    // Two users edit the same supplier. A save that writes a column the other
    // changed since it was loaded is refused and keeps the other's value;
    // changes of different columns both stay.
    void concurrent_change_data()
    {
        QTest::addColumn<ServiceOp>("first");
        QTest::addColumn<ServiceOp>("second");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        // The supplier dialog gives every base field, the notes panel its three texts.
        const auto dialog = [](const char* name, const char* city) {
            return ServiceOp([=](SupplierService& s) {
                s.update_supplier_base(1, QString::fromUtf8(name), QStringLiteral("L-001"),
                                       QStringLiteral("Hauptstrasse 1"), QString::fromUtf8(city), QStringLiteral("DE"),
                                       QString(), QStringLiteral("https://www.beispiel.de"));
            });
        };
        const auto notes = [](const char* text) {
            return ServiceOp([=](SupplierService& s) {
                s.update_supplier_details(1, QString::fromUtf8(text), QString(), QString());
            });
        };
        QTest::newRow("both the notes") << notes("A") << notes("B") << true << "notizen"
                                        << "A";
        // The first save sets the city to Hamburg. The second user changes just the name, but the
        // dialog still gives the Berlin it loaded, which would undo the first change; so the save
        // is refused.
        QTest::newRow("both the dialog") << dialog("Beispiel GmbH", "Hamburg") << dialog("Anders AG", "Berlin") << true
                                         << "stadt"
                                         << "Hamburg";
        // The dialog writes the base fields and the notes panel three others. No column is touched
        // by both, so neither save is refused and the city stays Hamburg.
        QTest::newRow("dialog, then notes") << dialog("Beispiel GmbH", "Hamburg") << notes("B") << false << "stadt"
                                            << "Hamburg";
        QTest::newRow("notes, then dialog") << notes("A") << dialog("Anders AG", "Berlin") << false << "notizen"
                                            << "A";
    }
    void concurrent_change()
    {
        QFETCH(ServiceOp, first);
        QFETCH(ServiceOp, second);
        QFETCH(bool, refused);
        QFETCH(QString, column);
        QFETCH(QString, stored);

        SupplierService& a = open_service();
        SupplierService& b = open_service();
        QVERIFY(login_admin(a));
        QVERIFY(login_admin(b));
        // Loading fixes what each service later compares with. Both must load before the first
        // save; otherwise the second would already know the new values and there would be no
        // conflict.
        a.get_supplier_detail(1);
        b.get_supplier_detail(1);
        first(a);
        // The first user's own next save compares with what it wrote.
        first(a);
        const Failure f = failure_of([&] { second(b); });
        QCOMPARE(f.kind, refused ? QStringLiteral("AppError") : QStringLiteral("none"));
        if (refused)
            QCOMPARE(f.message, QString::fromUtf8("Der Lieferant wurde inzwischen an anderer Stelle geändert. Deine "
                                                  "Änderung wurde nicht gespeichert und bleibt stehen: „Änderungen "
                                                  "speichern“ prüft sie erneut gegen die gespeicherte Fassung."));
        // Read through the first service: in a refused row the first user's value must have
        // survived, and in the others the second save must have left this column alone.
        QCOMPARE(a.get_supplier_detail(1).supplier->text(column), OptText(stored));
        if (!refused)
            return;
        // Loaded again, the second user saves.
        b.get_supplier_detail(1);
        second(b);
        // In the refused rows the second save writes this very column with another value, "B" or
        // "Berlin". It must now differ from what the first user stored.
        QVERIFY(a.get_supplier_detail(1).supplier->text(column) != OptText(stored));
    }

    // A committed change reaches the other programs, not the one that made it.
    void changes_are_announced_to_the_others()
    {
        write_file(QStringLiteral("quelle/a.pdf"), "a");
        SupplierService& a = open_service();
        SupplierService& b = open_service();
        // A valid descriptor is not negative. It lets a program wait for notices on the connection
        // instead of asking again and again.
        QVERIFY(a.change_socket() >= 0);
        // Clears the view before the first change: at this point the second service must have
        // nothing pending, so a notice seen later belongs to one of the changes below.
        QVERIFY(!b.changed_elsewhere());
        QVERIFY(login_admin(a));
        const QVector<ServiceOp> changes = {
            [](SupplierService& s) { s.create_supplier(QStringLiteral("Neu AG")); },
            [](SupplierService& s) { s.add_contact(1, QStringLiteral("Neue Person")); },
            [](SupplierService& s) { s.upload_file(1, kEinkauf, QStringLiteral("quelle/a.pdf")); },
        };
        for (const ServiceOp& change : changes) {
            change(a);
            QVERIFY(change_notice_arrives(b));
            // The service that made the change gets no notice of it. Otherwise it would reload its
            // own data after each save.
            QVERIFY(!a.changed_elsewhere());
        }
        // A change may be announced in more than one notice: the last of them
        // is read before the quiet is measured.
        for (int quiet = 0; quiet < 15; QTest::qWait(20))
            quiet = b.changed_elsewhere() ? 0 : quiet + 1;
        // Reading changes nothing and announces nothing.
        a.list_suppliers();
        QTest::qWait(100);
        QVERIFY(!b.changed_elsewhere());
    }

    // Every document of the register is kept as exactly one large object.
    void deleting_documents_leaves_no_large_object()
    {
        write_file(QStringLiteral("quelle/a.pdf"), "a");
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        const qint64 first = service.upload_file(1, kEinkauf, QStringLiteral("quelle/a.pdf")).id();
        const qint64 second = service.upload_file(1, kVerkauf, QStringLiteral("quelle/a.pdf")).id();
        // The two uploads have the same content but give two objects. Bytes are not shared, so
        // deleting one record can remove its object without asking whether another needs it.
        QCOMPARE(large_object_count(), qint64(2));
        service.delete_file(first);
        QCOMPARE(large_object_count(), qint64(1));
        service.delete_file(second);
        QCOMPARE(large_object_count(), qint64(0));
        QVERIFY(service.all_files(1).isEmpty());
    }

    // On a server a login is a connection as that person, not an account of
    // the users table; only a person who may write gets in.
    void server_login_data()
    {
        // An empty login tells the test to create a person with the given right; otherwise the
        // login is used as written. The outcome is the person's right, "false" for a login that is
        // merely rejected, or an error as kind and message with a bar between them.
        QTest::addColumn<QString>("recht");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("outcome");
        const QString pw = PgTestServer::person_password();
        const QString read_only = QStringLiteral("PermissionDenied|Dieser Benutzer hat auf dem Server nur Leserechte.");
        const QString locked = QStringLiteral("PermissionDenied|Diese Anmeldung ist auf dem Server gesperrt.");
        QTest::newRow("admin") << "admin" << QString() << pw << false << "admin";
        QTest::newRow("writer") << "schreiben" << QString() << pw << false << "schreiben";
        QTest::newRow("reader") << "lesen" << QString() << pw << false << read_only;
        QTest::newRow("wrong password") << "admin" << QString() << pw + QLatin1Char('x') << false << "false";
        QTest::newRow("empty password") << "admin" << QString() << QString() << false << "false";
        QTest::newRow("locked") << "schreiben" << QString() << pw << true << locked;
        // A locked person learns of the lock only with the right password. With a wrong one the
        // answer is the same plain rejection as for a login that does not exist.
        QTest::newRow("locked, wrong password") << "schreiben" << QString() << "falsch" << true << "false";
        QTest::newRow("no such login") << QString() << "lr_niemand" << pw << false << "false";
        // The account exists in the users table with this password, but on a server that table is
        // not asked. A connection as "admin" is tried and fails.
        QTest::newRow("account of the users table") << QString() << "admin" << kAdminPassword << false << "false";
    }
    void server_login()
    {
        QFETCH(QString, recht);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, locked);
        QFETCH(QString, outcome);

        SupplierService& service = open_service();
        if (login.isEmpty())
            login = pg().person(recht, locked ? QStringLiteral("gesperrt") : QString());
        // A role name cannot be a statement parameter, so it is put into the text. The lock is set
        // after the person was created and before the login is tried.
        if (locked)
            pg().sql().exec(QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(login).toUtf8().constData());
        bool ok = false;
        // The result is captured by reference and starts as false, so it also stays false when the
        // login throws. The branch for failed logins then covers both ways of failing.
        const Failure f = failure_of([&] { ok = service.login(login, password); });
        PgConnection& used = service.store().server_database()->connection();
        if (outcome.contains(QLatin1Char('|'))) {
            QCOMPARE(f.kind + QLatin1Char('|') + f.message, outcome);
        } else {
            QCOMPARE(f.kind, QStringLiteral("none"));
            QCOMPARE(ok, outcome != QLatin1String("false"));
        }
        if (!ok) {
            QVERIFY(!service.current_user);
            // After a failed login the service must still work through its former connection. Had
            // it switched first and checked afterwards, the person's name would appear here.
            QVERIFY(used.scalar("SELECT session_user") != login);
            return;
        }
        QCOMPARE(service.current_user->username, login);
        // Within the program whoever may write has the role admin. The finer difference between
        // "schreiben" and "admin" on the server is told by server_right() and is_server_admin().
        QCOMPARE(service.current_user->role, QStringLiteral("admin"));
        QCOMPARE(service.server_right(), outcome);
        QCOMPARE(service.is_server_admin(), outcome == QLatin1String("admin"));
        // Everything goes through the person's own connection until the logout.
        QCOMPARE(used.scalar("SELECT session_user"), OptText(login));
        service.create_supplier(QStringLiteral("Von ") + login);
        service.logout();
        QVERIFY(!service.current_user);
        // The connection is asked for again, since the reference taken earlier was to the one used
        // while the person was logged in. The session must now belong to another login.
        QVERIFY(service.store().server_database()->connection().scalar("SELECT session_user") != login);
        QCOMPARE(failure_of([&] { service.create_supplier(QStringLiteral("Danach")); }).message, kDenied);
    }

    // A failed login keeps the person logged in and their connection.
    void server_failed_login_keeps_the_person()
    {
        SupplierService& service = open_service();
        const QString admin = pg().person();
        QVERIFY(login_admin(service));
        // Two different failures follow each other: the wrong password returns false, and the
        // reader's valid login throws. After both, the admin and the admin's connection must be
        // unchanged.
        QVERIFY(!service.login(admin, QStringLiteral("falsch")));
        QCOMPARE(failure_of([&] {
                     service.login(pg().person(QStringLiteral("lesen")), PgTestServer::person_password());
                 }).message,
                 QStringLiteral("Dieser Benutzer hat auf dem Server nur Leserechte."));
        QCOMPARE(service.current_user->username, admin);
        QCOMPARE(service.store().server_database()->connection().scalar("SELECT session_user"), OptText(admin));
    }

    // Only a person with the right "admin" on the server manages the people and restores.
    void server_people_only_for_server_admins_data()
    {
        // The person and the archive in these calls do not exist. That does not matter, because
        // the right is checked before the arguments are used.
        QTest::addColumn<ServiceOp>("op");
        QTest::newRow("list") << ServiceOp([](SupplierService& s) { s.list_people(); });
        QTest::newRow("add") << ServiceOp([](SupplierService& s) { s.add_person("lr_x", "admin", "x"); });
        QTest::newRow("right") << ServiceOp([](SupplierService& s) { s.set_person_right("lr_x", "admin"); });
        QTest::newRow("password") << ServiceOp([](SupplierService& s) { s.set_person_password("lr_x", "x"); });
        QTest::newRow("lock") << ServiceOp([](SupplierService& s) { s.lock_person("lr_x", true); });
        QTest::newRow("restore") << ServiceOp([](SupplierService& s) { s.restore_server("fehlt.zip"); });
    }
    void server_people_only_for_server_admins()
    {
        QFETCH(ServiceOp, op);
        SupplierService& service = open_service();
        QCOMPARE(failure_of([&] { op(service); }).message, kDenied);
        // Someone who may write passes the general admin check of the program, so this login
        // reaches the stricter one. The message changes accordingly and names the server.
        QVERIFY(service.login(pg().person(QStringLiteral("schreiben")), PgTestServer::person_password()));
        const Failure f = failure_of([&] { op(service); });
        QCOMPARE(f.kind + QLatin1Char('|') + f.message,
                 QStringLiteral("PermissionDenied|Admin-Rechte auf dem Server erforderlich."));
    }

    // An admin of the server adds a person, changes their right and password
    // and locks them; the person's logins follow at once.
    void server_people_are_managed()
    {
        const QString pw = PgTestServer::person_password();
        // Roles belong to the whole server and not to one database. The process number keeps test
        // runs at the same time from using the same name, and the statement below removes a role
        // left from an earlier run.
        const QString name = QStringLiteral("lr_test_%1_neu").arg(QCoreApplication::applicationPid());
        pg().sql().exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(name).toUtf8().constData());
        SupplierService& admin = open_service();
        QVERIFY(login_admin(admin));
        // Sums up a person as one text, such as "schreiben gesperrt", or "<keine>" when the list
        // does not contain the login. Reading the list anew each time shows what the server has
        // stored.
        const auto row_of = [&](const QString& login) -> QString {
            for (const ServerPerson& p : admin.list_people())
                if (p.login == login)
                    return p.recht + (p.gesperrt ? QStringLiteral(" gesperrt") : QString());
            return QStringLiteral("<keine>");
        };
        // Tries a login with a service of its own, so the admin's session is not touched. A wrong
        // password only returns false, so it is turned into an error here; the result is then
        // either the person's right or the text of the failure.
        const auto login_as = [&](const QString& password) -> QString {
            SupplierService& other = open_service();
            const Failure f = failure_of([&] {
                if (!other.login(name, password))
                    throw AppError(QStringLiteral("falsch"));
            });
            return f.kind == QLatin1String("none") ? other.server_right() : f.message;
        };

        admin.add_person(name, QStringLiteral("schreiben"), QStringLiteral("Erstes 1"));
        QCOMPARE(row_of(name), QStringLiteral("schreiben"));
        QCOMPARE(row_of(pg().person()), QStringLiteral("admin"));
        // The server's superuser has no right in the register and is not listed as a person.
        // Further down, changing its password is refused for the same reason.
        QCOMPARE(row_of(QStringLiteral("postgres")), QStringLiteral("<keine>"));
        QCOMPARE(login_as(QStringLiteral("Erstes 1")), QStringLiteral("schreiben"));
        // Stored as a SCRAM verifier, never as the clear password.
        const OptText stored =
            pg().sql().scalar("SELECT rolpassword FROM pg_authid WHERE rolname = $1", {pg_text(name)});
        // PostgreSQL shows this column only to superusers, so the query goes through the test's
        // own connection. The prefix is that of a SCRAM verifier, from which the password cannot
        // be read.
        QVERIFY(stored && stored->startsWith(QLatin1String("SCRAM-SHA-256$")));
        QVERIFY(!stored->contains(QLatin1String("Erstes 1")));

        admin.set_person_right(name, QStringLiteral("admin"));
        QCOMPARE(row_of(name), QStringLiteral("admin"));
        QCOMPARE(login_as(QStringLiteral("Erstes 1")), QStringLiteral("admin"));
        admin.set_person_right(name, QStringLiteral("lesen"));
        QCOMPARE(login_as(QStringLiteral("Erstes 1")),
                 QStringLiteral("Dieser Benutzer hat auf dem Server nur Leserechte."));
        admin.set_person_right(name, QStringLiteral("schreiben"));

        admin.set_person_password(name, QStringLiteral("Zweites 2"));
        // The old password must stop working, not merely the new one start. The right survives the
        // change, as the next line shows.
        QCOMPARE(login_as(QStringLiteral("Erstes 1")), QStringLiteral("falsch"));
        QCOMPARE(login_as(QStringLiteral("Zweites 2")), QStringLiteral("schreiben"));

        admin.lock_person(name, true);
        QCOMPARE(row_of(name), QStringLiteral("schreiben gesperrt"));
        QCOMPARE(login_as(QStringLiteral("Zweites 2")), QStringLiteral("Diese Anmeldung ist auf dem Server gesperrt."));
        admin.lock_person(name, false);
        QCOMPARE(login_as(QStringLiteral("Zweites 2")), QStringLiteral("schreiben"));

        // The server's refusals reach the caller with its German message.
        const Failure twice = failure_of([&] { admin.add_person(name, QStringLiteral("lesen"), pw); });
        QCOMPARE(twice.message, QStringLiteral("Die Anmeldung \"%1\" gibt es schon.").arg(name));
        // An admin can neither give up the own right nor lock the own login. Otherwise the last
        // admin could leave the register without anyone to manage it.
        const Failure self = failure_of([&] { admin.set_person_right(pg().person(), QStringLiteral("schreiben")); });
        QCOMPARE(self.kind + QLatin1Char('|') + self.message,
                 QStringLiteral("PermissionDenied|Das eigene Admin-Recht kann nicht entzogen werden."));
        const Failure lock_self = failure_of([&] { admin.lock_person(pg().person(), true); });
        QCOMPARE(lock_self.message, QStringLiteral("Die eigene Anmeldung kann nicht gesperrt werden."));
        const Failure superuser = failure_of([&] { admin.set_person_password(QStringLiteral("postgres"), pw); });
        QCOMPARE(superuser.message,
                 QStringLiteral("Die Anmeldung \"postgres\" ist keine Person des Lieferantenregisters."));
        // Closes all services, also the one behind the admin reference, which must not be used
        // after this line. The role is dropped here because it would outlive the test's database.
        open_services().clear();
        pg().sql().exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(name).toUtf8().constData());
    }

    // "Passwort ändern" on a server changes the person's own server password,
    // which goes to the server only as a SCRAM verifier.
    void server_password_change()
    {
        SupplierService& service = open_service();
        const QString login = pg().person(QStringLiteral("schreiben"), QStringLiteral("pw"));
        const QString old_password = PgTestServer::person_password();
        QVERIFY(service.login(login, old_password));
        // The wrong old password is answered with false, whereas an empty new one raises an error.
        // Neither may change anything, and the successful change below confirms it by using the
        // old password once more.
        QVERIFY(!service.change_password(login, QStringLiteral("falsch"), QStringLiteral("Neu 2")));
        QCOMPARE(failure_of([&] { service.change_password(login, old_password, QString()); }).message,
                 QStringLiteral("Das neue Passwort darf nicht leer sein."));
        QVERIFY(service.change_password(login, old_password, QStringLiteral("Neu 2")));
        const OptText stored =
            pg().sql().scalar("SELECT rolpassword FROM pg_authid WHERE rolname = $1", {pg_text(login)});
        // A verifier begins with the method and the number of iterations, here 4096. Finding this
        // text in the catalogue shows that the server did not store the password itself.
        QVERIFY(stored && stored->startsWith(QLatin1String("SCRAM-SHA-256$4096:")));
        QCOMPARE(service.current_user->username, login);
        // New services are used for both attempts, because the one above is still connected and an
        // existing connection does not check the password again.
        QVERIFY(!open_service().login(login, old_password));
        QVERIFY(open_service().login(login, QStringLiteral("Neu 2")));
        // The person's connection of this login stays usable.
        service.create_supplier(QStringLiteral("Nach dem Wechsel"));
    }
#endif
};

// Starts the tests with a QCoreApplication and without a window system, so they run on a machine
// with no display. The event loop it provides is what QTest::qWait() needs in the test of the
// notices.
QTEST_GUILESS_MAIN(TestSupplierService)
#include "test_supplier_service.moc"

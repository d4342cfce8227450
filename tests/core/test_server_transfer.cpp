// Copying a local register onto a server: everything arrives, ids and
// documents included, or nothing does.
#include "common/AppError.h"
#include "db/PgDatabase.h"
#include "services/ServerTransfer.h"
#include "services/SupplierService.h"

#include "PgTestSupport.h"
#include "TestSupport.h"

#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

namespace {

// The macro comes from outside this source and has to expand to a string literal. Its hash is the
// one expected for admin after the copy.
const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);

// The server object is built on the first call and lives until the program ends, so all tests
// share one database. That is why init() resets it before each run.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}

// Runs a query with a single value. A missing value becomes -1, so it can't pass for the 0 that
// the failure tests expect.
qint64 server_count(const char* sql)
{
    return pg().sql().scalar(sql).value_or(QStringLiteral("-1")).toLongLong();
}

// Bytes of every value, NUL and high bytes included, over more than one piece.
QByteArray document_bytes()
{
    QByteArray bytes;
    bytes.reserve(PgDatabase::kChunkSize * 2 + 77);
    // 7 and 256 share no factor, so the values run through all 256 bytes before they repeat: 0, 7,
    // 14 and so on to 252, then 3 for i = 37. The 77 extra bytes keep the length from being a
    // whole number of chunks.
    for (int i = 0; i < PgDatabase::kChunkSize * 2 + 77; ++i)
        bytes.append(char(i * 7 % 256));
    return bytes;
}

// Turns each record into one line of text, in column order. NULL is written as <null>, so it stays
// distinct from an empty string. local_rows() must use the same format, because the tests compare
// the two lists directly.
QStringList rows(PgConnection& c, const char* sql)
{
    QStringList texts;
    for (const Record& r : c.query(sql)) {
        QStringList fields;
        for (const QString& column : r.columns())
            fields << r.text(column).value_or(QStringLiteral("<null>"));
        texts << fields.join(QLatin1Char('|'));
    }
    return texts;
}

// Reads the SQLite side straight from the file, without the service. The path is relative, so it
// depends on the working directory being the one the register was filled in. SQLiteCpp opens
// read-only by default, which is enough here.
QStringList local_rows(const char* sql)
{
    SQLite::Database db("data/app.db");
    SQLite::Statement st(db, sql);
    QStringList texts;
    while (st.executeStep()) {
        QStringList fields;
        for (int c = 0; c < st.getColumnCount(); ++c)
            fields << (st.getColumn(c).isNull() ? QStringLiteral("<null>") : QString::fromStdString(st.getColumn(c).getString()));
        texts << fields.join(QLatin1Char('|'));
    }
    return texts;
}

} // namespace

// QtTest calls init() before and cleanup() after each test function, once per data row where there
// are rows. The members therefore hold the state of one run only, and each test has to call
// fill_local() itself.
class TestServerTransfer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void copies_everything_with_ids_and_bytes();
    void refuses_a_server_that_holds_data();
    void failure_part_way_leaves_the_server_empty_data();
    void failure_part_way_leaves_the_server_empty();

private:
    // A local register: the sample supplier, one more with a contact and a
    // document, a deleted document and a second account.
    void fill_local();

    // Held by pointer so that every run gets a new folder and cleanup() decides when the old one
    // goes.
    std::unique_ptr<TempWorkdir> dir_;
    qint64 supplier_id_ = 0;
    // Path of the document that was kept. The failure test deletes this file to make the copy
    // break.
    QString document_path_;
};

void TestServerTransfer::init()
{
    if (!pg().available())
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
    // Has to come before any test code, since data from the previous test would make the server
    // count as not empty.
    pg().reset();
    dir_ = std::make_unique<TempWorkdir>();
    // Redirects the cache folder into the temporary one, so lookups through this variable stay out
    // of the user's own cache. It needs dir_, so it can't move up.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_->file(QStringLiteral("cache"))));
}

void TestServerTransfer::cleanup()
{
    dir_.reset();
}

// Fills the register through the service and adds the second account with plain SQL. It sets
// supplier_id_ and document_path_, which the tests read afterwards.
void TestServerTransfer::fill_local()
{
    SupplierService local(DataLocation::in_working_directory());
    QVERIFY(login_admin(local, pg()));
    supplier_id_ = local.create_supplier(QStringLiteral("Müller & Söhne"), QStringLiteral("L-77"));
    local.add_contact(supplier_id_, QStringLiteral("Frau Öztürk"), QStringLiteral("+49 30 1"));
    const QString source = write_file(QStringLiteral("quelle/preise.bin"), document_bytes());
    const FileRecord kept = local.upload_file(supplier_id_, QStringLiteral("preisliste_einkauf"), source,
                                              QStringLiteral("2025-01-01"), QStringLiteral("admin"),
                                              QStringLiteral("Standard"));
    document_path_ = kept.text_or_empty(QStringLiteral("path"));
    const FileRecord gone = local.upload_file(supplier_id_, QStringLiteral("allgemein"),
                                              write_file(QStringLiteral("quelle/weg.txt"), "weg"));
    // Deleting the later upload leaves a used id with no row behind it. The copy test relies on
    // that gap when it checks the next document id.
    local.delete_file(gone.id());
    // Write access has to be asked for, as the default would refuse the INSERT.
    SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
    SQLite::Statement st(db, "INSERT INTO users (username, password_hash, role) VALUES ('leser', ?, 'viewer')");
    // bind() copies the string, so the temporary may be gone by the time exec() runs.
    st.bind(1, Database::_hash_password(QStringLiteral("lesen")).toStdString());
    st.exec();
}

void TestServerTransfer::copies_everything_with_ids_and_bytes()
{
    fill_local();
    transfer_to_server(DataLocation::in_working_directory(), pg().conninfo(), QString(), Progress());

    PgConnection& c = pg().sql();
    // Both sides are sorted by id because SQL promises no order otherwise. Ids and creation times
    // are part of the comparison, so rows that were inserted afresh would not match.
    QCOMPARE(rows(c, "SELECT id, username, password_hash, role, created_at FROM users ORDER BY id"),
             local_rows("SELECT id, username, password_hash, role, created_at FROM users ORDER BY id"));
    const char* suppliers = "SELECT id, name, nummer, adresse, stadt, land, steuernr, website, notizen,"
                            " zahlungskonditionen, lieferung, created_at FROM suppliers ORDER BY id";
    QCOMPARE(rows(c, suppliers), local_rows(suppliers));
    const char* contacts = "SELECT id, supplier_id, name, telefon, email, rolle, notizen, created_at"
                           " FROM contacts ORDER BY id";
    QCOMPARE(rows(c, contacts), local_rows(contacts));
    // user is a reserved word in PostgreSQL and names the session's user unless quoted, hence two
    // query texts. The path column is left out because it differs: on the server it starts with
    // "server:".
    QCOMPARE(rows(c, "SELECT id, supplier_id, typ, filename, hochgeladen_am, gueltig_ab, mimetype, size_bytes,"
                     " \"user\", label FROM files ORDER BY id"),
             local_rows("SELECT id, supplier_id, typ, filename, hochgeladen_am, gueltig_ab, mimetype, size_bytes,"
                        " user, label FROM files ORDER BY id"));

    std::unique_ptr<SupplierService> server = SupplierService::on_server(pg().conninfo());
    const QVector<FileRecord> files = server->all_files(supplier_id_);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().text_or_empty(QStringLiteral("path")).startsWith(QLatin1String("server:")));
    // local_document() turns the server path into a file that can be read here, so this compares
    // the content after a full round trip.
    QCOMPARE(read_file(server->local_document(files.first().text_or_empty(QStringLiteral("path")))),
             document_bytes());
    // The accounts came along (kept for a restore on a folder; the server's
    // own logins apply there), and new records continue after every id the folder gave out.
    QCOMPARE(
        pg().sql().scalar("SELECT string_agg(username || ':' || role || ':' || password_hash, ','"
                          " ORDER BY username) FROM users"),
        OptText(QStringLiteral("admin:admin:%1,leser:viewer:%2")
                    .arg(Database::_hash_password(kAdminPassword), Database::_hash_password(QStringLiteral("lesen")))));
    QVERIFY(login_admin(*server, pg()));
    QVERIFY(server->create_supplier(QStringLiteral("Neu")) > supplier_id_);
    const FileRecord added = server->upload_file(supplier_id_, QStringLiteral("allgemein"),
                                                 write_file(QStringLiteral("quelle/neu.txt"), "neu"));
    // With the kept document at id 1 and the deleted one at 2, the new one must get 3. Continuing
    // from the highest id still present would give 2 again.
    QCOMPARE(added.id(), files.first().id() + 2);
}

void TestServerTransfer::refuses_a_server_that_holds_data()
{
    fill_local();
    {
        // The inner block destroys this second database object before the transfer starts.
        PgDatabase other(pg().conninfo());
        other.add_supplier(QStringLiteral("Schon da"));
    }
    try {
        transfer_to_server(DataLocation::in_working_directory(), pg().conninfo(), QString(), Progress());
        QFAIL("no refusal");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), QStringLiteral("Die Datenbank auf dem Server ist nicht leer (1 Lieferanten, 0 Dateien). "
                                             "Übertragen wird nur in eine leere Datenbank; auf dem Server wurde "
                                             "nichts geändert."));
    }
    // Neither the local supplier nor the account leser may show up, so the refusal has to come
    // before anything is copied.
    QCOMPARE(rows(pg().sql(), "SELECT name FROM suppliers"), QStringList{QStringLiteral("Schon da")});
    QCOMPARE(rows(pg().sql(), "SELECT username FROM users"), QStringList{QStringLiteral("admin")});
}

// A stop_after of -1 means that the progress callback never stops the copy. The other row stops
// after one chunk, while the document is two chunks and 77 bytes long.
void TestServerTransfer::failure_part_way_leaves_the_server_empty_data()
{
    QTest::addColumn<bool>("remove_document");
    QTest::addColumn<qint64>("stop_after");
    QTest::addColumn<QString>("message");
    QTest::newRow("a document is missing") << true << qint64(-1) << QStringLiteral("Dokument fehlt: ");
    QTest::newRow("stopped in the middle of a document")
        << false << qint64(PgDatabase::kChunkSize) << QStringLiteral("Abgebrochen.");
}

void TestServerTransfer::failure_part_way_leaves_the_server_empty()
{
    QFETCH(bool, remove_document);
    QFETCH(qint64, stop_after);
    QFETCH(QString, message);
    fill_local();
    if (remove_document)
        QVERIFY(QFile::remove(document_path_));
    qint64 reported = 0;
    // Returning false asks the transfer to stop. With stop_after at one chunk, the first report of
    // at least that many bytes does so. The lambda captures locals by reference and is only valid
    // within this function.
    const Progress progress([&](qint64 done, qint64) {
        reported = done;
        return stop_after < 0 || done < stop_after;
    });
    try {
        transfer_to_server(DataLocation::in_working_directory(), pg().conninfo(), QString(), progress);
        QFAIL("the transfer went through");
    } catch (const AppError& e) {
        // Only the start is compared, because the message for a missing document goes on after the
        // colon.
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
    }
    // Shows that the stop fell inside the document, neither before its first byte nor after its
    // last.
    if (stop_after >= 0)
        QVERIFY(reported > 0 && reported < document_bytes().size());
    QCOMPARE(server_count("SELECT COUNT(*) FROM suppliers"), 0);
    QCOMPARE(server_count("SELECT COUNT(*) FROM contacts"), 0);
    QCOMPARE(server_count("SELECT COUNT(*) FROM files"), 0);
    // Large objects live apart from the rows that refer to them, so an empty files table does not
    // prove that they are gone. This catalog has one row for each of them.
    QCOMPARE(server_count("SELECT COUNT(*) FROM pg_largeobject_metadata"), 0);
    QCOMPARE(rows(pg().sql(), "SELECT username FROM users"), QStringList{QStringLiteral("admin")});
}

QTEST_GUILESS_MAIN(TestServerTransfer)
#include "test_server_transfer.moc"

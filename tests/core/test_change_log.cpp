// The change log on both back ends: built once on the data folder and once
// with LR_SERVER_TESTS on a PostgreSQL server.
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "db/ChangeLogTable.h"
#include "db/PgDatabase.h"
#include "services/ChangeLog.h"
#include "services/ChangeLogCopy.h"
#include "services/ServerBackup.h"
#include "services/ServerTransfer.h"
#include "services/SupplierService.h"
#include "workspace/DataBackup.h"

#include "TestSupport.h"
#ifdef LR_SERVER_TESTS
#include "PgTestSupport.h"
#endif

#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <memory>
#include <vector>

using ServiceOp = std::function<void(SupplierService&, qint64 supplier, qint64 contact, qint64 file)>;
// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so the function type has
// to be declared to it. The macro must stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(ServiceOp)

namespace {

#ifdef LR_SERVER_TESTS
// One server object serves the whole test program. It is made at the first call and shared by the
// tests; init() resets it before each of them.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}
#endif

// Owns the services that the tests open through open_service(). Tests also ask it whether a
// service is open at all, and they clear it when connections must be closed before a folder or a
// server is emptied.
std::vector<std::unique_ptr<SupplierService>>& open_services()
{
    static std::vector<std::unique_ptr<SupplierService>> services;
    return services;
}

// Opens one more service on the back end this build is for and returns the newest. The reference
// survives further calls, because the vector moves only the pointers, but it dangles after
// open_services().clear().
SupplierService& open_service()
{
#ifdef LR_SERVER_TESTS
    open_services().push_back(SupplierService::on_server(pg().conninfo()));
#else
    open_services().push_back(std::make_unique<SupplierService>());
#endif
    return *open_services().back();
}

// Who the log names for the admin of the tests: the account or the person login.
QString admin_name()
{
#ifdef LR_SERVER_TESTS
    return pg().person();
#else
    return QStringLiteral("admin");
#endif
}

// Only reports the result; the caller has to check it, since a failed login would otherwise show
// up much later as a wrong name in the log.
bool login_admin(SupplierService& service)
{
#ifdef LR_SERVER_TESTS
    return service.login(pg().person(), PgTestServer::person_password());
#else
    return service.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
#endif
}

// Gives the mark that tests take before an action and hand to entries_after() afterwards. It
// relies on entries({}) returning the oldest entry first. An empty log gives 0, which lies below
// the ids in use, so each later entry counts as new.
qint64 last_id(const ChangeLog& log)
{
    const std::vector<ChangeLogEntry> all = log.entries({});
    return all.empty() ? 0 : all.back().id;
}

// Selects by id and not by position, and keeps the order of the log, oldest first. With a mark of
// 5 and ids 1 to 7 it returns the entries 6 and 7.
std::vector<ChangeLogEntry> entries_after(const ChangeLog& log, qint64 id)
{
    std::vector<ChangeLogEntry> out;
    for (const ChangeLogEntry& e : log.entries({}))
        if (e.id > id)
            out.push_back(e);
    return out;
}

// Makes a missing value visible as text, so that the plain QString columns of the test tables can
// tell NULL from an empty string.
QString shown(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("<null>");
}

QString shown(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("<null>");
}

// Changes a stored entry behind the program's back: plain SQLite locally, a
// superuser with the triggers switched off on the server.
void tamper(const QByteArray& statement)
{
#ifdef LR_SERVER_TESTS
    // The setting is LOCAL, so it ends with the transaction and the triggers fire again for later
    // statements on this connection. Outside a transaction it would have no effect, which is why
    // the statement runs between these two lines and the commit.
    PgConnection& c = pg().sql();
    PgTransaction t(c);
    c.exec("SET LOCAL session_replication_role = replica");
    c.exec(statement.constData());
    t.commit();
#else
    // The service under test still has the file open, so this second connection waits up to 5
    // seconds for a lock instead of failing at once.
    SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE, 5000);
    db.exec(statement.toStdString());
#endif
}

// Id and hash of each entry: what a copy of the log must keep.
QStringList chain_of(const std::vector<ChangeLogEntry>& entries)
{
    // The hash of an entry covers its values and the hash before it, so equal lists of id and hash
    // stand for equal content in the same order. A failed comparison prints short lines instead of
    // whole entries.
    QStringList chain;
    for (const ChangeLogEntry& e : entries)
        chain << QStringLiteral("%1:%2").arg(e.id).arg(e.hash);
    return chain;
}

#ifndef LR_SERVER_TESTS
// The log of the data folder, read as the next start of the program reads it.
std::vector<ChangeLogEntry> folder_log()
{
    // The service lives only for this call, so its connection is closed again when the entries are
    // returned.
    SupplierService reopened(DataLocation::in_working_directory());
    return ChangeLog(reopened).entries({});
}
#endif

// Both remarks are appended straight to an archive or folder name, hence the leading blank. %1
// takes the length of the log that was not kept: the folder's former log in the local text, the
// log brought along in the server text. Tests compare the whole note, so each character has to
// match the program's.
const QString kMismatchLocal = QStringLiteral(
    " (Das bisherige Änderungsprotokoll mit %1 Einträgen passt nicht zu dieser Sicherung; es gilt das der Sicherung.)");
const QString kMismatchServer = QStringLiteral(" (Das mitgebrachte Änderungsprotokoll mit %1 Einträgen passt nicht zu "
                                               "dem des Servers und wurde nicht übernommen.)");

} // namespace

// The same tests run on either back end; the helpers above hide the difference, and blocks under
// LR_SERVER_TESTS hold what exists on one side only. Each test, and each data row of it, gets a
// new working folder from init(). Most tests follow one pattern: build the fixture, note the last
// id, act, then look at the entries after that id.
class TestChangeLog : public QObject {
    Q_OBJECT

    std::unique_ptr<TempWorkdir> workdir_;
    // Name under which the fixture's document was stored. It is noted before the operation runs,
    // because deleting the document also removes the record that the name is read from.
    QString stored_name_;

    // A supplier with a contact and a document, made by the logged-in admin.
    struct Fixture {
        // Not owned here: the service belongs to open_services(), so this pointer must not be used
        // after that list is cleared.
        SupplierService* service;
        qint64 supplier, contact, file;
    };
    // Leaves three entries for its supplier in the log: the supplier, the contact and the
    // document, in this order. Tests that count or filter entries build on that.
    Fixture fixture()
    {
        SupplierService& service = open_service();
        // QVERIFY cannot be used here, since it leaves the function with a plain return and this
        // one has to return a value. An exception stops the test instead.
        if (!login_admin(service))
            throw AppError(QStringLiteral("admin login failed"));
        const qint64 supplier = service.create_supplier(QStringLiteral("Alpha GmbH"), QStringLiteral("A-1"));
        const qint64 contact = service.add_contact(supplier, QStringLiteral("Erika Muster"), QStringLiteral("0123"));
        const QString source = write_file(workdir_->file(QStringLiteral("in/preise.pdf")), "%PDF-1.4 Preise");
        const FileRecord file =
            service.upload_file(supplier, QStringLiteral("preisliste_einkauf"), source, QStringLiteral("2026-01-01"),
                                QStringLiteral("admin"), QStringLiteral("Standard"));
        return {&service, supplier, contact, file.id()};
    }

private slots:
    void init()
    {
        // The working folder has to exist before a service is opened, because the tests use paths
        // relative to it, such as data and in/preise.pdf.
        workdir_ = workdir_with_cache();
#ifdef LR_SERVER_TESTS
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
#endif
    }
    void cleanup()
    {
        // The services go first, so that their connections are closed before the folder with the
        // database files is removed.
        open_services().clear();
        workdir_.reset();
    }

    // Each row holds an operation and the single entry it must produce. of_supplier is false for
    // the new supplier only: its entry belongs to an id that the fixture does not know.
    void each_change_gives_one_entry_data()
    {
        QTest::addColumn<ServiceOp>("op");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("old_value");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<bool>("of_supplier");

        QTest::newRow("supplier insert") << ServiceOp([](SupplierService& s, qint64, qint64, qint64) {
            s.create_supplier(QStringLiteral("Beta KG"));
        }) << "insert"
                                         << "suppliers"
                                         << "<null>"
                                         << "<null>"
                                         << "Beta KG" << false;
        // The names stand in the order of the parameters of update_supplier_base, so one index
        // picks both the column and the argument. Adding or moving a column means changing both
        // sides together.
        const char* base[] = {"name", "nummer", "adresse", "stadt", "land", "steuernr", "website"};
        for (int i = 0; i < 7; ++i) {
            const QString column = QLatin1String(base[i]);
            QTest::addRow("supplier %s", base[i])
                << ServiceOp([i](SupplierService& s, qint64 supplier, qint64, qint64) {
                       // Arguments left without a value must not touch their columns. For i = 3
                       // only stadt is set; if the others were written as NULL, name and nummer
                       // would give further entries and the count of one would fail.
                       OptText v[7];
                       v[i] = QStringLiteral("Neu ä");
                       s.update_supplier_base(supplier, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
                   })
                << "update"
                << "suppliers" << column
                << (column == QLatin1String("name")     ? "Alpha GmbH"
                    : column == QLatin1String("nummer") ? "A-1"
                                                        : "<null>")
                << "Neu ä" << true;
        }
        // These columns are empty in the fixture, so the old value is NULL. The text with a line
        // break checks that it reaches the log unchanged.
        const char* texts[] = {"notizen", "zahlungskonditionen", "lieferung"};
        for (int i = 0; i < 3; ++i)
            QTest::addRow("supplier %s", texts[i])
                << ServiceOp([i](SupplierService& s, qint64 supplier, qint64, qint64) {
                       OptText v[3];
                       v[i] = QStringLiteral("Zeile 1\nZeile 2");
                       s.update_supplier_details(supplier, v[0], v[1], v[2]);
                   })
                << "update"
                << "suppliers" << QString::fromLatin1(texts[i]) << "<null>"
                << "Zeile 1\nZeile 2" << true;
        QTest::newRow("contact insert") << ServiceOp([](SupplierService& s, qint64 supplier, qint64, qint64) {
            s.add_contact(supplier, QStringLiteral("Hans Meier"));
        }) << "insert"
                                        << "contacts"
                                        << "<null>"
                                        << "<null>"
                                        << "Hans Meier" << true;
        // The name is passed again as it already is, so only the phone number counts as changed.
        QTest::newRow("contact telefon") << ServiceOp([](SupplierService& s, qint64, qint64 contact, qint64) {
            s.update_contact(contact, QStringLiteral("Erika Muster"), QStringLiteral("0456"));
        }) << "update"
                                         << "contacts"
                                         << "telefon"
                                         << "0123"
                                         << "0456" << true;
        // A deletion keeps the name as the old value and has no new value, the mirror image of an
        // insert. Neither names a field, because they concern the whole record.
        QTest::newRow("contact delete") << ServiceOp([](SupplierService& s, qint64, qint64 contact, qint64) {
            s.delete_contact(contact);
        }) << "delete"
                                        << "contacts"
                                        << "<null>"
                                        << "Erika Muster"
                                        << "<null>" << true;
        // %file stands for the stored name, which is not known when the rows are built; the test
        // puts stored_name_ in its place.
        QTest::newRow("file delete") << ServiceOp([](SupplierService& s, qint64, qint64, qint64 file) {
            s.delete_file(file);
        }) << "delete"
                                     << "files"
                                     << "<null>"
                                     << "preisliste_einkauf | Standard | %file | 2026-01-01"
                                     << "<null>" << true;
        // Empty text written over NULL is no change to the log. Three arguments are passed, but
        // only lieferung goes from nothing to a value, so one entry results.
        QTest::newRow("empty text where none was")
            << ServiceOp([](SupplierService& s, qint64 supplier, qint64, qint64) {
                   s.update_supplier_details(supplier, QStringLiteral(""), QStringLiteral(""), QStringLiteral("Lkw"));
               })
            << "update"
            << "suppliers"
            << "lieferung"
            << "<null>"
            << "Lkw" << true;
    }
    void each_change_gives_one_entry()
    {
        QFETCH(ServiceOp, op);
        QFETCH(QString, kind);
        Fixture f = fixture();
        SupplierService& service = *f.service;
        // What the window shows before it saves.
        service.get_supplier_detail(f.supplier);
        ChangeLog log(service);
        // Taken after the fixture and after the detail was read, so the entries counted below come
        // from the operation alone.
        const qint64 before = last_id(log);
        stored_name_ = service.store().get_file_by_id(f.file)->text_or_empty(QStringLiteral("filename"));
        op(service, f.supplier, f.contact, f.file);
        const std::vector<ChangeLogEntry> added = entries_after(log, before);
        QCOMPARE(int(added.size()), 1);
        const ChangeLogEntry& e = added.front();
        QCOMPARE(e.kind, kind);
        QTEST(e.table_name, "table");
        QTEST(shown(e.field), "field");
        QFETCH(QString, old_value);
        // The archive folder names a stored document after its day.
        QCOMPARE(shown(e.old_value), QString(old_value).replace(QStringLiteral("%file"), stored_name_));
        QTEST(shown(e.new_value), "new_value");
        QCOMPARE(e.changed_by, admin_name());
        QVERIFY(e.record_id.has_value());
        QFETCH(bool, of_supplier);
        // Macro checks return from the test when they fail, so a wrong supplier stops the row
        // here.
        if (of_supplier)
            QCOMPARE(shown(e.supplier_id), QString::number(f.supplier));
        // The pattern yyyy-MM-dd HH:mm:ss has 19 characters, so fractions of a second or a time
        // zone at the end would fail here. The next check then refuses values that are no real
        // date, such as month 13.
        QCOMPARE(e.changed_at.size(), 19);
        QCOMPARE(QDateTime::fromString(e.changed_at, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(), true);
        QVERIFY(log.verify().ok);
    }

    void upload_names_the_document()
    {
        Fixture f = fixture();
        ChangeLog log(*f.service);
        // supplier_entries() returns the newest entry first, the reverse of entries(); the indexes
        // below depend on that.
        const std::vector<ChangeLogEntry> mine = log.supplier_entries(f.supplier);
        // Newest first: the upload, the contact, the supplier.
        QCOMPARE(int(mine.size()), 3);
        QCOMPARE(mine[0].kind, QStringLiteral("insert"));
        QCOMPARE(mine[0].table_name, QStringLiteral("files"));
        QCOMPARE(mine[0].record_id, std::optional<qint64>(f.file));
        // The stored name is looked up, because it differs from the uploaded one: preise.pdf is
        // only its ending.
        const QString filename = f.service->store().get_file_by_id(f.file)->text_or_empty(QStringLiteral("filename"));
        QVERIFY(filename.endsWith(QStringLiteral("preise.pdf")));
        QCOMPARE(shown(mine[0].new_value),
                 QStringLiteral("preisliste_einkauf | Standard | %1 | 2026-01-01").arg(filename));
        QCOMPARE(mine[1].table_name, QStringLiteral("contacts"));
        QCOMPARE(mine[2].table_name, QStringLiteral("suppliers"));
        QCOMPARE(shown(mine[2].new_value), QStringLiteral("Alpha GmbH"));
        for (const ChangeLogEntry& e : mine)
            QCOMPARE(e.changed_by, admin_name());
    }

    void several_fields_give_one_entry_each()
    {
        Fixture f = fixture();
        ChangeLog log(*f.service);
        f.service->get_supplier_detail(f.supplier);
        const qint64 before = last_id(log);
        // Four values are passed, three of them new: the name changes, adresse and stadt were
        // NULL, and nummer is equal to what is stored. The entries follow the order of the
        // columns.
        f.service->update_supplier_base(f.supplier, QStringLiteral("Alpha AG"), QStringLiteral("A-1"),
                                        QStringLiteral("Weg 1"), QStringLiteral("Ulm"));
        const std::vector<ChangeLogEntry> added = entries_after(log, before);
        QStringList fields;
        for (const ChangeLogEntry& e : added)
            fields << shown(e.field);
        // The number stayed as it was: no entry for it.
        QCOMPARE(fields, QStringList({"name", "adresse", "stadt"}));
    }

    void nobody_logged_in_is_named_so()
    {
#ifdef LR_SERVER_TESTS
        QSKIP("on a server the log names the login of the connection");
#else
        // Opened without a login on purpose: the entries that a new register writes for itself are
        // what this test looks at.
        SupplierService& service = open_service();
        ChangeLog log(service);
        // The sample supplier of a new register.
        const std::vector<ChangeLogEntry> all = log.entries({});
        // The first account of a new register, then its sample supplier.
        QVERIFY(all.size() >= 2);
        QCOMPARE(QStringLiteral("%1 %2 %3").arg(all[0].kind, all[0].table_name, shown(all[0].new_value)),
                 QStringLiteral("insert users admin"));
        // The first entry has no predecessor, so it carries the fixed starting value that
        // change_log_first_prev_hash() returns.
        QCOMPARE(all[0].prev_hash, change_log_first_prev_hash());
        QCOMPARE(QStringLiteral("%1 %2").arg(all[1].kind, all[1].table_name), QStringLiteral("insert suppliers"));
        for (const ChangeLogEntry& e : all)
            QCOMPARE(e.changed_by, QStringLiteral("nicht angemeldet"));
        QVERIFY(login_admin(service));
        service.create_supplier(QStringLiteral("Gamma"));
        QCOMPARE(log.entries({}).back().changed_by, QStringLiteral("admin"));
        // Takes the user away while the service stays open. The next entry must no longer name
        // admin, so the name has to be determined for each entry and not once when the database is
        // opened.
        service.current_user.reset();
        service.db->append_log_event(QStringLiteral("archive_check"), std::nullopt, QStringLiteral("ok"));
        QCOMPARE(log.entries({}).back().changed_by, QStringLiteral("nicht angemeldet"));
#endif
    }

    void password_is_never_a_value()
    {
#ifdef LR_SERVER_TESTS
        QSKIP("the accounts of the data folder");
#else
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        ChangeLog log(service);
        const qint64 before = last_id(log);
        // The change gives a single entry that says which column changed but not to what: the old
        // value stays NULL although a password existed, and the new value is a fixed word.
        QVERIFY(service.change_password(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD),
                                        QStringLiteral("geheim-neu")));
        const std::vector<ChangeLogEntry> added = entries_after(log, before);
        QCOMPARE(int(added.size()), 1);
        QCOMPARE(added[0].table_name, QStringLiteral("users"));
        QCOMPARE(shown(added[0].field), QStringLiteral("password_hash"));
        QCOMPARE(shown(added[0].old_value), QStringLiteral("<null>"));
        QCOMPARE(shown(added[0].new_value), QStringLiteral("geändert"));
        QVERIFY(!added[0].supplier_id.has_value());
#endif
    }

    void verify_intact_chain()
    {
        Fixture f = fixture();
        ChangeLog log(*f.service);
        // Counted through entries() and not through verify(), so that the number in the result and
        // in the message is compared with an independent count.
        const qint64 n = qint64(log.entries({}).size());
        const ChangeLogCheck check = log.verify();
        QVERIFY(check.ok);
        QCOMPARE(check.entries, n);
        QVERIFY(!check.first_broken_id.has_value());
        QCOMPARE(check.message, QStringLiteral("Das Änderungsprotokoll ist vollständig (%1 Einträge).").arg(n));
    }

    void verify_finds_tampering_data()
    {
        // A row names two positions: the entry that is tampered with and the first entry that
        // verify() must then report. They differ when an entry is removed, since a missing entry
        // cannot be reported itself.
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<int>("broken_from_end"); // 0: the last entry
        QTest::addColumn<int>("target_from_end");
        // Entries are counted from the end of the chain, which has at least five.
        QTest::newRow("value changed") << QByteArray("UPDATE change_log SET new_value = 'Omega' WHERE id = %1") << 2
                                       << 2;
        QTest::newRow("who changed") << QByteArray("UPDATE change_log SET changed_by = 'jemand' WHERE id = %1") << 3
                                     << 3;
        // The false hash has the usual 64 characters, so only recomputing it from the entry's
        // values reveals it. The changed entry itself is reported, not its successor.
        QTest::newRow("hash rewritten") << QByteArray("UPDATE change_log SET hash = '" + QByteArray(64, 'a') +
                                                      "' WHERE id = %1")
                                        << 3 << 3;
        // In a log with the ids 1 to 5, target 2 removes entry 3 and the reported position 1 is
        // entry 4, the first whose stored previous hash no longer matches the entry before it.
        QTest::newRow("middle removed") << QByteArray("DELETE FROM change_log WHERE id = %1") << 1 << 2;
        // The two values of -1 mean different things: as target it is the first entry, as reported
        // position it stands for the second, which becomes the start of the chain without carrying
        // the starting value.
        QTest::newRow("first removed") << QByteArray("DELETE FROM change_log WHERE id = %1") << -1 << -1;
    }
    void verify_finds_tampering()
    {
        QFETCH(QByteArray, statement);
        QFETCH(int, broken_from_end);
        QFETCH(int, target_from_end);
        Fixture f = fixture();
        ChangeLog log(*f.service);
        // The ids are read before the tampering, because positions counted afterwards would shift
        // by one wherever an entry was deleted.
        const std::vector<ChangeLogEntry> all = log.entries({});
        QVERIFY(all.size() >= 5);
        // With five entries, 0 gives all[4], 2 gives all[2] and -1 gives all[0]. The size check
        // above keeps the largest offset of the rows, 3, inside the list.
        const auto at = [&all](int from_end) {
            // -1 names the first entry, -2 the second.
            return from_end < 0 ? all[size_t(-from_end - 1)].id : all[all.size() - 1 - size_t(from_end)].id;
        };
        tamper(statement.replace("%1", QByteArray::number(at(target_from_end))));
        // The -1 is handled apart from at(), which would return the removed first entry; the
        // expected one is its successor.
        const qint64 broken = broken_from_end == -1 ? all[1].id : at(broken_from_end);
        const ChangeLogCheck check = log.verify();
        QVERIFY(!check.ok);
        QCOMPARE(check.first_broken_id, std::optional<qint64>(broken));
        QCOMPARE(
            check.message,
            QStringLiteral("Das Änderungsprotokoll ist verändert: Eintrag Nr. %1 passt nicht zur Kette.").arg(broken));
    }

    void events_are_chained_data()
    {
        // These kinds record something the program did as a whole and not the change of a record.
        // Only the row for retention_delete is written with a supplier.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("with_supplier");
        QTest::newRow("restore") << "restore" << false;
        QTest::newRow("transfer") << "transfer" << false;
        QTest::newRow("archive_check") << "archive_check" << false;
        QTest::newRow("retention_delete") << "retention_delete" << true;
    }
    void events_are_chained()
    {
        QFETCH(QString, kind);
        QFETCH(bool, with_supplier);
        Fixture f = fixture();
        ChangeLog log(*f.service);
        const qint64 before = last_id(log);
        const std::optional<qint64> supplier = with_supplier ? std::optional<qint64>(f.supplier) : std::nullopt;
        // The note holds characters outside ASCII, so the check of the chain at the end also
        // covers how they are encoded for the hash.
        log.append_event(kind, supplier, QStringLiteral("Notiz «ä»"));
        const std::vector<ChangeLogEntry> added = entries_after(log, before);
        QCOMPARE(int(added.size()), 1);
        QCOMPARE(added[0].kind, kind);
        // An event belongs to no table and no record; the table name is empty text, whereas the
        // record id has no value at all.
        QCOMPARE(added[0].table_name, QString());
        QVERIFY(!added[0].record_id.has_value());
        QCOMPARE(added[0].supplier_id, supplier);
        QCOMPARE(shown(added[0].note), QStringLiteral("Notiz «ä»"));
        QCOMPARE(added[0].changed_by, admin_name());
        QVERIFY(log.verify().ok);
    }

    void other_events_are_refused_data()
    {
        QTest::addColumn<QString>("kind");
        // insert and right are kinds that the log does contain, but append_event() must not accept
        // them, so that nobody can pass off a free note as a change of data or of rights. An
        // invented kind is refused the same way.
        QTest::newRow("insert") << "insert";
        QTest::newRow("right") << "right";
        QTest::newRow("unknown") << "erfunden";
    }
    void other_events_are_refused()
    {
        QFETCH(QString, kind);
        Fixture f = fixture();
        ChangeLog log(*f.service);
        const qint64 before = last_id(log);
        QVERIFY_EXCEPTION_THROWN(log.append_event(kind, std::nullopt, QStringLiteral("x")), AppError);
        // The refusal has to come before anything is written; an entry left behind would stay in
        // the chain.
        QCOMPARE(int(entries_after(log, before).size()), 0);
    }

    void filter_selects_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("person") << "person";
        QTest::newRow("kind") << "kind";
        QTest::newRow("supplier") << "supplier";
        QTest::newRow("today") << "today";
        QTest::newRow("before today") << "yesterday";
    }
    void filter_selects()
    {
        QFETCH(QString, what);
        Fixture f = fixture();
        ChangeLog log(*f.service);
        // A second supplier makes the supplier filter a real choice: its entry has to be found and
        // those of the fixture's supplier left out.
        const qint64 other = f.service->create_supplier(QStringLiteral("Zeta"));
        ChangeLogFilter filter;
        // The day is taken in UTC, as for the filter below. A local date would name another day
        // than the expected one during the hours in which the two differ.
        const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
        const std::vector<ChangeLogEntry> all = log.entries({});
        // The expected ids are worked out here from the unfiltered log, so the filter is checked
        // against a second, plain way of selecting. The row for today leaves in at true for each
        // entry, since the whole log was written during this test.
        std::vector<qint64> expected;
        for (const ChangeLogEntry& e : all) {
            bool in = true;
            if (what == QLatin1String("person"))
                in = e.changed_by == admin_name();
            else if (what == QLatin1String("kind"))
                in = e.kind == QLatin1String("insert");
            else if (what == QLatin1String("supplier"))
                in = e.supplier_id == std::optional<qint64>(other);
            else if (what == QLatin1String("yesterday"))
                in = false;
            if (in)
                expected.push_back(e.id);
        }
        if (what == QLatin1String("person"))
            filter.person = admin_name();
        else if (what == QLatin1String("kind"))
            filter.kind = QStringLiteral("insert");
        else if (what == QLatin1String("supplier"))
            filter.supplier_id = other;
        else if (what == QLatin1String("today"))
            filter.from_date = filter.to_date = today;
        else
            filter.to_date = QDateTime::currentDateTimeUtc().date().addDays(-1).toString(Qt::ISODate);
        // Comparing the ids as a list checks the order as well: a filtered log must keep the order
        // of the full one.
        std::vector<qint64> got;
        for (const ChangeLogEntry& e : log.entries(filter))
            got.push_back(e.id);
        QCOMPARE(got, expected);
        QVERIFY(!log.people().isEmpty());
        QVERIFY(log.people().contains(admin_name()));
    }

#ifndef LR_SERVER_TESTS
    void local_restore_keeps_the_log_data()
    {
        // The rows differ in how the two logs relate. If the log in the folder begins with the
        // whole log of the archive, the folder's log stays; if there is none, the archive's is
        // taken; if the two do not fit together, the archive's wins and the note says so.
        QTest::addColumn<QString>("before"); // what the folder holds when the archive comes back
        QTest::addColumn<QString>("kept");   // whose log stays: "present" or "archive"
        QTest::addColumn<bool>("remark");
        QTest::newRow("present log continues the archive's") << "longer"
                                                             << "present" << false;
        QTest::newRow("the same log") << "same"
                                      << "present" << false;
        QTest::newRow("no register before") << "none"
                                            << "archive" << false;
        QTest::newRow("another register") << "other"
                                          << "archive" << true;
    }
    void local_restore_keeps_the_log()
    {
        QFETCH(QString, before);
        QFETCH(QString, kept);
        QFETCH(bool, remark);
        Fixture f = fixture();
        // Read right before the backup with nothing written in between, so this is the log that
        // the archive holds.
        const std::vector<ChangeLogEntry> archived = ChangeLog(*f.service).entries({});
        DataBackup::backup(QStringLiteral("data"), QStringLiteral("sicherung.zip"));
        if (before == QLatin1String("longer")) {
            // One more entry after the backup makes the folder's log a continuation of the
            // archived one. The restore brings back the older data but must not lose this entry.
            f.service->create_supplier(QStringLiteral("Nachher GmbH"));
        } else if (before != QLatin1String("same")) {
            // The connection has to be closed before its folder is removed. From here on f.service
            // points to a service that no longer exists.
            open_services().clear();
            QVERIFY(QDir(QStringLiteral("data")).removeRecursively());
            if (before == QLatin1String("other")) {
                // A new register in the emptied folder starts a chain of its own, which shares no
                // history with the archived one.
                SupplierService& other = open_service();
                QVERIFY(login_admin(other));
                other.create_supplier(QStringLiteral("Ganz anders"));
            }
        }
        // The log as the restore will find it. Without an open service there is no register in the
        // folder, and asking for one would create it.
        const std::vector<ChangeLogEntry> present =
            open_services().empty() ? std::vector<ChangeLogEntry>() : ChangeLog(*open_services().back()).entries({});

        restore_data_folder(QStringLiteral("sicherung.zip"), DataLocation::in_working_directory(),
                            QStringLiteral("admin"));

        // Read through a new service, because one that was open during the restore may not show
        // the replaced database.
        std::vector<ChangeLogEntry> after = folder_log();
        QVERIFY(!after.empty());
        // The restore adds one entry of its own at the end. It is copied, not referenced, because
        // pop_back() destroys the original; what remains must be exactly the log that was kept.
        const ChangeLogEntry entry = after.back();
        after.pop_back();
        QCOMPARE(chain_of(after), chain_of(kept == QLatin1String("present") ? present : archived));
        QCOMPARE(entry.kind, QStringLiteral("restore"));
        QCOMPARE(entry.changed_by, QStringLiteral("admin"));
        // The remark counts the entries of the log that was given up, here the one that was in the
        // folder before.
        QCOMPARE(shown(entry.note), remark ? QStringLiteral("sicherung.zip") + kMismatchLocal.arg(present.size())
                                           : QStringLiteral("sicherung.zip"));
        // Beyond equal entries, the whole chain has to hold across the seam where the restore
        // entry was added to the kept log.
        SupplierService reopened(DataLocation::in_working_directory());
        const ChangeLogCheck check = ChangeLog(reopened).verify();
        QVERIFY2(check.ok, qPrintable(check.message));
    }
#else
    void server_restore_keeps_the_log_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("fresh_server");
        QTest::addColumn<bool>("remark");
        // The server's own log stays in both rows with fresh_server false, even when the archive
        // comes from another register; this is the reverse of the local restore, where the
        // archive's log wins. Only an empty server takes over the log that the archive brings.
        QTest::newRow("server log continues the archive's") << "server" << false << false;
        QTest::newRow("fresh server takes the archive's log") << "server" << true << false;
        QTest::newRow("archive of another register") << "folder" << false << true;
    }
    void server_restore_keeps_the_log()
    {
        QFETCH(QString, archive);
        QFETCH(bool, fresh_server);
        QFETCH(bool, remark);
        // The log inside the archive, whichever side the archive was made on.
        std::vector<ChangeLogEntry> brought;
        // This archive comes from a data folder, although the build tests the server: its log was
        // started by another register and cannot fit the server's.
        if (archive == QLatin1String("folder")) {
            SupplierService local(DataLocation::in_working_directory());
            QVERIFY(local.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)));
            local.create_supplier(QStringLiteral("Lokal KG"));
            brought = ChangeLog(local).entries({});
            DataBackup::backup(QStringLiteral("data"), QStringLiteral("sicherung.zip"));
        }
        Fixture f = fixture();
        if (archive == QLatin1String("server")) {
            f.service->backup_server(QStringLiteral("sicherung.zip"));
            brought = ChangeLog(*f.service).entries({});
            // Entries after the backup: the server's log is the longer one.
            f.service->create_supplier(QStringLiteral("Nachher GmbH"));
        }
        // Includes the supplier created after the backup, so the kept log is longer than the
        // archived one in that row.
        std::vector<ChangeLogEntry> present = ChangeLog(*f.service).entries({});
        QString who = admin_name();
        if (fresh_server) {
            // Connections of the services are closed before the server is emptied. The server's
            // earlier log is gone with it, so present is cleared as well.
            open_services().clear();
            pg().empty();
            PgDatabase fresh(pg().conninfo());
            present.clear();
            ServerBackup::restore(fresh, QStringLiteral("sicherung.zip"));
            // This restore runs without a service and without a person's login, so the entry has
            // to name the user of the bare connection, which the server is asked for.
            who = fresh.connection().scalar("SELECT session_user::text").value_or(QString());
        } else {
            f.service->restore_server(QStringLiteral("sicherung.zip"));
        }

        SupplierService& reader = open_service();
        std::vector<ChangeLogEntry> after = ChangeLog(reader).entries({});
        QVERIFY(!after.empty());
        const ChangeLogEntry entry = after.back();
        after.pop_back();
        QCOMPARE(chain_of(after), chain_of(fresh_server ? brought : present));
        QCOMPARE(entry.kind, QStringLiteral("restore"));
        QCOMPARE(entry.changed_by, who);
        // Here the number is the length of the log brought along, since that is the one not taken
        // over.
        QCOMPARE(shown(entry.note), remark ? QStringLiteral("sicherung.zip") + kMismatchServer.arg(brought.size())
                                           : QStringLiteral("sicherung.zip"));
        const ChangeLogCheck check = ChangeLog(reader).verify();
        QVERIFY2(check.ok, qPrintable(check.message));
    }

    void transfer_carries_the_log_data()
    {
        QTest::addColumn<bool>("server_log_empty");
        QTest::newRow("new server") << true;
        QTest::newRow("server with entries of its own") << false;
    }
    void transfer_carries_the_log()
    {
        QFETCH(bool, server_log_empty);
        std::vector<ChangeLogEntry> local_log;
        {
            SupplierService local(DataLocation::in_working_directory());
            QVERIFY(local.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)));
            // Supplier 1 is the sample supplier of the new data folder. The contact adds an entry
            // made by a logged-in user to those of the new register. The service closes with the
            // block, before the transfer reads the folder.
            local.add_contact(1, QStringLiteral("Kontakt vor Ort"));
            local_log = ChangeLog(local).entries({});
        }
        if (server_log_empty) {
            pg().empty();
            PgDatabase fresh(pg().conninfo());
        }
        const qint64 server_entries = pg().sql().scalar("SELECT count(*) FROM change_log")->toLongLong();
        // Checks the starting point itself: the server that init() prepared already has log
        // entries, and only emptying it gives a log without any. Without this check a row could
        // pass for the wrong reason.
        QCOMPARE(server_entries == 0, server_log_empty);
        transfer_to_server(DataLocation::in_working_directory(), pg().conninfo(), QString(), Progress());

        SupplierService& reader = open_service();
        std::vector<ChangeLogEntry> after = ChangeLog(reader).entries({});
        const ChangeLogEntry entry = after.back();
        after.pop_back();
        QCOMPARE(entry.kind, QStringLiteral("transfer"));
        const QString from = QStringLiteral("Übertragen aus dem Datenordner %1")
                                 .arg(QDir::toNativeSeparators(QFileInfo(QStringLiteral("data")).absoluteFilePath()));
        // An empty server log takes over the local chain with its ids and hashes, followed by the
        // transfer entry. A server with entries keeps its own, and the note tells how many local
        // entries were left out.
        if (server_log_empty) {
            QCOMPARE(chain_of(after), chain_of(local_log));
            QCOMPARE(shown(entry.note), from);
        } else {
            QCOMPARE(qint64(after.size()), server_entries);
            QCOMPARE(shown(entry.note), from + kMismatchServer.arg(local_log.size()));
        }
        QVERIFY(ChangeLog(reader).verify().ok);
    }

    void people_changes_are_logged_data()
    {
        // Each row gives the values before and after as words: the right for add and right, the
        // state of the login for lock and unlock, and for a password only the fact that it
        // changed.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("old_value");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<QString>("note");
        QTest::newRow("add") << "add"
                             << "<null>"
                             << "schreiben"
                             << "Anmeldung angelegt";
        QTest::newRow("right") << "right"
                               << "schreiben"
                               << "admin"
                               << "Recht geändert";
        QTest::newRow("password") << "password"
                                  << "<null>"
                                  << "geändert"
                                  << "Passwort geändert";
        QTest::newRow("lock") << "lock"
                              << "aktiv"
                              << "gesperrt"
                              << "Anmeldung gesperrt";
        QTest::newRow("unlock") << "unlock"
                                << "gesperrt"
                                << "aktiv"
                                << "Anmeldung entsperrt";
    }
    void people_changes_are_logged()
    {
        QFETCH(QString, action);
        SupplierService& service = open_service();
        QVERIFY(login_admin(service));
        // Roles belong to the whole PostgreSQL server and not to one database, so the process id
        // keeps parallel runs apart. The DROP clears a role that an aborted run with the same
        // number may have left.
        const QString login = QStringLiteral("lr_test_%1_neu").arg(QCoreApplication::applicationPid());
        pg().sql().exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login).toUtf8().constData());
        // Both passwords of this test contain "Wort" with a capital W, which the loop at the end
        // searches for. The note "Passwort geändert" has a small w and does not match.
        const QString secret = QStringLiteral("Geheim-Wort 9");
        // Every action except add needs an existing person, and unlock needs a locked one. These
        // steps come before the mark is taken, so their own entries are not counted.
        if (action != QLatin1String("add"))
            service.add_person(login, QStringLiteral("schreiben"), secret);
        if (action == QLatin1String("unlock"))
            service.lock_person(login, true);
        ChangeLog log(service);
        const qint64 before = last_id(log);
        if (action == QLatin1String("add"))
            service.add_person(login, QStringLiteral("schreiben"), secret);
        else if (action == QLatin1String("right"))
            service.set_person_right(login, QStringLiteral("admin"));
        else if (action == QLatin1String("password"))
            service.set_person_password(login, QStringLiteral("Neues Wort 8"));
        else
            service.lock_person(login, action == QLatin1String("lock"));
        const std::vector<ChangeLogEntry> added = entries_after(log, before);
        // The role is dropped before the checks, because a failing check returns from the test at
        // once and would leave it on the server.
        pg().sql().exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login).toUtf8().constData());
        QCOMPARE(int(added.size()), 1);
        const ChangeLogEntry& e = added[0];
        QCOMPARE(e.kind, QStringLiteral("right"));
        QCOMPARE(e.table_name, QStringLiteral("roles"));
        QVERIFY(!e.record_id.has_value());
        // A role has no numeric id to record, so the login name takes the place of the field.
        QCOMPARE(shown(e.field), login);
        QTEST(shown(e.old_value), "old_value");
        QTEST(shown(e.new_value), "new_value");
        QTEST(shown(e.note), "note");
        QCOMPARE(e.changed_by, admin_name());
        // No verifier or password anywhere in the log.
        for (const ChangeLogEntry& any : log.entries({}))
            for (const std::optional<QString>& v : {any.old_value, any.new_value, any.note})
                QVERIFY(!v || (!v->contains(QLatin1String("SCRAM")) && !v->contains(QLatin1String("Wort"))));
        QVERIFY(log.verify().ok);
    }

    void removed_last_entries_show_at_the_head()
    {
        Fixture f = fixture();
        ChangeLog log(*f.service);
        const std::vector<ChangeLogEntry> all = log.entries({});
        // Removing the end of the log leaves the rest as an unbroken chain. Only the head, which
        // still points to the removed entry, gives it away, and therefore the missing id is the
        // one reported.
        tamper(QByteArray("DELETE FROM change_log WHERE id = ") + QByteArray::number(all.back().id));
        const ChangeLogCheck check = log.verify();
        QVERIFY(!check.ok);
        QCOMPARE(check.first_broken_id, std::optional<qint64>(all.back().id));
    }

    void supplier_deletion_logs_what_cascades()
    {
        Fixture f = fixture();
        ChangeLog log(*f.service);
        const qint64 before = last_id(log);
        // Deletes with plain SQL, so the contact and the document go through the database's
        // cascade and not through the service; each of them must still get an entry of its own.
        pg().sql().exec("DELETE FROM suppliers WHERE id = $1", {pg_int(f.supplier)});
        QStringList got;
        for (const ChangeLogEntry& e : entries_after(log, before))
            got << QStringLiteral("%1 %2 %3 %4").arg(e.kind, e.table_name, shown(e.record_id), shown(e.supplier_id));
        // Sorted, so that the test does not depend on the order in which the cascade reaches the
        // tables. In the supplier's own entry the record id and the supplier id are the same
        // number.
        got.sort();
        const QString s = QString::number(f.supplier);
        QCOMPARE(got, QStringList({QStringLiteral("delete contacts %1 %2").arg(f.contact).arg(s),
                                   QStringLiteral("delete files %1 %2").arg(f.file).arg(s),
                                   QStringLiteral("delete suppliers %1 %1").arg(s)}));
    }

    // The head moves once per transaction, at its commit: to the newest entry
    // that is kept, never to one rolled back, and the chain holds throughout.
    void head_moves_at_the_commit_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<int>("kept"); // entries the transaction leaves
        const QString insert = QStringLiteral("INSERT INTO suppliers (name) VALUES ('Neu')");
        // Inserts 300 suppliers, "Neu 1" to "Neu 300", in one statement, which gives one entry for
        // each row.
        const QString bulk =
            QStringLiteral("INSERT INTO suppliers (name) SELECT 'Neu ' || g FROM generate_series(1, 300) g");
        // The pattern 'Neu %' matches the 300 new rows and none of the fixture's; with one changed
        // column each, the update adds another 300 entries.
        QTest::newRow("many entries")
            << QStringList{bulk, QStringLiteral("UPDATE suppliers SET stadt = 'Ulm' WHERE name LIKE 'Neu %'")}
            << 300 + 300;
        QTest::newRow("savepoint rolled back")
            << QStringList{insert, QStringLiteral("SAVEPOINT a"), insert, QStringLiteral("ROLLBACK TO SAVEPOINT a"),
                           insert}
            << 2;
        // The newest entries of the transaction are the ones rolled back, so the head has to end
        // at the single insert before the savepoint and not at the last of the 300.
        QTest::newRow("last entries rolled back")
            << QStringList{insert, QStringLiteral("SAVEPOINT a"), bulk, QStringLiteral("ROLLBACK TO SAVEPOINT a")}
            << 1;
        // The second string is no statement but a marker: the loop skips it, and its presence
        // keeps the commit from being made.
        QTest::newRow("whole transaction rolled back") << QStringList{bulk, QStringLiteral("-- no commit")} << 0;
    }
    void head_moves_at_the_commit()
    {
        QFETCH(QStringList, statements);
        QFETCH(int, kept);
        Fixture f = fixture();
        ChangeLog log(*f.service);
        const qint64 before = last_id(log);
        PgConnection& c = pg().sql();
        {
            // Without a commit the transaction is rolled back when the object leaves this block,
            // so the block has to end before the log is read.
            PgTransaction t(c);
            for (const QString& s : statements)
                if (!s.startsWith(QLatin1String("--")))
                    c.exec(s.toUtf8().constData());
            if (!statements.contains(QStringLiteral("-- no commit")))
                t.commit();
        }
        const std::vector<ChangeLogEntry> added = entries_after(log, before);
        QCOMPARE(int(added.size()), kept);
        // If nothing was kept, the head must still point to the last entry from before the
        // transaction.
        const qint64 newest = added.empty() ? before : added.back().id;
        QCOMPARE(c.scalar("SELECT last_id FROM change_log_head"), std::optional<QString>(QString::number(newest)));
        const ChangeLogCheck check = log.verify();
        QVERIFY2(check.ok, qPrintable(check.message));
        // The next change continues from there.
        f.service->update_supplier_details(f.supplier, QStringLiteral("Notiz"), std::nullopt, std::nullopt);
        QVERIFY(log.verify().ok);
    }
#endif

    void kind_labels_data()
    {
        // The labels cover the three changes of records, the four kinds that append_event() takes
        // and the kind for changes of rights. A new kind needs a row here.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("insert") << "insert"
                                << "Angelegt";
        QTest::newRow("update") << "update"
                                << "Geändert";
        QTest::newRow("delete") << "delete"
                                << "Gelöscht";
        QTest::newRow("restore") << "restore"
                                 << "Wiederherstellung";
        QTest::newRow("transfer") << "transfer"
                                  << "Übertragung";
        QTest::newRow("archive_check") << "archive_check"
                                       << "Archivprüfung";
        QTest::newRow("retention_delete") << "retention_delete"
                                          << "Aufbewahrung abgelaufen";
        QTest::newRow("right") << "right"
                               << "Rechte";
    }
    void kind_labels()
    {
        QFETCH(QString, kind);
        QTEST(ChangeLog::kind_label(kind), "label");
    }

    // Fixes the format of the hashed text. If it changed, the stored hashes of existing logs would
    // no longer verify.
    void hash_follows_the_rule()
    {
        // prev || "1:7" || ... as written out by hand for one entry.
        std::optional<QByteArray> values[11] = {QByteArray("7"),
                                                QByteArray("2026-01-02 03:04:05"),
                                                QByteArray("anna"),
                                                QByteArray("update"),
                                                QByteArray("suppliers"),
                                                QByteArray("3"),
                                                QByteArray("3"),
                                                QByteArray("name"),
                                                QByteArray("Müller"),
                                                std::nullopt,
                                                std::nullopt};
        const QByteArray prev(64, '0');
        // Each value is written as its length in bytes, a colon and the value; a missing value is
        // a bare "-". Müller counts 7, since ü takes two bytes in UTF-8. The lengths keep
        // neighbours apart: "ab" and "c" give 2:ab1:c, while "a" and "bc" give 1:a2:bc.
        const QByteArray text = prev + "1:7" + "19:2026-01-02 03:04:05" + "4:anna" + "6:update" + "9:suppliers" +
                                "1:3" + "1:3" + "4:name" + "7:M\xc3\xbcller" + "-" + "-";
        QCOMPARE(change_log_hash(prev, values),
                 QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));
    }
};

QTEST_GUILESS_MAIN(TestChangeLog)
#include "test_change_log.moc"

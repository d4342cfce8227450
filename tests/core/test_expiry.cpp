// Documents that run out: the column in old and new registers on both back
// ends, the boundary days, only current documents, the settings keys and the
// refusal of an end before the start.
#include "common/AppError.h"
#include "common/DateFormat.h"
#include "db/Database.h"
#include "db/PgDatabase.h"
#include "services/ChangeLog.h"
#include "services/Expiry.h"
#include "services/SupplierService.h"

#include "TestSupport.h"
#ifdef LR_SERVER_TESTS
#include "PgTestSupport.h"
#endif

#include <QDate>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>
#include <memory>

namespace {

#ifdef LR_SERVER_TESTS
// The server object is made on the first call and kept until the program ends, so the tests share
// one server. What a test leaves on it is cleared by pg().reset() in init().
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}
#endif

// A fixed day keeps the rows below independent of the clock. The expiry_last_shown values in
// settings_keys_data() are written to fit it: 2026-03-10 is this day, 2026-03-09 the day before.
const QDate kToday(2026, 3, 10);

// A record as the register gives it, with what the expiry looks at.
FileRecord file(qint64 id, const QString& label, const QString& gueltig_ab, const QString& gueltig_bis,
                qint64 supplier_id = 1)
{
    // A null QString becomes an empty QVariant, which stands for a column without a value. An
    // empty but non-null string would go in as text, so rows that mean "nothing" have to pass
    // QString().
    const auto opt = [](const QString& s) { return s.isNull() ? QVariant() : QVariant(s); };
    // Names and values are matched by position, so a column added to one list needs its value at
    // the same place in the other. The upload time is the same in each record made here, so it
    // cannot tell two documents apart; start and id can.
    return FileRecord({QStringLiteral("id"), QStringLiteral("supplier_id"), QStringLiteral("typ"),
                       QStringLiteral("filename"), QStringLiteral("label"), QStringLiteral("gueltig_ab"),
                       QStringLiteral("hochgeladen_am"), QStringLiteral("gueltig_bis")},
                      {id, supplier_id, QStringLiteral("allgemein"), QStringLiteral("doc%1.pdf").arg(id), opt(label),
                       opt(gueltig_ab), QStringLiteral("2026-01-01 10:00:00"), opt(gueltig_bis)});
}

// The id 1 matches the default supplier_id of file(), which is how the records in the tests find
// their supplier name.
QVector<SupplierRecord> one_supplier()
{
    return {SupplierRecord({QStringLiteral("id"), QStringLiteral("name")}, {qint64(1), QStringLiteral("Nord AG")})};
}

// Gives the message of an AppError, or a null string when the call returns normally. Other
// exceptions pass through and fail the test, so a wrong exception type is not mistaken for the
// expected refusal.
QString error_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace and ahead
// of the places that put the type into a QVariant, as the test data tables do.
Q_DECLARE_METATYPE(Record)

class TestExpiry : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the service declared after the folder goes before
    // it, in the same order as in cleanup().
    std::unique_ptr<TempWorkdir> workdir_;
    std::unique_ptr<SupplierService> service_;

    // Opens the service on first use, logs in as admin and fills an empty register with the sample
    // data. Tests that work on plain records never call it and so open no register. After
    // service_.reset() the next call connects anew, which the backup test uses to look at the
    // server with a new session.
    SupplierService& service()
    {
        if (!service_) {
#ifdef LR_SERVER_TESTS
            service_ = SupplierService::on_server(pg().conninfo());
            // QVERIFY contains a bare return and does not compile in a function that returns a
            // reference, so the function behind it is called directly. A failed login is recorded
            // as a test failure, but the code runs on.
            QTest::qVerify(login_admin(*service_, pg()), "login", "", __FILE__, __LINE__);
#else
            service_ = std::make_unique<SupplierService>(DataLocation(QStringLiteral("data")));
            QTest::qVerify(service_->login(QStringLiteral("admin"), default_admin_password()), "login", "", __FILE__,
                           __LINE__);
#endif
            // The tests rely on supplier 1 from this data, named "Beispiel GmbH". It is seeded
            // after the login and before a test takes its counts.
            service_->store().seed_sample_data_if_empty();
        }
        return *service_;
    }

private slots:
    // Runs before each test and again before each row of a data table, so rows do not see the
    // uploads of the row before.
    void init()
    {
        // The tests write to relative paths such as data/app.db and quelle/zert.pdf, so the work
        // folder has to be in place before anything else happens.
        workdir_ = workdir_with_cache();
#ifdef LR_SERVER_TESTS
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
#endif
    }

    // The service is closed first, because its register may lie in the folder that goes away next.
    void cleanup()
    {
        service_.reset();
        workdir_.reset();
    }

    // A register written before documents had an end opens with the column
    // added, its rows without an end, and takes ends from then on.
    void old_database_gains_the_column()
    {
#ifdef LR_SERVER_TESTS
        QSKIP("the data folder's file only");
#else
        // SQLite creates the database file when asked to, but not the folder it lies in.
        QDir().mkpath(QStringLiteral("data"));
        {
            // The block closes this connection before Database opens the same file, so the old
            // handle cannot hold a lock during the change of the table.
            SQLite::Database old("data/app.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            old.exec("CREATE TABLE suppliers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
                     " nummer TEXT UNIQUE, adresse TEXT, stadt TEXT, land TEXT, steuernr TEXT, notizen TEXT,"
                     " created_at TEXT DEFAULT (datetime('now')))");
            // This table lacks label as well as gueltig_bis. The record added further down fills
            // both, so opening the file has to bring both columns.
            old.exec("CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT, supplier_id INTEGER NOT NULL"
                     " REFERENCES suppliers(id) ON DELETE CASCADE, typ TEXT NOT NULL, filename TEXT NOT NULL,"
                     " path TEXT NOT NULL, hochgeladen_am TEXT DEFAULT (datetime('now')), gueltig_ab TEXT,"
                     " mimetype TEXT, size_bytes INTEGER, user TEXT)");
            old.exec("INSERT INTO suppliers (name) VALUES ('Alt GmbH')");
            // Both tables are new, so the supplier and the document each get id 1. The insert
            // refers to supplier 1, and the lookup below asks for document 1.
            old.exec("INSERT INTO files (supplier_id, typ, filename, path, gueltig_ab)"
                     " VALUES (1, 'allgemein', 'alt.pdf', 'x/alt.pdf', '2020-01-01')");
        }
        // Nothing but the constructor runs between the old table and the first query, so the
        // column has to be there once the object exists.
        Database db(QStringLiteral("data/app.db"));
        const std::optional<FileRecord> old_row = db.get_file_by_id(1);
        QVERIFY(old_row);
        // The column is looked up by name first, so that the null check after it speaks about a
        // column that exists.
        QVERIFY(old_row->columns().contains(QStringLiteral("gueltig_bis")));
        QVERIFY(old_row->is_null(QStringLiteral("gueltig_bis")));
        const qint64 id = db.add_file_record(1, QStringLiteral("allgemein"), QStringLiteral("neu.pdf"),
                                             QStringLiteral("x/neu.pdf"), QStringLiteral("2026-01-01"), {}, {}, {},
                                             QStringLiteral("Zertifikat"), QStringLiteral("2026-12-31"));
        QCOMPARE(db.get_file_by_id(id)->text_or_empty(QStringLiteral("gueltig_bis")), QStringLiteral("2026-12-31"));
        // Opening again adds nothing twice.
        Database again(QStringLiteral("data/app.db"));
        // The first connection is still open here. Reading the row through a second one also shows
        // that the insert was committed.
        QCOMPARE(again.get_file_by_id(id)->text_or_empty(QStringLiteral("gueltig_bis")),
                 QStringLiteral("2026-12-31"));
#endif
    }

    // The end goes through an upload and back on either back end, and its
    // change is in the change log like the other columns of a document.
    void upload_stores_the_end()
    {
        const QString source = write_file(QStringLiteral("quelle/zert.pdf"), "Zertifikat");
        const FileRecord stored =
            service().upload_file(1, QStringLiteral("allgemein"), source, QStringLiteral("2026-01-01"),
                                  QStringLiteral("admin"), QStringLiteral("ISO 9001"), {}, QStringLiteral("2026-03-31"));
        QCOMPARE(stored.text_or_empty(QStringLiteral("gueltig_bis")), QStringLiteral("2026-03-31"));
        // The end is left out of this call, which has to store null and not an empty text. Its own
        // label keeps it from replacing the first upload, so both documents are current.
        const FileRecord without =
            service().upload_file(1, QStringLiteral("allgemein"), source, QStringLiteral("2026-01-01"),
                                  QStringLiteral("admin"), QStringLiteral("Ohne Ende"));
        QVERIFY(without.is_null(QStringLiteral("gueltig_bis")));
        const QVector<ExpiringDocument> listed = Expiry::expiring(service(), QDate(2026, 3, 20), 30);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().record.id(), stored.id());
        QCOMPARE(listed.first().supplier_name, QStringLiteral("Beispiel GmbH"));
        // From 20 March to 31 March is 11 days, which lies within the 30 warning days passed
        // above.
        QCOMPARE(listed.first().days_left, 11);
    }

    // The check reads only the suppliers with an end somewhere, and finds in
    // the register what it finds in every record: a supplier whose only end is
    // on a replaced document is read and still not listed.
    void reads_only_suppliers_with_an_end()
    {
        const QString source = write_file(QStringLiteral("quelle/zert.pdf"), "Zertifikat");
        // Uploads the same source with a chosen supplier, label, start and end, and hands back the
        // new id. Equal labels make two uploads versions of one document.
        const auto upload = [&](qint64 supplier, const QString& label, const QString& from, const OptText& end) {
            return service()
                .upload_file(supplier, QStringLiteral("allgemein"), source, from, QStringLiteral("admin"), label, {},
                             end)
                .id();
        };
        const qint64 none = service().create_supplier(QStringLiteral("Ohne Ende KG"));
        const qint64 replaced = service().create_supplier(QStringLiteral("Ersetzt GmbH"));
        const qint64 ending = service().create_supplier(QStringLiteral("Läuft aus AG"));
        // One supplier has no end at all, one has an end on a replaced document, and one has an
        // end on its current document. The first must not be read, the second is read but not
        // listed, the third is read and listed.
        upload(none, QStringLiteral("Zertifikat"), QStringLiteral("2025-01-01"), std::nullopt);
        // Ten days after the day of the check, this end would be listed if the upload that starts
        // in 2026 did not replace the document.
        upload(replaced, QStringLiteral("Zertifikat"), QStringLiteral("2025-01-01"), QStringLiteral("2026-03-20"));
        upload(replaced, QStringLiteral("Zertifikat"), QStringLiteral("2026-01-01"), std::nullopt);
        upload(ending, QStringLiteral("Zertifikat"), QStringLiteral("2024-01-01"), std::nullopt);
        const qint64 current =
            upload(ending, QStringLiteral("Zertifikat"), QStringLiteral("2025-06-01"), QStringLiteral("2026-03-25"));

        // The expectation is the full list cut down to two suppliers, in the order of that list,
        // so the comparison covers the order too. Their uploads without an end belong in it,
        // because the check needs them to tell which document is current.
        QVector<qint64> expected;
        for (const FileRecord& f : service().store().list_all_files()) {
            // A record without a supplier counts as 0, which is none of the ids compared here, as
            // SQLite and PostgreSQL number from 1.
            const qint64 supplier = f.integer(QStringLiteral("supplier_id")).value_or(0);
            if (supplier == replaced || supplier == ending)
                expected << f.id();
        }
        QVector<qint64> read;
        for (const FileRecord& f : service().store().list_files_of_suppliers_with_end())
            read << f.id();
        QCOMPARE(read, expected);

        const QVector<ExpiringDocument> listed = Expiry::expiring(service(), QDate(2026, 3, 10), 30);
        QCOMPARE(listed.size(), 1);
        // The start of 2025-06-01 is later than 2024-01-01, so this upload is the current one. Its
        // end on 25 March is 15 days after the day of the check.
        QCOMPARE(listed.first().record.id(), current);
        QCOMPARE(listed.first().supplier_name, QStringLiteral("Läuft aus AG"));
    }

    void upload_refuses_an_end_before_the_start_data()
    {
        QTest::addColumn<QString>("gueltig_ab");
        QTest::addColumn<QString>("gueltig_bis");
        QTest::addColumn<QString>("error");
        QTest::newRow("a day before") << "2026-01-02" << "2026-01-01"
                                      << QStringLiteral("„Gültig bis“ darf nicht vor „Gültig ab“ liegen.");
        // This end would lie after the start if it were read as a date. It is refused for its
        // form, and the message repeats the text as entered.
        QTest::newRow("German date") << "2026-01-01" << "31.12.2026"
                                     << QStringLiteral("„Gültig bis“ ist kein Datum: 31.12.2026");
        // The form is right but February has no 30th, so the check has to go by the calendar and
        // not just by the pattern.
        QTest::newRow("no such day") << "2026-01-01" << "2026-02-30"
                                     << QStringLiteral("„Gültig bis“ ist kein Datum: 2026-02-30");
    }
    void upload_refuses_an_end_before_the_start()
    {
        QFETCH(QString, gueltig_ab);
        QFETCH(QString, gueltig_bis);
        QFETCH(QString, error);
        const QString source = write_file(QStringLiteral("quelle/zert.pdf"), "Zertifikat");
        // Counted before the call, so that the comparison at the end shows that a refused upload
        // leaves no record. This first service() call also does the seeding, which therefore
        // cannot change the count in between.
        const int before = service().all_files(1).size();
        // If the upload went through, error_of() would give a null string, which differs from each
        // expected message.
        QCOMPARE(error_of([&] {
                     service().upload_file(1, QStringLiteral("allgemein"), source, gueltig_ab, QStringLiteral("admin"),
                                           QStringLiteral("Z"), {}, gueltig_bis);
                 }),
                 error);
        QCOMPARE(service().all_files(1).size(), before);
    }

    // A server set up before documents had an end gets the column when the
    // program that knows it connects, and the backup carries the end there and back.
    void server_gains_the_column_and_keeps_it_through_a_backup()
    {
#ifndef LR_SERVER_TESTS
        QSKIP("the server suite only");
#else
        {
            // This connection lives in its own block and is closed before the service connects, so
            // the service meets the server already set back to its old state.
            PgDatabase setup(pg().conninfo());
            setup.connection().exec("ALTER TABLE files DROP COLUMN gueltig_bis");
            // As a server made by an older program: its schema stamp differs.
            setup.connection().exec("COMMENT ON SCHEMA public IS 'Lieferantenregister alt'");
        }
        const QString source = write_file(QStringLiteral("quelle/zert.pdf"), "Zertifikat");
        // The first service() call of this test happens here. It connects to the altered server,
        // and the upload can store its end only if that connection has added the column.
        const FileRecord stored =
            service().upload_file(1, QStringLiteral("allgemein"), source, QStringLiteral("2026-01-01"),
                                  QStringLiteral("admin"), QStringLiteral("ISO"), {}, QStringLiteral("2026-06-30"));
        QCOMPARE(stored.text_or_empty(QStringLiteral("gueltig_bis")), QStringLiteral("2026-06-30"));
        const QString zip = QDir::current().filePath(QStringLiteral("sicherung.zip"));
        service().backup_server(zip);
        // The server is emptied first and the service dropped after it. The next service() call
        // then connects again, logs in and seeds the sample data, so the restore runs against a
        // register without the uploaded document.
        pg().reset();
        service_.reset();
        service().restore_server(zip);
        // Another new session, so that the document is read from the restored server and not from
        // anything the old service held.
        service_.reset();
        const QVector<FileRecord> files = service().all_files(1);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().text_or_empty(QStringLiteral("gueltig_bis")), QStringLiteral("2026-06-30"));
#endif
    }

    void checked_end_data()
    {
        QTest::addColumn<QString>("gueltig_ab");
        QTest::addColumn<QString>("gueltig_bis");
        QTest::addColumn<QString>("stored");
        // A null expected value stands for "no end". The blank input is two spaces, so it has to
        // be trimmed before it is judged empty.
        QTest::newRow("blank: no end") << "2026-01-01" << "  " << QString();
        QTest::newRow("same day") << "2026-01-01" << "2026-01-01" << "2026-01-01";
        QTest::newRow("trimmed") << "2026-01-01" << " 2027-01-01 " << "2027-01-01";
        // Without a start there is nothing to compare with, and an end with a valid date is
        // accepted.
        QTest::newRow("no start") << QString() << "2027-01-01" << "2027-01-01";
    }
    void checked_end()
    {
        QFETCH(QString, gueltig_ab);
        QFETCH(QString, gueltig_bis);
        QFETCH(QString, stored);
        // The null start from the table is turned into an empty optional, because an OptText made
        // from a null string would still count as having a value.
        const OptText end = Expiry::checked_end(gueltig_ab.isNull() ? OptText() : OptText(gueltig_ab), gueltig_bis);
        // The two outcomes are checked apart. If an end is expected but none comes back,
        // value_or() gives a null string, which differs from the expected date.
        if (stored.isNull())
            QVERIFY(!end.has_value());
        else
            QCOMPARE(end.value_or(QString()), stored);
    }

    void boundary_days_data()
    {
        // The offset is the number of days from kToday to the end of the document: -1 gives
        // 2026-03-09, 30 gives 2026-04-09.
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("status");
        // Warning days: 30. The end is the last valid day.
        QTest::newRow("yesterday") << -1 << true << QStringLiteral("abgelaufen");
        // There is no lower limit: a document stays listed however long ago it ran out.
        QTest::newRow("a year ago") << -365 << true << QStringLiteral("abgelaufen");
        QTest::newRow("today") << 0 << true << QStringLiteral("läuft heute ab");
        QTest::newRow("tomorrow") << 1 << true << QStringLiteral("läuft in 1 Tag ab");
        QTest::newRow("today + N") << 30 << true << QStringLiteral("läuft in 30 Tagen ab");
        // The day 2026-04-10 is the first one outside the warning span, so the row before it is
        // the last that counts. The status is unused here, as nothing is found.
        QTest::newRow("today + N + 1") << 31 << false << QString();
    }
    void boundary_days()
    {
        QFETCH(int, offset);
        QFETCH(bool, listed);
        QFETCH(QString, status);
        const QVector<FileRecord> files{
            file(1, QStringLiteral("Zertifikat"), QStringLiteral("2025-01-01"), iso_date(kToday.addDays(offset)))};
        // This form of expiring() takes the suppliers, the records and the day as arguments, so
        // the boundary is tested without a register.
        const QVector<ExpiringDocument> found = Expiry::expiring(one_supplier(), files, kToday, 30);
        QCOMPARE(found.size(), listed ? 1 : 0);
        // Calling first() on an empty list is not allowed, so the details are read just for rows
        // that expect an entry. The size check above has already ended the test if that entry is
        // absent.
        if (listed) {
            QCOMPARE(found.first().days_left, offset);
            QCOMPARE(Expiry::status_text(found.first().days_left), status);
            QCOMPARE(found.first().supplier_name, QStringLiteral("Nord AG"));
        }
    }

    // Only what the current-files table shows counts: a replaced certificate
    // is no warning when its successor is current.
    void only_current_documents_data()
    {
        QTest::addColumn<QVector<FileRecord>>("files");
        QTest::addColumn<QVector<qint64>>("listed");
        // Seen from kToday this end is 38 days past and the next one 10 days ahead. Both would be
        // listed if their document were current.
        const QString past = QStringLiteral("2026-01-31");
        const QString soon = QStringLiteral("2026-03-20");
        QTest::newRow("replaced by one without end")
            << QVector<FileRecord>{file(1, "Zert", "2025-01-01", past), file(2, "Zert", "2026-02-01", QString())}
            << QVector<qint64>{};
        QTest::newRow("replaced by a later end")
            << QVector<FileRecord>{file(1, "Zert", "2025-01-01", past), file(2, "Zert", "2026-02-01", "2027-01-31")}
            << QVector<qint64>{};
        QTest::newRow("current one runs out")
            << QVector<FileRecord>{file(1, "Zert", "2025-01-01", past), file(2, "Zert", "2026-02-01", soon)}
            << QVector<qint64>{2};
        // The start decides, not the order of upload: record 2 has the higher id but starts in
        // 2025, so record 1 remains current and is listed as run out.
        QTest::newRow("older upload with a later start stays current")
            << QVector<FileRecord>{file(1, "Zert", "2026-02-01", past), file(2, "Zert", "2025-01-01", QString())}
            << QVector<qint64>{1};
        // Different labels are different documents, so both count. Record 2 ended in January and
        // comes before record 1, which ends in March.
        QTest::newRow("labels apart, soonest first")
            << QVector<FileRecord>{file(1, "A", "2025-01-01", soon), file(2, "B", "2025-01-01", past)}
            << QVector<qint64>{2, 1};
        // Two records without a label do not replace each other, although the second starts later.
        QTest::newRow("without label, each by itself")
            << QVector<FileRecord>{file(1, QString(), "2025-01-01", past), file(2, QString(), "2026-01-01", soon)}
            << QVector<qint64>{1, 2};
        // A stored text that is not an ISO date is passed over without an error, whereas
        // checked_end() is there to refuse such text at the upload.
        QTest::newRow("unreadable end is no end")
            << QVector<FileRecord>{file(1, "Zert", "2025-01-01", "31.01.2026")} << QVector<qint64>{};
    }
    void only_current_documents()
    {
        QFETCH(QVector<FileRecord>, files);
        QFETCH(QVector<qint64>, listed);
        QVector<qint64> ids;
        // The ids are collected in the order of the result, so the comparison checks the sorting
        // as well as the choice.
        for (const ExpiringDocument& d : Expiry::expiring(one_supplier(), files, kToday, 30))
            ids << d.record.id();
        QCOMPARE(ids, listed);
    }

    void settings_keys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("due");
        QTest::newRow("nothing stored") << QByteArray("{}") << 30 << true << true;
        QTest::newRow("own days") << QByteArray(R"({"expiry_days": 7})") << 7 << true << true;
        // A negative number and a number stored as text both fall back to the default of 30 and
        // raise no error.
        QTest::newRow("negative days") << QByteArray(R"({"expiry_days": -1})") << 30 << true << true;
        QTest::newRow("days as text") << QByteArray(R"({"expiry_days": "7"})") << 30 << true << true;
        // Nothing has been shown yet in this row, but the switch alone is enough to make the check
        // not due.
        QTest::newRow("switched off") << QByteArray(R"({"expiry_check_at_start": false})") << 30 << false << false;
        QTest::newRow("shown today") << QByteArray(R"({"expiry_last_shown": "2026-03-10"})") << 30 << true << false;
        QTest::newRow("shown yesterday") << QByteArray(R"({"expiry_last_shown": "2026-03-09"})") << 30 << true << true;
    }
    void settings_keys()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, days);
        QFETCH(bool, check);
        QFETCH(bool, due);
        const ExpirySettings s = ExpirySettings::from_settings(nlohmann::ordered_json::parse(json.toStdString()));
        QCOMPARE(s.days, days);
        QCOMPARE(s.check_at_start, check);
        QCOMPARE(s.due_at_start(kToday), due);
        // The target already holds a key that is not about expiry. Writing the settings has to add
        // to the object and leave that key as it was.
        nlohmann::ordered_json written = nlohmann::ordered_json::parse(R"({"theme": "light"})");
        s.to_settings(written);
        QCOMPARE(QString::fromStdString(written["theme"].get<std::string>()), QStringLiteral("light"));
        QCOMPARE(ExpirySettings::from_settings(written).days, days);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExpiry)
#include "test_expiry.moc"

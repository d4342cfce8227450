// How long documents are kept: the dates, the settings key, and deletions
// refused by the service on the data folder and (built with LR_SERVER_TESTS)
// by the service and the server itself.
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "db/PgDatabase.h"
#include "services/ChangeLog.h"
#include "services/Retention.h"
#include "services/SupplierService.h"
#include "workspace/SettingsFile.h"

#include "TestSupport.h"
#ifdef LR_SERVER_TESTS
#include "PgTestSupport.h"
#endif

#include <QDate>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

#ifdef LR_SERVER_TESTS
// Constructed on the first call and kept until the program ends, so the tests share one server;
// init resets it before each test.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}
#endif

// Gives the three document types the same period. A test that needs different periods overwrites
// single entries afterwards, as years_by_type does.
RetentionPolicy policy_with(bool enabled, int years)
{
    RetentionPolicy p;
    p.enabled = enabled;
    for (const char* typ : {"allgemein", "preisliste_einkauf", "preisliste_verkauf"})
        p.years.insert(QString::fromLatin1(typ), years);
    return p;
}

// Column names and values must stay in the same order. A null gueltig_ab becomes an invalid
// QVariant, while an empty one stays a string, so keep_until can be tried with both kinds of
// missing date.
FileRecord record_of(const QString& typ, const QString& gueltig_ab, const QString& hochgeladen_am)
{
    return FileRecord(
        {QStringLiteral("id"), QStringLiteral("typ"), QStringLiteral("gueltig_ab"), QStringLiteral("hochgeladen_am")},
        {qint64(7), typ, gueltig_ab.isNull() ? QVariant() : QVariant(gueltig_ab), hochgeladen_am});
}

// Turns the outcome of a call into text, so that one QCOMPARE checks the kind of exception and its
// message together; "none" means the call returned normally.
QString message_of(const std::function<void()>& call)
{
    // Handlers are tried from top to bottom. The more specific refusal stands first, so that it
    // keeps its own prefix even if its type derives from AppError. Other exceptions are passed on.
    try {
        call();
    } catch (const PermissionDenied& e) {
        return QStringLiteral("PermissionDenied: ") + e.message();
    } catch (const AppError& e) {
        return QStringLiteral("AppError: ") + e.message();
    }
    return QStringLiteral("none");
}

} // namespace

// The same tests run on a local data folder or, with LR_SERVER_TESTS, on a server. Each test
// starts with a new work directory and no service; the date and settings tests never ask for one,
// the others get it logged in from service().
class TestRetention : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempWorkdir> workdir_;
    std::unique_ptr<SupplierService> service_;

    // Creates the service on first use and returns the same one until cleanup. Both logins need
    // admin rights, because tests change the retention policy through it.
    SupplierService& service()
    {
        if (!service_) {
#ifdef LR_SERVER_TESTS
            service_ = SupplierService::on_server(pg().conninfo());
            // QVERIFY would leave the function with a bare return, which does not compile where a
            // reference is returned. qVerify records a failed login as a test failure, but
            // execution goes on.
            QTest::qVerify(service_->login(pg().person(), PgTestServer::person_password()), "login", "", __FILE__,
                           __LINE__);
#else
            service_ = std::make_unique<SupplierService>(DataLocation(QStringLiteral("data")));
            QTest::qVerify(service_->login(QStringLiteral("admin"), default_admin_password()), "login", "", __FILE__,
                           __LINE__);
#endif
        }
        return *service_;
    }

    // Adds a document to supplier 1 and returns its id. The content is the same each time, so
    // uploads differ in their validity date, given as yyyy-MM-dd, and, if wanted, in their type.
    qint64 upload(const QString& gueltig_ab, const QString& typ = QStringLiteral("allgemein"))
    {
        const QString source = write_file(QStringLiteral("quelle/dok.pdf"), "Dokument");
        return service().upload_file(1, typ, source, gueltig_ab, QStringLiteral("admin"), QStringLiteral("Label")).id();
    }

private slots:
    void init()
    {
        workdir_ = workdir_with_cache();
#ifdef LR_SERVER_TESTS
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        // The server outlives the single test, so its state has to be put back here.
        // delete_untouched_when_off, for one, expects retention to be off at the start.
        pg().reset();
#endif
    }

    void cleanup()
    {
        // The service goes before the directory, because it may still hold files open in there.
        service_.reset();
        workdir_.reset();
    }

    void keep_until_data()
    {
        QTest::addColumn<QString>("gueltig_ab");
        QTest::addColumn<QString>("hochgeladen_am");
        QTest::addColumn<int>("years");
        QTest::addColumn<QDate>("expected");
        const QString uploaded = QStringLiteral("2023-05-06 10:11:12");
        // A period ends on 31.12. of the starting year plus the years: 2020-01-01 and 2020-12-31
        // with 6 both give 31.12.2026. The leap day must not matter, although 2030 has no 29
        // February. The upload year 2023 differs from all of these, so a period counted from the
        // upload would show.
        const struct {
            const char* valid;
            int years;
            QDate expected;
        } rows[] = {
            {"2020-01-01", 6, QDate(2026, 12, 31)},  {"2020-01-01", 8, QDate(2028, 12, 31)},
            {"2020-01-01", 10, QDate(2030, 12, 31)}, {"2020-12-31", 6, QDate(2026, 12, 31)},
            {"2020-12-31", 8, QDate(2028, 12, 31)},  {"2020-12-31", 10, QDate(2030, 12, 31)},
            {"2024-02-29", 6, QDate(2030, 12, 31)},  {"2024-02-29", 8, QDate(2032, 12, 31)},
            {"2024-02-29", 10, QDate(2034, 12, 31)},
        };
        for (const auto& r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1 + %2").arg(QLatin1String(r.valid)).arg(r.years)))
                << QString::fromLatin1(r.valid) << uploaded << r.years << r.expected;
        // Without a validity date the upload year takes its place: 2023 plus 6, 8 and 10 gives the
        // ends of 2029, 2031 and 2033.
        for (int years : {6, 8, 10})
            QTest::newRow(qPrintable(QStringLiteral("empty validity + %1: upload year").arg(years)))
                << QString() << uploaded << years << QDate(2023 + years, 12, 31);
        QTest::newRow("empty text counts as no date") << QStringLiteral("") << uploaded << 6 << QDate(2029, 12, 31);
        // Text that is no date is treated like a missing one and does not raise an error.
        QTest::newRow("unreadable validity: upload year")
            << QStringLiteral("irgendwann") << uploaded << 6 << QDate(2029, 12, 31);
        // With neither date there is nothing to count from, and the result is a null QDate.
        QTest::newRow("no date at all") << QString() << QString() << 6 << QDate();
    }
    void keep_until()
    {
        QFETCH(QString, gueltig_ab);
        QFETCH(QString, hochgeladen_am);
        QFETCH(int, years);
        QFETCH(QDate, expected);
        const Retention retention(policy_with(true, years));
        for (const char* typ : {"allgemein", "preisliste_einkauf", "preisliste_verkauf"}) {
            // The overload that takes strings and the one that takes a record must agree for each
            // type.
            QCOMPARE(retention.keep_until(QLatin1String(typ), gueltig_ab, hochgeladen_am), expected);
            QCOMPARE(retention.keep_until(record_of(QLatin1String(typ), gueltig_ab, hochgeladen_am)), expected);
        }
    }

    // Three different periods from one date show that the years are looked up by type: 2020 plus
    // 6, 8 and 10. The upload date is left out, since a readable validity date decides alone.
    void years_by_type()
    {
        RetentionPolicy p = policy_with(true, 6);
        p.years[QStringLiteral("preisliste_einkauf")] = 8;
        p.years[QStringLiteral("preisliste_verkauf")] = 10;
        const Retention r(p);
        QCOMPARE(r.keep_until(QStringLiteral("allgemein"), QStringLiteral("2020-06-01")), QDate(2026, 12, 31));
        QCOMPARE(r.keep_until(QStringLiteral("preisliste_einkauf"), QStringLiteral("2020-06-01")), QDate(2028, 12, 31));
        QCOMPARE(r.keep_until(QStringLiteral("preisliste_verkauf"), QStringLiteral("2020-06-01")), QDate(2030, 12, 31));
    }

    // Tries both sides of the limit for a document valid from 2020-01-01 and kept six years.
    // 31.12.2026 is still refused, 01.01.2027 is the first day that passes.
    void deletable_on_the_day_after_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("expected");
        const QString refused =
            QStringLiteral("PermissionDenied: Dieses Dokument muss bis zum 31.12.2026 aufbewahrt werden.");
        QTest::newRow("on, 31.12. of the last year") << true << QDate(2026, 12, 31) << refused;
        QTest::newRow("on, a year before") << true << QDate(2025, 12, 31) << refused;
        QTest::newRow("on, 01.01. after") << true << QDate(2027, 1, 1) << QStringLiteral("none");
        // The same day that is refused above passes here, so the switch alone makes the
        // difference.
        QTest::newRow("off, 31.12. of the last year") << false << QDate(2026, 12, 31) << QStringLiteral("none");
        QTest::newRow("off, long before") << false << QDate(2020, 1, 2) << QStringLiteral("none");
    }
    void deletable_on_the_day_after()
    {
        QFETCH(bool, enabled);
        QFETCH(QDate, today);
        QFETCH(QString, expected);
        const Retention r(policy_with(enabled, 6));
        const FileRecord record =
            record_of(QStringLiteral("allgemein"), QStringLiteral("2020-01-01"), QStringLiteral("2020-01-05 08:00:00"));
        // The day is handed in instead of read from the clock, which keeps the expected dates
        // fixed.
        QCOMPARE(message_of([&] { r.check_deletable(record, today); }), expected);
    }

    // The three periods end in 2026, 2025 and 2027, so on 01.01.2027 the first two are over and
    // the third still runs. The result has the earliest end first, although that record comes
    // second in the input.
    void expired_lists_ended_periods_only()
    {
        const Retention r(policy_with(true, 6));
        const QVector<FileRecord> files{
            record_of(QStringLiteral("allgemein"), QStringLiteral("2020-01-01"), QStringLiteral("2020-01-01 00:00:00")),
            record_of(QStringLiteral("allgemein"), QStringLiteral("2019-07-01"), QStringLiteral("2020-01-01 00:00:00")),
            record_of(QStringLiteral("allgemein"), QStringLiteral("2021-01-01"),
                      QStringLiteral("2021-01-01 00:00:00"))};
        const QVector<KeptDocument> expired = r.expired(files, QDate(2027, 1, 1));
        QCOMPARE(expired.size(), 2);
        QCOMPARE(expired.at(0).keep_until, QDate(2025, 12, 31));
        QCOMPARE(expired.at(1).keep_until, QDate(2026, 12, 31));
    }

    // No row gives years for preisliste_verkauf, so the test expects the default of 6 for it
    // throughout.
    void settings_key_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("allgemein");
        QTest::addColumn<int>("einkauf");
        QTest::newRow("missing: off, six years") << QStringLiteral("{}") << false << 6 << 6;
        QTest::newRow("given")
            << QStringLiteral(
                   R"({"retention": {"enabled": true, "years": {"allgemein": 8, "preisliste_einkauf": 10}}})")
            << true << 8 << 10;
        // Each value is wrong in its own way: text for a switch, a negative number and a fraction.
        // None of them is converted or rounded; the defaults stay.
        QTest::newRow("malformed values keep defaults")
            << QStringLiteral(
                   R"({"retention": {"enabled": "ja", "years": {"allgemein": -1, "preisliste_einkauf": 2.5}}})")
            << false << 6 << 6;
        QTest::newRow("not an object") << QStringLiteral(R"({"retention": [1, 2]})") << false << 6 << 6;
        // 101 is not cut down to 100 but dropped, which leaves the default of 6.
        QTest::newRow("beyond a hundred years")
            << QStringLiteral(R"({"retention": {"years": {"allgemein": 101}}})") << false << 6 << 6;
    }
    void settings_key()
    {
        QFETCH(QString, json);
        QFETCH(bool, enabled);
        QFETCH(int, allgemein);
        QFETCH(int, einkauf);
        const RetentionPolicy p = RetentionPolicy::from_settings(nlohmann::ordered_json::parse(json.toStdString()));
        QCOMPARE(p.enabled, enabled);
        QCOMPARE(p.years_for(QStringLiteral("allgemein")), allgemein);
        QCOMPARE(p.years_for(QStringLiteral("preisliste_einkauf")), einkauf);
        QCOMPARE(p.years_for(QStringLiteral("preisliste_verkauf")), 6);
    }

    // ordered_json keeps the order of insertion, so the output can be compared as text: the
    // existing key stays in front and retention follows. A default policy is written out in full,
    // with the switch and all three types.
    void settings_key_written_beside_the_others()
    {
        nlohmann::ordered_json settings = nlohmann::ordered_json::parse(R"({"theme": "light"})");
        RetentionPolicy{}.to_settings(settings);
        QCOMPARE(QString::fromStdString(settings.dump()),
                 QStringLiteral(R"({"theme":"light","retention":{"enabled":false,"years":{"allgemein":6,)"
                                R"("preisliste_einkauf":6,"preisliste_verkauf":6}}})"));
    }

    void delete_refused_while_kept()
    {
        const QDate today = QDate::currentDate();
        // Valid from today, so the period ends on 31.12. six years from now and the document is
        // kept whenever the test runs.
        const qint64 id = upload(today.toString(QStringLiteral("yyyy-MM-dd")));
        service().set_retention_policy(policy_with(true, 6));
        service().get_supplier_detail(1);
        const QString expected =
            QStringLiteral("PermissionDenied: Dieses Dokument muss bis zum 31.12.%1 aufbewahrt werden.")
                .arg(today.year() + 6);
        QCOMPARE(message_of([&] { service().delete_file(id); }), expected);
        // A refusal must come before anything is removed, so the record has to be there still.
        QVERIFY(service().store().get_file_by_id(id).has_value());
        // Off again: deleting works as it always did.
        service().set_retention_policy(policy_with(false, 6));
        service().delete_file(id);
        QVERIFY(!service().store().get_file_by_id(id).has_value());
    }

    // Sets no policy at all: a new service starts with retention off, and a document valid from
    // today can be deleted at once.
    void delete_untouched_when_off()
    {
        const qint64 id = upload(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QVERIFY(!service().retention_policy().enabled);
        service().get_supplier_detail(1);
        service().delete_file(id);
        QVERIFY(!service().store().get_file_by_id(id).has_value());
    }

    // Both the refusal and its lack of effect count: after the exception the policy must still be
    // off. Reading the policy works without a login.
    void setting_retention_needs_an_admin()
    {
        service().logout();
#ifndef LR_SERVER_TESTS
        // The local build also empties current_user by hand, so that nobody is signed in when the
        // policy is set.
        service().current_user.reset();
#endif
        QCOMPARE(message_of([&] { service().set_retention_policy(policy_with(true, 6)); }),
                 QStringLiteral("PermissionDenied: Admin-Rechte erforderlich."));
        QVERIFY(!service().retention_policy().enabled);
    }

    // Goes through two refusals before the deletion that succeeds, with one document whose period
    // ended long ago and one still kept. The events are collected in a list to show what is
    // reported, and when.
    void expired_documents_deleted_with_reason()
    {
        const qint64 old_id = upload(QStringLiteral("2001-03-01"));
        const qint64 kept_id = upload(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        service().set_retention_policy(policy_with(true, 6));
        service().get_supplier_detail(1);
        QStringList log;
        // Writes each event as kind|supplier|note, with -1 standing for an event without a
        // supplier.
        const EventSink sink = [&log](const QString& kind, std::optional<qint64> supplier, const QString& note) {
            log << QStringLiteral("%1|%2|%3").arg(kind).arg(supplier.value_or(-1)).arg(note);
        };
        // A reason of blanks counts as none. The document itself has expired, so the missing
        // reason is the sole cause of the refusal.
        QCOMPARE(message_of([&] { delete_expired_documents(service(), {old_id}, QStringLiteral("  "), sink); }),
                 QStringLiteral("AppError: Bitte einen Grund für das Löschen angeben."));
        // A given reason does not override the period: a document still kept is refused as in a
        // plain deletion.
        QCOMPARE(message_of([&] { delete_expired_documents(service(), {kept_id}, QStringLiteral("Aufräumen"), sink); }),
                 QStringLiteral("PermissionDenied: Dieses Dokument muss bis zum 31.12.%1 aufbewahrt werden.")
                     .arg(QDate::currentDate().year() + 6));
        // Neither refused call may have reported a deletion.
        QVERIFY(log.isEmpty());
        // Returns the number of documents deleted. The blanks around the reason are gone in the
        // event checked next.
        QCOMPARE(delete_expired_documents(service(), {old_id}, QStringLiteral(" Frist abgelaufen "), sink), 1);
        QCOMPARE(log, QStringList{QStringLiteral("retention_delete|1|Frist abgelaufen")});
        QVERIFY(!service().store().get_file_by_id(old_id).has_value());
        QVERIFY(service().store().get_file_by_id(kept_id).has_value());
    }

    // Passes no sink this time, so the event has to turn up in the service's own change log, with
    // the reason as its note.
    void expired_deletion_in_the_change_log()
    {
        const qint64 old_id = upload(QStringLiteral("2001-03-01"));
        service().set_retention_policy(policy_with(true, 6));
        service().get_supplier_detail(1);
        QCOMPARE(delete_expired_documents(service(), {old_id}, QStringLiteral("Frist abgelaufen")), 1);
        ChangeLogFilter filter;
        filter.kind = QStringLiteral("retention_delete");
        const std::vector<ChangeLogEntry> events = ChangeLog(service()).entries(filter);
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(events.at(0).note.value_or(QString()), QStringLiteral("Frist abgelaufen"));
        // The fallback 0 differs from the expected supplier, so an entry without one fails here.
        QCOMPARE(events.at(0).supplier_id.value_or(0), 1);
        // Beside the deletion of the record itself.
        filter.kind = QStringLiteral("delete");
        bool record_deleted = false;
        // Other deletions in the log are allowed; it is enough that one entry names the files
        // table and this id.
        for (const ChangeLogEntry& e : ChangeLog(service()).entries(filter))
            record_deleted = record_deleted || (e.table_name == QLatin1String("files") && e.record_id == old_id);
        QVERIFY(record_deleted);
    }

#ifndef LR_SERVER_TESTS
    // Writes the file first and then opens a second way in, a service of its own on the same
    // folder. Nine years differ from the default of six, so the value can only come from the file.
    void local_service_reads_the_settings_file()
    {
        nlohmann::ordered_json settings;
        policy_with(true, 9).to_settings(settings);
        QVERIFY(SettingsFile::save(QStringLiteral("data/settings.json"), settings));
        SupplierService fresh{DataLocation(QStringLiteral("data"))};
        QCOMPARE(fresh.retention_policy().enabled, true);
        QCOMPARE(fresh.retention_policy().years_for(QStringLiteral("allgemein")), 9);
    }
#else
    // Sends SQL past the service to show that the database enforces the period on its own, with
    // the same message. One document is still kept, the other expired long ago.
    void server_refuses_deletion_itself()
    {
        const QDate today = QDate::currentDate();
        const qint64 id = upload(today.toString(QStringLiteral("yyyy-MM-dd")));
        const qint64 old_id = upload(QStringLiteral("2001-03-01"));
        service().set_retention_policy(policy_with(true, 6));
        // A writing person's psql, past any workstation.
        const QString login = pg().person(QStringLiteral("schreiben"));
        // Runs one statement and returns what psql wrote to standard error. An empty text is
        // expected for a statement that passes, a refusal is recognised by its message.
        const auto psql = [&](const QString& sql) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PGUSER"), login);
            env.insert(QStringLiteral("PGPASSWORD"), PgTestServer::person_password());
            // Takes what follows the last equals sign, so the database name must be the last entry
            // of the connection string: "port=5 dbname=x" gives x. Host and port are not set here
            // and come from the inherited environment or the defaults of libpq.
            env.insert(QStringLiteral("PGDATABASE"), pg().conninfo().section(QLatin1Char('='), -1));
            env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
            p.setProcessEnvironment(env);
            // With -X psql reads no personal start file, whose settings could change the output.
            p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
            p.waitForFinished(60000);
            return QString::fromUtf8(p.readAllStandardError());
        };
        const QString refused = psql(QStringLiteral("DELETE FROM files WHERE id = %1").arg(id));
        QVERIFY2(refused.contains(
                     QStringLiteral("Dieses Dokument muss bis zum 31.12.%1 aufbewahrt werden.").arg(today.year() + 6)),
                 qPrintable(refused));
        // Asked through the service, not through psql, to see that the row really survived the
        // statement.
        QVERIFY(service().store().get_file_by_id(id).has_value());
        // Nor may a writing person switch retention off.
        const QString switched = psql(QStringLiteral("UPDATE retention SET enabled = false"));
        QVERIFY2(switched.contains(QStringLiteral("permission denied for table retention")), qPrintable(switched));
        QVERIFY(service().retention_policy().enabled);
        // What has expired goes.
        QCOMPARE(psql(QStringLiteral("DELETE FROM files WHERE id = %1").arg(old_id)), QString());
        // The empty error text is not enough; the record must be gone from the service's view too.
        QVERIFY(!service().store().get_file_by_id(old_id).has_value());
    }
#endif
};

QTEST_GUILESS_MAIN(TestRetention)
#include "test_retention.moc"

// Checksums of stored documents and the archive check, on the data folder and
// (built with LR_SERVER_TESTS) on a PostgreSQL server.
#include "common/AppError.h"
#include "common/PermissionDenied.h"
#include "db/PgDatabase.h"
#include "services/ArchiveCheck.h"
#include "services/ChangeLog.h"
#include "services/ServerTransfer.h"
#include "services/SupplierService.h"

#include "TestSupport.h"
#ifdef LR_SERVER_TESTS
#include "PgTestSupport.h"
#endif

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>

namespace {

#ifdef LR_SERVER_TESTS
// Built on the first call and kept for the whole run, so the tests share one server and rely on
// reset() in init() for a fresh start.
PgTestServer& pg()
{
    static PgTestServer server;
    return server;
}
#endif

// Computed apart from the program's own hashing, as 64 lower-case hex digits, the form the tests
// expect in file_checksums.
QString sha256_hex(const QByteArray& content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// One call of the event sink, kept so that a test can compare what the check reported.
struct Logged {
    QString kind;
    std::optional<qint64> supplier_id;
    QString note;
};

} // namespace

// Runs the same cases against a local data folder or, with LR_SERVER_TESTS, a PostgreSQL server.
// The helpers hide the difference: they reach the stored bytes and the checksum table directly,
// past SupplierService, so that a test can damage an archive and see what the check makes of it.
// Qt calls init() and cleanup() around each data row, so no documents or logged events carry over.
class TestArchiveCheck : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempWorkdir> workdir_;
    std::unique_ptr<SupplierService> service_;
    QVector<Logged> logged_;

    // Opened and logged in on first use, then reused until cleanup().
    SupplierService& service()
    {
        if (!service_) {
#ifdef LR_SERVER_TESTS
            service_ = SupplierService::on_server(pg().conninfo());
            // QVERIFY contains a plain return, which does not compile in a function that returns a
            // reference, so qVerify is called directly. A failed login is recorded, but the
            // function goes on.
            QTest::qVerify(service_->login(pg().person(), PgTestServer::person_password()), "login", "", __FILE__,
                           __LINE__);
#else
            // The relative path names the same folder as "data/app.db" in the helpers below, so
            // both depend on the current directory.
            service_ = std::make_unique<SupplierService>(DataLocation(QStringLiteral("data")));
            QTest::qVerify(service_->login(QStringLiteral("admin"), default_admin_password()), "login", "", __FILE__,
                           __LINE__);
#endif
        }
        return *service_;
    }

    // Given to an ArchiveCheck, it collects the events in logged_. Tests that look at the change
    // log leave it out.
    EventSink sink()
    {
        return [this](const QString& kind, std::optional<qint64> supplier_id, const QString& note) {
            logged_.push_back({kind, supplier_id, note});
        };
    }

    FileRecord upload(const QString& name, const QByteArray& content, const QString& typ = QStringLiteral("allgemein"))
    {
        const QString source = write_file(QStringLiteral("quelle/") + name, content);
        // Files go to supplier 1, whose name the findings test expects as "Beispiel GmbH". The
        // label is built from the name, so "anders.pdf" is found again as "Label anders.pdf".
        return service().upload_file(1, typ, source, QStringLiteral("2025-01-01"), QStringLiteral("admin"),
                                     QStringLiteral("Label ") + name);
    }

    // The checksum recorded for a file record, empty when none is.
    QString recorded_checksum(qint64 file_id)
    {
#ifdef LR_SERVER_TESTS
        return pg()
            .sql()
            .scalar("SELECT sha256 FROM file_checksums WHERE file_id = $1", {pg_int(file_id)})
            .value_or(QString());
#else
        // A second, read-only connection sees what was really committed, not what the service
        // holds in memory.
        SQLite::Database db("data/app.db", SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT sha256 FROM file_checksums WHERE file_id = ?");
        q.bind(1, static_cast<int64_t>(file_id));
        // Empty text means that there is no row. An empty document is different: its checksum has
        // 64 digits like any other.
        return q.executeStep() ? QString::fromStdString(q.getColumn(0).getString()) : QString();
#endif
    }

    // Puts the register into the state of one whose documents were stored before checksums were
    // kept: the file records stay, their checksums go.
    void forget_checksums()
    {
#ifdef LR_SERVER_TESTS
        pg().sql().exec("DELETE FROM file_checksums");
#else
        SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
        db.exec("DELETE FROM file_checksums");
#endif
    }

    // Behind the program's back: the stored bytes of a document change.
    void change_document(const FileRecord& record, const QByteArray& content)
    {
        const QString path = record.text_or_empty(QStringLiteral("path"));
#ifdef LR_SERVER_TESTS
        const quint32 oid = *PgDatabase::content_oid(path);
        // lo_put overwrites from offset 0 and does not shorten the object, so new content must be
        // at least as long as the old. "vorher" to "nachher" is 6 to 7 bytes; a shorter text would
        // leave the old tail behind it.
        pg().sql().exec("SELECT lo_put($1::oid, 0, $2::bytea)", {pg_int(oid), QByteArray("\\x" + content.toHex())});
#else
        // A write-protected file could not be opened for writing, so the owner gets that right
        // first.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
#endif
    }

    void remove_document(const FileRecord& record)
    {
        // The file record stays while its content goes, which is what the check has to report as
        // missing.
        const QString path = record.text_or_empty(QStringLiteral("path"));
#ifdef LR_SERVER_TESTS
        pg().sql().exec("SELECT lo_unlink($1::oid)", {pg_int(*PgDatabase::content_oid(path))});
#else
        QVERIFY(QFile::remove(path));
#endif
    }

    // A document of the register that no record names; its name in the findings.
    QString add_unknown_document()
    {
#ifdef LR_SERVER_TESTS
        const QString oid = *pg().sql().scalar("SELECT lr_document_create()::text");
        pg().sql().exec("SELECT lo_put($1::oid, 0, '\\x414243'::bytea)", {pg_int(oid.toLongLong())});
        // Findings name a document on the server by "server:" and its object number, so the test
        // can compare this text with the path of the finding.
        return QStringLiteral("server:") + oid;
#else
        // The file lies among the stored documents, but no record points to it. Separators are
        // turned to "/" to match the path in the finding.
        return QDir::fromNativeSeparators(
            write_file(QStringLiteral("data/suppliers/fremd/unbekannt.pdf"), "nicht aus dem Register"));
#endif
    }

private slots:
    void init()
    {
        workdir_ = workdir_with_cache();
        logged_.clear();
#ifdef LR_SERVER_TESTS
        // QSKIP in init() skips the test, so a machine without a server reports skips instead of
        // failures.
        if (!pg().available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + pg().why_not()));
        pg().reset();
#endif
    }

    void cleanup()
    {
        // The service goes first, as it works on files in the folder that is removed next.
        service_.reset();
        workdir_.reset();
    }

    void checksum_recorded_at_upload_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The rows cover ordinary text, no bytes at all, and 716800 bytes. The byte 0xA7 alone is
        // not valid UTF-8, so content that passed through a text conversion would give another
        // checksum.
        QTest::newRow("text") << QByteArray("Preisliste 2025\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("larger than one piece") << QByteArray(700 * 1024, '\xA7');
    }
    void checksum_recorded_at_upload()
    {
        QFETCH(QByteArray, content);
        const FileRecord record = upload(QStringLiteral("liste.pdf"), content);
        QCOMPARE(recorded_checksum(record.id()), sha256_hex(content));
    }

    void clean_archive_reports_no_difference()
    {
        upload(QStringLiteral("a.pdf"), "erste");
        upload(QStringLiteral("b.pdf"), "zweite", QStringLiteral("preisliste_einkauf"));
        // Both documents got their checksum at upload, so the check compares two and records none.
        const ArchiveCheckResult result = ArchiveCheck(service(), sink()).run();
        QVERIFY(result.ok());
        QCOMPARE(result.checked, 2);
        QCOMPARE(result.recorded, 0);
        QCOMPARE(result.summary(), QStringLiteral("Archiv geprüft: 2 Dokumente, keine Abweichung."));
        QCOMPARE(logged_.size(), 1);
        QCOMPARE(logged_.at(0).kind, QStringLiteral("archive_check"));
        // The event concerns the whole archive, so it carries no supplier.
        QVERIFY(!logged_.at(0).supplier_id);
        QCOMPARE(logged_.at(0).note, result.summary());
    }

    void finds_changed_missing_and_unknown()
    {
        // Three records are made and one document stays intact, so the test also shows that the
        // check leaves an unchanged document out of its findings.
        const FileRecord kept = upload(QStringLiteral("bleibt.pdf"), "bleibt");
        const FileRecord changed = upload(QStringLiteral("anders.pdf"), "vorher");
        const FileRecord gone = upload(QStringLiteral("weg.pdf"), "weg", QStringLiteral("preisliste_verkauf"));
        change_document(changed, "nachher");
        remove_document(gone);
        const QString unknown = add_unknown_document();

        const ArchiveCheckResult result = ArchiveCheck(service(), sink()).run();
        QVERIFY(!result.ok());
        // Counts records, not stored files: the missing document is among the three, the unknown
        // one is not.
        QCOMPARE(result.checked, 3);
        QCOMPARE(result.changed.size(), 1);
        QCOMPARE(*result.changed.at(0).file_id, changed.id());
        QCOMPARE(result.changed.at(0).supplier_name, QStringLiteral("Beispiel GmbH"));
        QCOMPARE(result.changed.at(0).label, QStringLiteral("Label anders.pdf"));
        QCOMPARE(result.missing.size(), 1);
        QCOMPARE(*result.missing.at(0).file_id, gone.id());
        QCOMPARE(result.missing.at(0).typ, QStringLiteral("preisliste_verkauf"));
        QCOMPARE(result.unknown.size(), 1);
        // No record names this document, so there is no id and the path alone identifies it.
        QVERIFY(!result.unknown.at(0).file_id);
        QCOMPARE(result.unknown.at(0).path, unknown);
        QCOMPARE(result.summary(), QStringLiteral("Archiv geprüft: 3 Dokumente, 1 fehlen, 1 verändert, 1 unbekannt."));
        QCOMPARE(logged_.size(), 1);
        QCOMPARE(logged_.at(0).note, result.summary());
        // The finding's words in the dialog.
        QCOMPARE(ArchiveFinding::kind_text(result.missing.at(0).kind), QStringLiteral("fehlt"));
        QCOMPARE(ArchiveFinding::kind_text(result.changed.at(0).kind), QStringLiteral("verändert"));
        QCOMPARE(ArchiveFinding::kind_text(result.unknown.at(0).kind), QStringLiteral("unbekannt"));
        // A change is never taken over as the new checksum.
        QCOMPARE(recorded_checksum(changed.id()), sha256_hex("vorher"));
        // A second run must find the same change again. Had the first run stored the new checksum,
        // this one would report nothing and the damage would go unnoticed.
        QCOMPARE(ArchiveCheck(service()).run().changed.size(), 1);
        Q_UNUSED(kept);
    }

    void result_lands_in_the_change_log()
    {
        const FileRecord changed = upload(QStringLiteral("log.pdf"), "vorher");
        change_document(changed, "nachher");
        // Without a sink the result goes to the change log, which is read back below.
        const ArchiveCheckResult result = ArchiveCheck(service()).run();
        ChangeLogFilter filter;
        filter.kind = QStringLiteral("archive_check");
        const std::vector<ChangeLogEntry> entries = ChangeLog(service()).entries(filter);
        QCOMPARE(int(entries.size()), 1);
        // Once there is any difference the summary gives all three counts, zeros included; the
        // shorter wording is for a check without findings.
        QCOMPARE(entries.at(0).note.value_or(QString()),
                 QStringLiteral("Archiv geprüft: 1 Dokumente, 0 fehlen, 1 verändert, 0 unbekannt."));
        QCOMPARE(entries.at(0).note.value_or(QString()), result.summary());
        QVERIFY(!entries.at(0).supplier_id);
        // Recording a first checksum is no change of the register.
        forget_checksums();
        // With its checksum gone, the altered document is treated as one never checked, and
        // "nachher" becomes its first recorded content.
        ArchiveCheck(service()).run();
        filter.kind = QStringLiteral("update");
        QVERIFY(ChangeLog(service()).entries(filter).empty());
        // The entries written by the two checks must also leave the log passing its own
        // verification.
        QVERIFY(ChangeLog(service()).verify().ok);
    }

    void older_documents_get_their_checksum_on_first_check()
    {
        const FileRecord a = upload(QStringLiteral("alt1.pdf"), "alt eins");
        const FileRecord b = upload(QStringLiteral("alt2.pdf"), "alt zwei");
        forget_checksums();
        const ArchiveCheckResult first = ArchiveCheck(service()).run();
        // With nothing to compare against, a first check cannot find a change. It takes the
        // present content as the reference and still counts as ok.
        QVERIFY(first.ok());
        QCOMPARE(first.recorded, 2);
        QCOMPARE(recorded_checksum(a.id()), sha256_hex("alt eins"));
        QCOMPARE(recorded_checksum(b.id()), sha256_hex("alt zwei"));
        // From then on a change is found.
        change_document(a, "alt EINS");
        // "alt eins" and "alt EINS" are both 8 bytes long, so a comparison of sizes would miss
        // this change and only the checksum shows it.
        const ArchiveCheckResult second = ArchiveCheck(service()).run();
        QCOMPARE(second.recorded, 0);
        QCOMPARE(second.changed.size(), 1);
        QCOMPARE(*second.changed.at(0).file_id, a.id());
    }

    void cancel_stops_data()
    {
        QTest::addColumn<bool>("through_progress");
        // The two ways to stop are tested apart: in each row the other one keeps answering that
        // the check may go on.
        QTest::newRow("Abbrechen in the progress") << true;
        QTest::newRow("cancelled asked between documents") << false;
    }
    void cancel_stops()
    {
        QFETCH(bool, through_progress);
        for (int i = 0; i < 5; ++i)
            upload(QStringLiteral("d%1.pdf").arg(i), QByteArray(1000, char('a' + i)));
        // Each document now needs a new checksum, so the number recorded afterwards shows how far
        // the check got.
        forget_checksums();
        int reports = 0;
        int asked = 0;
        const Progress progress([&](qint64 done, qint64) {
            ++reports;
            // In the first row a report of 0 bytes passes and the first one above 0 stops the
            // check, so it ends after work has begun.
            return !through_progress || done == 0;
        });
        // In the second row the first question is answered no and the second yes, which stops the
        // check before it has gone through all five documents.
        const auto cancelled = [&] { return !through_progress && ++asked > 1; };
        ArchiveCheck check(service(), sink());
        QVERIFY_EXCEPTION_THROWN(check.run(progress, cancelled), OperationCancelled);
        // Stopped early, nothing logged.
        QVERIFY(logged_.isEmpty());
        int recorded = 0;
        for (const FileRecord& r : service().all_files(1))
            recorded += recorded_checksum(r.id()).isEmpty() ? 0 : 1;
        // Checksums recorded before the stop may remain, so the exact number is left open. All
        // five would mean that the stop had no effect.
        QVERIFY2(recorded < 5, qPrintable(QString::number(recorded)));
    }

#ifdef LR_SERVER_TESTS
    void transfer_fills_checksums()
    {
        // A local register with two documents, copied onto the empty server.
        pg().empty();
        {
            // The inner block closes the local register before the transfer opens the same folder.
            SupplierService local(DataLocation(QStringLiteral("lokal")));
            QVERIFY(local.login(QStringLiteral("admin"), default_admin_password()));
            local.upload_file(1, QStringLiteral("allgemein"), write_file(QStringLiteral("q/x.pdf"), "xx"));
            local.upload_file(1, QStringLiteral("allgemein"), write_file(QStringLiteral("q/y.pdf"), "yyy"));
        }
        transfer_to_server(DataLocation(QStringLiteral("lokal")), pg().conninfo(), QString(), Progress());
        // The LEFT JOIN keeps a document without a checksum as a row, so it fails the comparison
        // below with empty text instead of vanishing. Ordering by id gives the order of upload,
        // and the different contents would show swapped checksums.
        const QVector<Record> rows =
            pg().sql().query("SELECT f.filename, c.sha256 FROM files f LEFT JOIN file_checksums c ON c.file_id = f.id"
                             " ORDER BY f.id");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).text_or_empty(QStringLiteral("sha256")), sha256_hex("xx"));
        QCOMPARE(rows.at(1).text_or_empty(QStringLiteral("sha256")), sha256_hex("yyy"));
    }

    void group_cannot_write_checksums_data()
    {
        QTest::addColumn<QString>("recht");
        QTest::addColumn<QString>("statement");
        // %1 stays open until the test has uploaded a file and knows its id. The 64 zeros have the
        // length of a real checksum, so the value's form gives no reason for a refusal.
        const QStringList statements{
            QStringLiteral("INSERT INTO file_checksums VALUES (%1, repeat('0', 64), '2025-01-01 00:00:00')"),
            QStringLiteral("UPDATE file_checksums SET sha256 = repeat('0', 64) WHERE file_id = %1"),
            QStringLiteral("DELETE FROM file_checksums WHERE file_id = %1")};
        // Three rights times three statements make nine rows. The first word of the statement
        // completes the row name, as in "lesen: INSERT", and keeps the names distinct.
        for (const char* recht : {"lesen", "schreiben", "admin"})
            for (const QString& s : statements)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(recht), s.section(QLatin1Char(' '), 0, 0))))
                    << QString::fromLatin1(recht) << s;
    }
    void group_cannot_write_checksums()
    {
        QFETCH(QString, recht);
        QFETCH(QString, statement);
        const FileRecord record = upload(QStringLiteral("echt.pdf"), "echt");
        const QString login = pg().person(recht);
        // psql connects past the program with the person's own login, so what is tested is the
        // server's table rights and not a check in SupplierService.
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), login);
        env.insert(QStringLiteral("PGPASSWORD"), PgTestServer::person_password());
        // Takes what follows the last "=", so the database name has to be the last setting in
        // conninfo.
        env.insert(QStringLiteral("PGDATABASE"), pg().conninfo().section(QLatin1Char('='), -1));
        env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
        psql.setProcessEnvironment(env);
        // -X ignores a personal psqlrc, which could change the behaviour. With ON_ERROR_STOP a
        // refused statement gives a non-zero exit code.
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-c"), statement.arg(record.id())});
        QVERIFY(psql.waitForFinished(60000));
        const QString errors = QString::fromUtf8(psql.readAllStandardError());
        QVERIFY2(psql.exitCode() != 0, qPrintable(errors));
        // The exit code alone would also be non-zero after a failed connection, so the message has
        // to name the refused table.
        QVERIFY2(errors.contains(QStringLiteral("permission denied for table file_checksums")), qPrintable(errors));
        // Read through the test's own connection, this shows that the refused statement left the
        // row as it was.
        QCOMPARE(recorded_checksum(record.id()), sha256_hex("echt"));
    }
#endif
};

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestArchiveCheck)
#include "test_archive_check.moc"

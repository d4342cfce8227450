// The auditor package: which documents, their names and checksums, the
// description of the settings in force, and failures that leave nothing behind.
#include "common/AppError.h"
#include "services/AuditorPackage.h"
#include "services/ChangeLogText.h"
#include "services/SupplierService.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QtTest>

#include <zip.h>

#include <memory>

namespace {

// The macro has to expand to a string literal, because QStringLiteral builds its data at compile
// time.
const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);

// Every entry of the archive by name; empty when it does not open.
QMap<QString, QByteArray> zip_contents(const QString& zip_path)
{
    // QMap keeps its keys sorted, so the order of entries inside the archive is lost and keys()
    // can be compared with a sorted list. Two entries of the same name would collapse into one.
    QMap<QString, QByteArray> contents;
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY, &code);
    if (!za)
        return contents;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        QByteArray data(int(st.size), '\0');
        zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
        // An entry that cannot be opened stays in the map as zero bytes of its stated size, so its
        // name is still found while a comparison of its contents fails.
        if (zf) {
            zip_fread(zf, data.data(), st.size);
            zip_fclose(zf);
        }
        contents.insert(QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0)), data);
    }
    // Discarding frees the handle without writing anything back, which is all a read-only look
    // needs.
    zip_discard(za);
    return contents;
}

// The rows of a CSV the program wrote: no quoted separators in these fixtures.
QVector<QStringList> csv_rows(QByteArray csv)
{
    // The byte order mark is three bytes in UTF-8 and is cut before decoding, so that the first
    // header cell compares as plain text. Input without it passes through unchanged.
    if (csv.startsWith("\xEF\xBB\xBF"))
        csv.remove(0, 3);
    QVector<QStringList> rows;
    // Skipping empty parts drops the piece after the final line break, so the number of rows is
    // the header plus the data rows. Empty cells within a line are kept, which keeps the column
    // positions fixed.
    for (const QString& line : QString::fromUtf8(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char(';'));
    return rows;
}

// A fresh register with two suppliers, logged in as admin. Each test that needs one builds its
// own, so documents and settings do not carry over between tests or data rows.
struct Register {
    // Members are built in this order and destroyed in reverse: the working folder exists before
    // the service is constructed and outlives it.
    std::unique_ptr<TempWorkdir> dir = workdir_with_cache();
    SupplierService service;
    qint64 mueller = 0;
    qint64 beta = 0;

    Register()
    {
        service.login(QStringLiteral("admin"), kAdminPassword);
        mueller = service.create_supplier(QStringLiteral("Müller & Söhne GmbH"), QStringLiteral("K-100"));
        // No supplier number here, so the package folder has to start with the record id instead.
        // The slash, colon and quotes are characters that must be replaced in a folder name.
        beta = service.create_supplier(QStringLiteral("Beta/Gamma: \"Neu\""));
    }

    // Writes the content to a source file and uploads that. A null gueltig_ab means the document
    // has no validity date; the upload date is the moment of the run.
    FileRecord upload(qint64 supplier, const QString& name, const QByteArray& content, const OptText& gueltig_ab,
                      const QString& typ = QStringLiteral("preisliste_einkauf"))
    {
        // The content size in the path separates sources of the same name only when their lengths
        // differ. "first day" and "last day!" both have 9 bytes and share
        // sources/9/Preisliste.pdf, so finding both texts in the package later also shows that the
        // register does not depend on the source file after the upload.
        const QString source = write_file(QStringLiteral("sources/%1/%2").arg(content.size()).arg(name), content);
        return service.upload_file(supplier, typ, source, gueltig_ab, QStringLiteral("admin"), name);
    }

    // Paths are made absolute from the current directory, so this must be called while the working
    // folder is current. server_uri is left unset, which selects the description of a local
    // register.
    AuditorPackage::Request request(const QDate& from, const QDate& to,
                                    const QString& target = QStringLiteral("paket.zip"))
    {
        AuditorPackage::Request r;
        r.from = from;
        r.to = to;
        r.target = QDir::current().filePath(target);
        r.data_folder = QDir::current().filePath(QStringLiteral("data"));
        // A fixed time, so that the description can be compared word for word: it appears there as
        // 04.03.2025 09:05.
        r.made_at = QDateTime(QDate(2025, 3, 4), QTime(9, 5));
        return r;
    }
};

} // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name without that ending. initTestCase runs once before all of them.
class TestAuditorPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local times in the index and description read as UTC here.
        qputenv("TZ", "UTC");
        // Changing the environment variable alone is not enough: tzset makes the C library read TZ
        // again.
        tzset();
    }

    // A document belongs to the period when either its validity date or its upload date falls on a
    // day from the first to the last, both included. The rows that expect false therefore need
    // both dates outside or absent.
    void period_includes_both_boundary_days_data()
    {
        QTest::addColumn<QString>("gueltig_ab");
        QTest::addColumn<QString>("hochgeladen_am");
        QTest::addColumn<bool>("inside");
        QTest::newRow("day before") << "2023-12-31"
                                    << "2023-12-31 23:59:59" << false;
        QTest::newRow("first day") << "2024-01-01"
                                   << "2022-05-01 10:00:00" << true;
        QTest::newRow("last day") << "2024-12-31"
                                  << "2022-05-01 10:00:00" << true;
        QTest::newRow("day after") << "2025-01-01"
                                   << "2025-01-01 00:00:00" << false;
        QTest::newRow("valid before, uploaded inside") << "2020-01-01"
                                                       << "2024-06-30 08:00:00" << true;
        // The upload time must be reduced to its day before comparing. Measured against midnight
        // at the start of 2024-12-31, 23:59:59 on that day would already be too late.
        QTest::newRow("no validity, uploaded on last day") << ""
                                                           << "2024-12-31 23:59:59" << true;
        QTest::newRow("no validity, uploaded after") << ""
                                                     << "2025-01-01 00:00:00" << false;
        QTest::newRow("no date at all") << ""
                                        << "" << false;
    }

    void period_includes_both_boundary_days()
    {
        QFETCH(QString, gueltig_ab);
        QFETCH(QString, hochgeladen_am);
        QFETCH(bool, inside);
        // The record is put together by hand from column names and values, so no database is
        // needed. Empty test text becomes a null QVariant, standing for a column without a value.
        const FileRecord file(
            {QStringLiteral("gueltig_ab"), QStringLiteral("hochgeladen_am")},
            {gueltig_ab.isEmpty() ? QVariant() : gueltig_ab, hochgeladen_am.isEmpty() ? QVariant() : hochgeladen_am});
        QCOMPARE(AuditorPackage::in_period(file, QDate(2024, 1, 1), QDate(2024, 12, 31)), inside);
    }

    void names_inside_the_package_are_safe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "Preisliste 2024.pdf"
                               << "Preisliste 2024.pdf";
        QTest::newRow("umlauts kept") << "Müller & Söhne.pdf"
                                      << "Müller & Söhne.pdf";
        // The leading dots go and each slash becomes an underscore: "../../etc/passwd" ends as
        // "_.._etc_passwd". The inner dots may stay, since without a separator they no longer
        // point to a parent folder.
        QTest::newRow("separators") << "../../etc/passwd"
                                    << "_.._etc_passwd";
        // Each reserved character gets its own underscore and runs are not merged, so the colon
        // and the backslash after C give two.
        QTest::newRow("backslash and colon") << "C:\\temp\\a.txt"
                                             << "C__temp_a.txt";
        QTest::newRow("reserved characters") << "a*b?c\"d<e>f|g"
                                             << "a_b_c_d_e_f_g";
        QTest::newRow("control character") << QString("a\nb\tc") << "a_b_c";
        QTest::newRow("leading dots") << "..versteckt"
                                      << "versteckt";
        // Dots and spaces are trimmed as one mixed set. Removing the spaces once and then the dots
        // once would stop at "name. ".
        QTest::newRow("trailing dots and spaces") << "name. . "
                                                  << "name";
        QTest::newRow("nothing left") << "..."
                                      << "dokument";
        QTest::newRow("empty") << ""
                               << "dokument";
        // The whole name is limited to 120 characters and the stem pays for it: 200 + 4 characters
        // become 116 + 4, so the file still opens by its type.
        QTest::newRow("too long keeps its extension")
            << QString(200, QLatin1Char('x')) + ".pdf" << QString(116, QLatin1Char('x')) + ".pdf";
    }

    void names_inside_the_package_are_safe()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(AuditorPackage::safe_name(name), safe);
    }

    // Five documents are uploaded and three have a validity date in 2024. The other two stay out
    // only because their upload date, the day of the run, is not in 2024 either.
    void package_holds_the_documents_of_the_period_with_matching_checksums()
    {
        Register r;
        r.upload(r.mueller, QStringLiteral("vorher.pdf"), "A", QStringLiteral("2023-12-31"));
        const QString first_day =
            r.upload(r.mueller, QStringLiteral("Preisliste.pdf"), "first day", QStringLiteral("2024-01-01"))
                .text_or_empty(QStringLiteral("filename"));
        // The same stored name again, of another type: unique inside the folder.
        const QString last_day = r.upload(r.mueller, QStringLiteral("Preisliste.pdf"), "last day!",
                                          QStringLiteral("2024-12-31"), QStringLiteral("allgemein"))
                                     .text_or_empty(QStringLiteral("filename"));
        // Precondition for the " (2)" entry below: both documents really have the same stored
        // name, so they collide in the supplier's folder.
        QCOMPARE(last_day, first_day);
        r.upload(r.mueller, QStringLiteral("nachher.pdf"), "B", QStringLiteral("2025-01-01"));
        const QString beta_name = r.upload(r.beta, QStringLiteral("a:b.txt"), "beta text", QStringLiteral("2024-06-15"))
                                      .text_or_empty(QStringLiteral("filename"));
        // The stored name still contains the colon, so replacing it is left to the package.
        QVERIFY(beta_name.endsWith(QLatin1String("a:b.txt")));

        const AuditorPackage::Request request = r.request(QDate(2024, 1, 1), QDate(2024, 12, 31));
        const AuditorPackage::Result result = AuditorPackage::write(r.service, request);
        QCOMPARE(result.documents, 3);

        const QMap<QString, QByteArray> contents = zip_contents(request.target);
        const QString mueller_folder = QStringLiteral("dokumente/K-100_Müller & Söhne GmbH/");
        // The id takes the place of the missing supplier number, and Beta/Gamma: "Neu" turns into
        // Beta_Gamma_ _Neu_, with the space kept.
        const QString beta_entry = QStringLiteral("dokumente/%1_Beta_Gamma_ _Neu_/").arg(r.beta) +
                                   QString(beta_name).replace(QLatin1Char(':'), QLatin1Char('_'));
        const QString first_entry = mueller_folder + first_day;
        // The document that comes second gets the counter before its extension, so the file type
        // survives.
        const QString last_entry =
            mueller_folder + QString(first_day).replace(QStringLiteral(".pdf"), QStringLiteral(" (2).pdf"));
        QStringList expected{QStringLiteral("Beschreibung.txt"),
                             QStringLiteral("aenderungsprotokoll.csv"),
                             beta_entry,
                             first_entry,
                             last_entry,
                             QStringLiteral("index.csv")};
        // Sorted in the same way as the map's keys. The position of the beta entry relative to the
        // others depends on its id and should not be written down by hand.
        expected.sort();
        QCOMPARE(contents.keys(), expected);
        QCOMPARE(contents.value(first_entry), QByteArray("first day"));
        QCOMPARE(contents.value(last_entry), QByteArray("last day!"));
        QCOMPARE(contents.value(beta_entry), QByteArray("beta text"));

        const QVector<QStringList> index = csv_rows(contents.value(QStringLiteral("index.csv")));
        QCOMPARE(index.size(), 4);
        QCOMPARE(index.first(), (QStringList{"Lieferant", "Lieferantennummer", "Typ", "Bezeichnung", "Gültig ab",
                                             "Hochgeladen am", "Dateiname im Paket", "SHA-256", "Gültig bis"}));
        // Starts after the header. Column 6 is the entry's path in the archive and column 7 its
        // SHA-256 in lower-case hex, recomputed here from the bytes actually packed and not from
        // the stored file.
        for (int row = 1; row < index.size(); ++row) {
            const QStringList& cells = index.at(row);
            QVERIFY2(contents.contains(cells.at(6)), qPrintable(cells.at(6)));
            QCOMPARE(cells.at(7),
                     QString::fromLatin1(
                         QCryptographicHash::hash(contents.value(cells.at(6)), QCryptographicHash::Sha256).toHex()));
        }
        // Without this flag the loop would pass silently if no row named the entry.
        bool found = false;
        for (const QStringList& cells : index)
            if (cells.at(6) == first_entry) {
                found = true;
                QCOMPARE(cells.mid(0, 5), (QStringList{"Müller & Söhne GmbH", "K-100", "Einkaufspreisliste",
                                                       "Preisliste.pdf", "01.01.2024"}));
                // The upload time is the time of the run, so only its form can be checked.
                QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"))
                            .match(cells.at(5))
                            .hasMatch());
            }
        QVERIFY(found);

        const QVector<QStringList> log = csv_rows(contents.value(QStringLiteral("aenderungsprotokoll.csv")));
        QCOMPARE(log.first(),
                 (QStringList{"id", "changed_at", "changed_by", "kind", "Art", "table_name", "record_id", "supplier_id",
                              "Lieferant", "field", "old_value", "new_value", "note", "prev_hash", "hash"}));
    }

    // The validity date lies in 2001, so only the upload date can bring the document into the
    // period.
    void period_of_today_takes_what_was_uploaded_today()
    {
        Register r;
        const QString name = r.upload(r.mueller, QStringLiteral("alt.pdf"), "alt", QStringLiteral("2001-02-03"))
                                 .text_or_empty(QStringLiteral("filename"));
        // initTestCase set the local zone to UTC, so this is also the local date.
        const QDate today = QDateTime::currentDateTimeUtc().date();
        const AuditorPackage::Request request = r.request(today, today);
        QCOMPARE(AuditorPackage::write(r.service, request).documents, 1);
        QVERIFY(zip_contents(request.target).contains(QStringLiteral("dokumente/K-100_Müller & Söhne GmbH/") + name));
    }

    void description_names_the_settings_in_force_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("retention");
        // The two texts share their list of periods but not their claim: switched off, the same
        // years must be described as set but not in force. A period of one year takes the singular
        // "Jahr".
        QTest::newRow("retention on")
            << true
            << "Aufbewahrungsfristen sind eingeschaltet: Allgemein 6 Jahre, Einkaufspreisliste 10 Jahre, "
               "Verkaufspreisliste 1 Jahr. Ein Dokument wird bis zum 31.12. des Jahres aufbewahrt, in dem die "
               "Frist nach seinem Gültigkeitsdatum (ohne Gültigkeitsdatum: nach dem Hochladedatum) endet; vorher "
               "verweigert das Programm das Löschen.";
        QTest::newRow("retention off")
            << false
            << "Aufbewahrungsfristen sind ausgeschaltet: das Programm verhindert das Löschen von Dokumenten nicht "
               "wegen einer Frist. Eingestellt, aber nicht in Kraft: Allgemein 6 Jahre, Einkaufspreisliste 10 "
               "Jahre, Verkaufspreisliste 1 Jahr.";
    }

    void description_names_the_settings_in_force()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, retention);
        Register r;
        RetentionPolicy policy;
        policy.enabled = enabled;
        // Only two types are given a period. The expected "Allgemein 6 Jahre" therefore has to
        // come from the value used for a type without an entry.
        policy.years = {{QStringLiteral("preisliste_einkauf"), 10}, {QStringLiteral("preisliste_verkauf"), 1}};
        r.service.set_retention_policy(policy);

        const AuditorPackage::Request request = r.request(QDate(2024, 1, 1), QDate(2024, 12, 31));
        AuditorPackage::write(r.service, request);
        const QByteArray bytes = zip_contents(request.target).value(QStringLiteral("Beschreibung.txt"));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        // Only the title and the creation line are tied to a position. The other lines are
        // searched for, so their order may change without breaking this test.
        QCOMPARE(lines.at(0), QStringLiteral("Prüferpaket des Lieferantenregisters"));
        QCOMPARE(lines.at(1),
                 QStringLiteral("Erstellt am 04.03.2025 09:05 (Ortszeit) für den Zeitraum 01.01.2024 bis 31.12.2024."));
        QVERIFY2(lines.contains(retention), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("Das Register liegt lokal im Datenordner „%1“: Stammdaten, Kontakte und "
                                              "das Änderungsprotokoll in der Datenbank app.db, die Dokumente als "
                                              "Dateien im Archivordner darunter.")
                                   .arg(request.data_folder)));
        // Only the beginning is compared, because what follows the opening bracket depends on the
        // state of the log.
        bool log_checked = false;
        for (const QString& line : lines)
            log_checked |= line.startsWith(
                QStringLiteral("Prüfung beim Erstellen dieses Pakets: Das Änderungsprotokoll ist vollständig ("));
        QVERIFY(log_checked);
        QVERIFY(lines.contains(QStringLiteral("Eine Archivprüfung ist im Änderungsprotokoll nicht verzeichnet.")));
    }

    // description() works from the request and the facts alone, without a register. That allows a
    // damaged change log and a past archive check to be described without producing either.
    void description_of_a_server_names_host_and_database()
    {
        AuditorPackage::Request request;
        request.from = QDate(2024, 1, 1);
        request.to = QDate(2024, 1, 31);
        // The expected sentence takes only host and database from this address; the user name and
        // the sslmode option do not appear in it.
        request.server_uri = QStringLiteral("postgresql://lieferanten_schreiben@srv-buero/lieferanten?sslmode=prefer");
        AuditorPackage::Facts facts;
        facts.log_check.ok = false;
        facts.log_check.message =
            QStringLiteral("Das Änderungsprotokoll ist verändert: Eintrag Nr. 7 passt nicht zur Kette.");
        ChangeLogEntry check;
        // Must come out as 01.02.2024 13:45, without seconds, which relies on the zone set in
        // initTestCase. The day lies after the requested period, yet the check is still reported.
        check.changed_at = QStringLiteral("2024-02-01 13:45:00");
        check.kind = QStringLiteral("archive_check");
        check.note = QStringLiteral("Archiv geprüft: 12 Dokumente, keine Abweichung.");
        facts.last_archive_check = check;
        const QStringList lines = AuditorPackage::description(request, facts).split(QStringLiteral("\r\n"));
        QVERIFY(lines.contains(QStringLiteral(
            "Das Register liegt auf dem PostgreSQL-Server „srv-buero“ (Datenbank „lieferanten“). Stammdaten, Kontakte "
            "und das Änderungsprotokoll stehen in Tabellen, die Dokumente als Large Objects in der Datenbank.")));
        QVERIFY(lines.contains(QStringLiteral("Prüfung beim Erstellen dieses Pakets: Das Änderungsprotokoll ist "
                                              "verändert: Eintrag Nr. 7 passt nicht zur Kette.")));
        QVERIFY(lines.contains(QStringLiteral(
            "Letzte Archivprüfung: 01.02.2024 13:45 (Archiv geprüft: 12 Dokumente, keine Abweichung.).")));
    }

    void failing_write_says_so_and_leaves_no_file_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("lose_document");
        QTest::addColumn<QString>("message_start");
        // The parent of the target is an ordinary file, so the archive cannot be created there.
        QTest::newRow("folder is a file") << "blocker/paket.zip" << false << "";
        QTest::newRow("document lost") << "paket.zip" << true << "Dokument nicht lesbar: ";
    }

    void failing_write_says_so_and_leaves_no_file()
    {
        QFETCH(QString, target);
        QFETCH(bool, lose_document);
        QFETCH(QString, message_start);
        Register r;
        write_file(QStringLiteral("blocker"), "a file, not a folder");
        const FileRecord file =
            r.upload(r.mueller, QStringLiteral("Preisliste.pdf"), "inhalt", QStringLiteral("2024-03-01"));
        // Deletes the stored file behind the service's back. The record remains, so the document
        // is still selected for the package and the failure comes when its content is read.
        if (lose_document)
            QVERIFY(QFile::remove(file.text_or_empty(QStringLiteral("path"))));
        const AuditorPackage::Request request = r.request(QDate(2024, 1, 1), QDate(2024, 12, 31), target);
        // Stays empty when nothing is thrown, so the check after the catch also fails for a write
        // that wrongly succeeds. An exception of another kind is not caught here.
        QString message;
        try {
            AuditorPackage::write(r.service, request);
        } catch (const AppError& e) {
            message = e.message();
        }
        QVERIFY(!message.isEmpty());
        QVERIFY2(message.startsWith(message_start), qPrintable(message));
        // When the target itself is the problem, the message has to give its full path so the user
        // knows which location failed.
        if (!lose_document)
            QVERIFY2(message.contains(request.target), qPrintable(message));
        QVERIFY(!QFileInfo::exists(request.target));
        // Nothing libzip wrote beside it stays either.
        QCOMPARE(QDir().entryList({QStringLiteral("paket.zip*")}, QDir::Files), QStringList());
    }

    void cancelled_write_leaves_no_file()
    {
        Register r;
        // 3 << 20 bytes are 3 MiB, large enough for progress to pass the 1 MiB limit below before
        // the work is finished.
        r.upload(r.mueller, QStringLiteral("Preisliste.pdf"), QByteArray(3 << 20, 'x'), QStringLiteral("2024-03-01"));
        const AuditorPackage::Request request = r.request(QDate(2024, 1, 1), QDate(2024, 12, 31));
        // Returning false asks for cancellation. Progress is accepted below 1,048,576 and refused
        // from there on, so the write is stopped after it has begun and has something to clean up.
        const Progress stop_early([](qint64 done, qint64) { return done < (1 << 20); });
        QVERIFY_EXCEPTION_THROWN(AuditorPackage::write(r.service, request, stop_early), OperationCancelled);
        QVERIFY(!QFileInfo::exists(request.target));
    }
};

// Provides a main() with a QCoreApplication only, so the tests run without a display. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAuditorPackage)
#include "test_auditor_package.moc"

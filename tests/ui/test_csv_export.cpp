/*
 * Checks the CSV export in three layers: the text of a single cell, the names of the two files,
 * and the bytes the window writes to disk. The cell and path tests call Csv and SupplierExport
 * directly and need no window. The others queue a file choice in Prompt, start the export and then
 * look at the recorded boxes and the files in the test's folder. The choice must be queued first,
 * because an export without one counts as cancelled.
 */
#include "WindowSupport.h"

#include "common/Csv.h"
#include "services/SupplierExport.h"

#include <QtTest>

namespace {

// The creation time is part of the export, so it has to be fixed for a byte comparison. The
// expected text below repeats this value and must change with it.
const QString stamp = QStringLiteral("2025-01-02 03:04:05");

// A supplier whose every field needs the quoting or the formula guard, with one contact.
void add_tricky_supplier(MainWindow& w)
{
    login_admin(w);
    // The arguments put the notes before the website, while the export writes Website before
    // Notizen; keep this in mind when comparing with the expected line.
    const qint64 id = w.service->create_supplier(
        QStringLiteral("=SUMME(A1)"), QStringLiteral("-5"), QStringLiteral("Weg 1;\nHof"), QStringLiteral("\tTab"),
        QStringLiteral("\rCR"), QStringLiteral("+49 1"), QStringLiteral("Sagt \"Hallo\""), QStringLiteral("@home"),
        QStringLiteral("30 Tage"), QStringLiteral("ab Lager 'Nord'"));
    // The missing role must give an empty cell, and the line break inside the note must survive
    // within quotes.
    w.service->add_contact(id, QStringLiteral("Anna"), QStringLiteral("+49 40 1"), QStringLiteral("a@x.de"),
                           std::nullopt, QStringLiteral("Zeile1\r\nZeile2"));
    // The path is relative, so the working directory must be the test's own folder. Without the
    // create flag, opening throws if the database does not exist.
    SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
    // There is no WHERE clause on purpose of the expected bytes: the supplier present from the
    // start needs the fixed time as well.
    SQLite::Statement st(db, "UPDATE suppliers SET created_at = ?");
    st.bind(1, stamp.toStdString());
    st.exec();
}

} // namespace

class TestCsvExport : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void field_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("written");

        QTest::newRow("plain") << QStringLiteral("Beispiel GmbH") << QStringLiteral("Beispiel GmbH");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("semicolon") << QStringLiteral("a;b") << QStringLiteral("\"a;b\"");
        QTest::newRow("quotes doubled") << QStringLiteral("2\" Rohr") << QStringLiteral("\"2\"\" Rohr\"");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
        QTest::newRow("carriage return inside") << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
        // The separator is the semicolon, so a comma needs no quotes.
        QTest::newRow("comma stays bare") << QStringLiteral("a,b") << QStringLiteral("a,b");
        // A spreadsheet would run a cell starting with this sign as a formula; the apostrophe in
        // front makes it text. Plus, minus and at signs are treated the same way.
        QTest::newRow("equals") << QStringLiteral("=1+2") << QStringLiteral("'=1+2");
        QTest::newRow("plus") << QStringLiteral("+49") << QStringLiteral("'+49");
        QTest::newRow("minus") << QStringLiteral("-5") << QStringLiteral("'-5");
        QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QStringLiteral("'@SUM(A1)");
        // A leading tab gets the apostrophe but no quotes, as a tab does not break the cell apart.
        QTest::newRow("leading tab") << QStringLiteral("\t=1") << QStringLiteral("'\t=1");
        // Guard first, then quotes: the cell becomes '\r=1, and its carriage return then calls for
        // quotes around everything, apostrophe included.
        QTest::newRow("leading carriage return") << QStringLiteral("\r=1") << QStringLiteral("\"'\r=1\"");
        QTest::newRow("guard and quotes") << QStringLiteral("=\"x\";y") << QStringLiteral("\"'=\"\"x\"\";y\"");
        // Only the first character decides about the guard, so signs further in, or after a blank,
        // leave the cell alone.
        QTest::newRow("formula sign later") << QStringLiteral("a=b-c") << QStringLiteral("a=b-c");
        QTest::newRow("leading blank before sign") << QStringLiteral(" =1") << QStringLiteral(" =1");
    }
    void field()
    {
        QFETCH(QString, cell);
        QFETCH(QString, written);
        QCOMPARE(Csv::field(cell), written);
    }

    void export_writes_both_files_byte_for_byte()
    {
        TestWindow s;
        add_tricky_supplier(s.w);
        // Drops whatever was recorded during login and setup, so the list below holds the export's
        // boxes alone.
        Prompt::shown().clear();
        Prompt::queue_files({s.dir.file(QStringLiteral("Liste.csv"))});
        s.w.export_csv_action->trigger();

        QCOMPARE(shown_boxes(),
                 (QStringList{QStringLiteral("files|Lieferantenliste exportieren|"),
                              QStringLiteral("information|Erfolg|Lieferantenliste exportiert: Liste.csv und "
                                             "Liste-Kontakte.csv.")}));
        QCOMPARE(Prompt::file_filters().last(), QStringLiteral("CSV (*.csv)"));
        // The file opens with the UTF-8 byte order mark, by which spreadsheets recognise the
        // encoding. Lines end in CR LF, while the line feed inside the quoted address stays as
        // typed. Supplier 2 stands before supplier 1, so the lines do not follow ascending ids.
        const QByteArray suppliers =
            "\xEF\xBB\xBF"
            "ID;Name;Kundennummer;Adresse;Stadt;Land;Steuernummer;Website;Notizen;Zahlungskonditionen;Lieferung;"
            "Angelegt am\r\n"
            "2;'=SUMME(A1);'-5;\"Weg 1;\nHof\";'\tTab;\"'\rCR\";'+49 1;'@home;\"Sagt \"\"Hallo\"\"\";30 Tage;"
            "ab Lager 'Nord';2025-01-02 03:04:05\r\n"
            "1;Beispiel GmbH;L-001;Hauptstrasse 1;Berlin;DE;;https://www.beispiel.de;Demo-Lieferant zum Testen.;;;"
            "2025-01-02 03:04:05\r\n";
        QCOMPARE(read_file(s.dir.file(QStringLiteral("Liste.csv"))), suppliers);
        // Contacts refer to their supplier by name and customer number, not by id, and these
        // repeated cells get the same guard.
        const QByteArray contacts =
            "\xEF\xBB\xBF"
            "Lieferant;Kundennummer;Name;Telefon;E-Mail;Rolle;Notizen\r\n"
            "'=SUMME(A1);'-5;Anna;'+49 40 1;a@x.de;;\"Zeile1\r\nZeile2\"\r\n"
            "Beispiel GmbH;L-001;Erika Musterfrau;'+49 30 654321;erika.musterfrau@beispiel.de;Einkauf;\r\n"
            "Beispiel GmbH;L-001;Max Mustermann;'+49 30 123456;max.mustermann@beispiel.de;Vertrieb;\r\n";
        QCOMPARE(read_file(s.dir.file(QStringLiteral("Liste-Kontakte.csv"))), contacts);
    }

    void umlauts_are_utf8()
    {
        TestWindow s;
        login_admin(s.w);
        s.w.service->create_supplier(QStringLiteral("Müller & Söhne"));
        Prompt::queue_files({s.dir.file(QStringLiteral("u.csv"))});
        s.w.export_suppliers_csv();
        // The line feed in front ties the match to the start of a line, so the 1 is the whole id
        // and not the end of a longer number.
        QVERIFY(read_file(s.dir.file(QStringLiteral("u.csv"))).contains(QStringLiteral("\n1;Beispiel GmbH").toUtf8()));
        QVERIFY(read_file(s.dir.file(QStringLiteral("u.csv"))).contains(QStringLiteral(";Müller & Söhne;").toUtf8()));
    }

    void paths_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("suppliers");
        QTest::addColumn<QString>("contacts");

        QTest::newRow("csv") << QStringLiteral("/t/Liste.csv") << QStringLiteral("/t/Liste.csv")
                             << QStringLiteral("/t/Liste-Kontakte.csv");
        QTest::newRow("no ending") << QStringLiteral("/t/Liste") << QStringLiteral("/t/Liste.csv")
                                   << QStringLiteral("/t/Liste-Kontakte.csv");
        // The ending is recognised in either case, and the contacts file takes over the same
        // spelling.
        QTest::newRow("capital ending kept") << QStringLiteral("/t/Liste.CSV") << QStringLiteral("/t/Liste.CSV")
                                             << QStringLiteral("/t/Liste-Kontakte.CSV");
        // An unknown ending is kept as part of the name and ".csv" is added. The dot in the folder
        // "/t.d" must not be mistaken for the start of an ending.
        QTest::newRow("other ending") << QStringLiteral("/t.d/Liste.txt") << QStringLiteral("/t.d/Liste.txt.csv")
                                      << QStringLiteral("/t.d/Liste.txt-Kontakte.csv");
    }
    void paths()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, suppliers);
        QFETCH(QString, contacts);
        const SupplierExport::Paths paths = SupplierExport::paths_for(chosen);
        QCOMPARE(paths.suppliers, suppliers);
        QCOMPARE(paths.contacts, contacts);
    }

    void cancel_writes_nothing()
    {
        TestWindow s;
        s.w.export_suppliers_csv();
        // No file was queued, so the choice comes back empty and neither a success nor an error
        // box may follow.
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("files|Lieferantenliste exportieren|")});
        // QDir::Files leaves out subfolders, so only files directly in the test's folder would
        // count.
        QCOMPARE(QDir(s.dir.path()).entryList(QDir::Files), QStringList());
    }

    void failure_leaves_the_old_files_whole()
    {
        TestWindow s;
        const QString old_list = write_file(s.dir.file(QStringLiteral("Liste.csv")), "alt");
        // A folder where the contacts file would go: it cannot be written.
        QVERIFY(QDir().mkpath(s.dir.file(QStringLiteral("Liste-Kontakte.csv"))));
        Prompt::queue_files({old_list});
        s.w.export_suppliers_csv();
        const QList<Prompt::Shown> boxes = Prompt::shown();
        // The size is checked first, because at(1) must not be called on a shorter list.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).kind, QStringLiteral("critical"));
        QCOMPARE(boxes.at(1).title, QStringLiteral("Fehler"));
        // Only the start is compared, up to the path; the reason after it may differ by platform.
        QVERIFY2(boxes.at(1).text.startsWith(QStringLiteral("Export fehlgeschlagen: ") +
                                             s.dir.file(QStringLiteral("Liste-Kontakte.csv"))),
                 qPrintable(boxes.at(1).text));
        // The supplier list could be written, yet it must stay "alt": neither file may be replaced
        // if the other fails.
        QCOMPARE(read_file(old_list), QByteArray("alt"));
        // The blocking folder is not listed, so a single name here also proves that no temporary
        // file was left behind.
        QCOMPARE(QDir(s.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Liste.csv")});

        Prompt::shown().clear();
        // The second way to fail: the parent folder "fehlt" does not exist, so not even the first
        // file can be created.
        Prompt::queue_files({s.dir.file(QStringLiteral("fehlt/Liste.csv"))});
        s.w.export_suppliers_csv();
        QCOMPARE(Prompt::shown().size(), 2);
        QVERIFY(Prompt::shown().at(1).text.startsWith(QStringLiteral("Export fehlgeschlagen: ")));
    }
};

QTEST_MAIN(TestCsvExport)
#include "test_csv_export.moc"

// How change-log entries read: kinds, areas, fields and times in German.
#include "services/ChangeLogText.h"

#include <QtTest>

#include <ctime>

// Checks the ChangeLogText functions that turn stored change-log entries into display text. Two of
// the tests are table-driven: a _data slot lists inputs with the expected text, and the slot of
// the same name without the suffix runs once for each row. The first pair covers whole rows, the
// second the conversion of stored UTC times, and a last test covers how a supplier id becomes a
// name. The expected times hold for the zone that initTestCase sets before any test runs.
class TestChangeLogText : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the first test, so every expected time below can count
    // on Berlin time: UTC+1 in winter, UTC+2 in summer.
    void initTestCase()
    {
        // A zone with a change of daylight saving time.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library take up the changed TZ; setting the variable alone does not
        // guarantee that its time functions notice.
        tzset();
    }

    // The first six columns fill the entry. The last holds the five expected cells from the kind
    // onwards, joined with '#': kind, area, field, old value, new value. Empty cells must keep
    // their '#', or the later ones shift to the left. An empty string in an optional column stands
    // for no value.
    void row_reads_in_german_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("old_value");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("row");
        // Splits into "Angelegt", "Lieferant", "", "" and "Alpha GmbH": a new supplier has no
        // field and no old value, and its name stands in the last cell.
        QTest::newRow("supplier created") << "insert"
                                          << "suppliers"
                                          << ""
                                          << ""
                                          << "Alpha GmbH"
                                          << ""
                                          << "Angelegt#Lieferant###Alpha GmbH";
        QTest::newRow("notes") << "update"
                               << "suppliers"
                               << "notizen"
                               << "alt"
                               << "neu"
                               << ""
                               << "Geändert#Lieferant#Notizen#alt#neu";
        QTest::newRow("payment terms") << "update"
                                       << "suppliers"
                                       << "zahlungskonditionen"
                                       << ""
                                       << "30 Tage"
                                       << ""
                                       << "Geändert#Lieferant#Zahlungskonditionen##30 Tage";
        QTest::newRow("delivery") << "update"
                                  << "suppliers"
                                  << "lieferung"
                                  << "ab Werk"
                                  << "frei Haus"
                                  << ""
                                  << "Geändert#Lieferant#Lieferung#ab Werk#frei Haus";
        // The column "nummer" is shown under a label of its own, "Kundennummer", not just with a
        // capital letter.
        QTest::newRow("supplier number") << "update"
                                         << "suppliers"
                                         << "nummer"
                                         << "K-1"
                                         << "K-2"
                                         << ""
                                         << "Geändert#Lieferant#Kundennummer#K-1#K-2";
        QTest::newRow("website") << "update"
                                 << "suppliers"
                                 << "website"
                                 << ""
                                 << "alpha.de"
                                 << ""
                                 << "Geändert#Lieferant#Webseite##alpha.de";
        QTest::newRow("contact mail") << "update"
                                      << "contacts"
                                      << "email"
                                      << "a@x.de"
                                      << "b@x.de"
                                      << ""
                                      << "Geändert#Kontakt#E-Mail#a@x.de#b@x.de";
        // The same column "notizen" reads "Notizen" for a supplier but "Notiz" for a contact, so a
        // field's label depends on the table as well as on the column.
        QTest::newRow("contact note") << "update"
                                      << "contacts"
                                      << "notizen"
                                      << ""
                                      << "ruft zurück"
                                      << ""
                                      << "Geändert#Kontakt#Notiz##ruft zurück";
        // A deletion carries its text in the old value. The '|' signs belong to that one cell,
        // which is why the cells are joined with '#'; the closing '#' stands for the empty new
        // value.
        QTest::newRow("document deleted") << "delete"
                                          << "files"
                                          << ""
                                          << "allgemein | Vertrag | v.pdf | 2024-01-01"
                                          << ""
                                          << ""
                                          << "Gelöscht#Dokument##allgemein | Vertrag | v.pdf | 2024-01-01#";
        QTest::newRow("document validity") << "update"
                                           << "files"
                                           << "gueltig_ab"
                                           << "2024-01-01"
                                           << "2024-02-01"
                                           << ""
                                           << "Geändert#Dokument#Gültig ab#2024-01-01#2024-02-01";
        QTest::newRow("password") << "update"
                                  << "users"
                                  << "password_hash"
                                  << ""
                                  << "geändert"
                                  << ""
                                  << "Geändert#Konto#Passwort##geändert";
        // Old and new value are both filled here, so the note "Recht geändert" appears in none of
        // the expected cells. The field "recht" is shown just as it is stored.
        QTest::newRow("right of a person keeps the login") << "right"
                                                           << "roles"
                                                           << "recht"
                                                           << "lesen"
                                                           << "schreiben"
                                                           << "Recht geändert"
                                                           << "Rechte#Rechte#recht#lesen#schreiben";
        // With no table, field or values, the three middle cells stay empty and the note moves
        // into the last cell, where a new value would stand. The next three rows rest on the same
        // rule.
        QTest::newRow("restore names its archive in Neu") << "restore"
                                                          << ""
                                                          << ""
                                                          << ""
                                                          << ""
                                                          << "backup.zip"
                                                          << "Wiederherstellung####backup.zip";
        QTest::newRow("archive check") << "archive_check"
                                       << ""
                                       << ""
                                       << ""
                                       << ""
                                       << "Archiv geprüft: 3 Dokumente, keine Abweichung."
                                       << "Archivprüfung####Archiv geprüft: 3 Dokumente, keine Abweichung.";
        QTest::newRow("retention") << "retention_delete"
                                   << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "Frist abgelaufen"
                                   << "Aufbewahrung abgelaufen####Frist abgelaufen";
        QTest::newRow("transfer") << "transfer"
                                  << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "auf Server"
                                  << "Übertragung####auf Server";
        // A column without a German label must still be readable in the log, so "rabatt" comes out
        // unchanged instead of as an empty cell.
        QTest::newRow("unknown column keeps its name") << "update"
                                                       << "suppliers"
                                                       << "rabatt"
                                                       << ""
                                                       << "3 %"
                                                       << ""
                                                       << "Geändert#Lieferant#rabatt##3 %";
    }

    // Builds one entry from the data row and renders it twice, without and with the supplier cell.
    // Time and user are the same for every row, so they are checked apart from the '#' text.
    void row_reads_in_german()
    {
        QFETCH(QString, kind);
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, old_value);
        QFETCH(QString, new_value);
        QFETCH(QString, note);
        QFETCH(QString, row);
        // The data table can hold just plain strings, so an empty one becomes nullopt here. A
        // value that is set but empty is therefore not covered by these rows.
        const auto opt = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional(text); };
        ChangeLogEntry entry;
        entry.changed_at = QStringLiteral("2024-07-01 10:00:00");
        entry.changed_by = QStringLiteral("erika");
        entry.kind = kind;
        entry.table_name = table;
        entry.field = opt(field);
        entry.old_value = opt(old_value);
        entry.new_value = opt(new_value);
        entry.note = opt(note);
        const QStringList cells = ChangeLogText::row(entry, false);
        // July is summer time, so 10:00 UTC reads as 12:00. These two cells come first in a row
        // without a supplier.
        QCOMPARE(cells.mid(0, 2), (QStringList{"01.07.2024 12:00", "erika"}));
        // split keeps empty parts, so the number of cells is compared too: a missing or extra
        // empty cell fails the test.
        QCOMPARE(cells.mid(2), row.split(QLatin1Char('#')));
        // With the flag set, the supplier's name goes in at index 1, between time and user, and
        // the rest moves one place to the right. That is why mid(2) here must equal mid(1) of the
        // shorter row.
        const QStringList with_supplier = ChangeLogText::row(entry, true, QStringLiteral("Alpha GmbH"));
        QCOMPARE(with_supplier.at(1), QStringLiteral("Alpha GmbH"));
        QCOMPARE(with_supplier.mid(2), cells.mid(1));
    }

    // Stored times are UTC with seconds; shown times are local, in German day order and without
    // seconds.
    void stored_utc_reads_as_local_time_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Seconds are cut off, not rounded: 08:30:59 plus one hour reads 09:30, not 09:31.
        QTest::newRow("winter") << "2024-01-15 08:30:59"
                                << "15.01.2024 09:30";
        QTest::newRow("summer") << "2024-07-15 08:30:00"
                                << "15.07.2024 10:30";
        // In 2024 the clocks went forward on 31 March at 01:00 UTC. One second earlier UTC+1 still
        // holds, so the result is 01:59.
        QTest::newRow("before the clocks go forward") << "2024-03-31 00:59:59"
                                                      << "31.03.2024 01:59";
        // One second after the row above, UTC+2 holds and the shown time jumps from 01:59 to
        // 03:00. A fixed offset would fail one of the two rows.
        QTest::newRow("after the clocks go forward") << "2024-03-31 01:00:00"
                                                     << "31.03.2024 03:00";
        // The added hour carries over day, month and year together, so the date has to be
        // converted along with the time.
        QTest::newRow("late evening is the next day") << "2024-12-31 23:30:00"
                                                      << "01.01.2025 00:30";
        // Text that is not a time is handed back untouched, so the log still shows what was
        // stored.
        QTest::newRow("no time stays as stored") << "gestern"
                                                 << "gestern";
        QTest::newRow("empty") << ""
                               << "";
    }

    void stored_utc_reads_as_local_time()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(ChangeLogText::local_time(stored), shown);
    }

    // Checks the order of sources for a supplier's name: the register first, then the log, then a
    // text made from the number.
    void supplier_names_come_from_the_register_then_the_log()
    {
        // Builds a log entry about a supplier. Record id and supplier id are the same here because
        // the entry concerns the supplier's own row.
        const auto named = [](qint64 id, const QString& kind, std::optional<QString> field,
                              std::optional<QString> old_value, std::optional<QString> new_value) {
            ChangeLogEntry e;
            e.kind = kind;
            e.table_name = QStringLiteral("suppliers");
            e.record_id = id;
            e.supplier_id = id;
            e.field = std::move(field);
            e.old_value = std::move(old_value);
            e.new_value = std::move(new_value);
            return e;
        };
        // The entries of each supplier stand in the order in which they happened. Supplier 1 is
        // renamed, supplier 2 is deleted under a name that no earlier entry mentions, and supplier
        // 3 has a log name that differs from the register.
        const std::vector<ChangeLogEntry> entries{
            named(1, "insert", std::nullopt, std::nullopt, QStringLiteral("Alt GmbH")),
            named(1, "update", QStringLiteral("name"), QStringLiteral("Alt GmbH"), QStringLiteral("Neu GmbH")),
            named(2, "insert", std::nullopt, std::nullopt, QStringLiteral("Weg KG")),
            named(2, "delete", std::nullopt, QStringLiteral("Weg KG 2"), std::nullopt),
            named(3, "insert", std::nullopt, std::nullopt, QStringLiteral("Früher AG")),
        };
        // Column names and values are matched by position. Supplier 3 alone is in the register, so
        // 1 and 2 can get their names just from the log.
        const QVector<SupplierRecord> register_rows{
            SupplierRecord({QStringLiteral("id"), QStringLiteral("name")}, {3, QStringLiteral("Heute AG")})};
        const QHash<qint64, QString> names = ChangeLogText::supplier_names(register_rows, entries);
        // The later rename wins over the name from the insert.
        QCOMPARE(ChangeLogText::supplier_name(names, 1), QStringLiteral("Neu GmbH"));
        // For a deleted supplier the old value of the deletion counts, as it is the last name
        // known.
        QCOMPARE(ChangeLogText::supplier_name(names, 2), QStringLiteral("Weg KG 2"));
        // The register wins over the log, which still says "Früher AG".
        QCOMPARE(ChangeLogText::supplier_name(names, 3), QStringLiteral("Heute AG"));
        // An id found in neither source still gets a text that tells it apart from others.
        QCOMPARE(ChangeLogText::supplier_name(names, 4), QStringLiteral("Nr. 4"));
        // An entry without a supplier gets an empty cell, not a "Nr." text.
        QCOMPARE(ChangeLogText::supplier_name(names, std::nullopt), QString());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChangeLogText)
#include "test_change_log_text.moc"

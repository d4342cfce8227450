// The change log in the window: the supplier's history pane, the register's
// view with its filters and CSV export, the check, and the auditor package.
#include "DialogSupport.h"
#include "WindowSupport.h"

#include "services/ChangeLogText.h"
#include "ui/ChangeLogPane.h"
#include "ui/dialogs/ChangeLogDialog.h"
#include "workspace/SettingsFile.h"

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// The register's view has "Lieferant" as a further column after the time; the pane shows one
// supplier and does without it.
const QStringList kPaneHeaders{"Zeitpunkt", "Person", "Art", "Bereich", "Feld", "Alt", "Neu"};

// The dock exists from the window's start, hidden, while the table inside it is made on first
// opening.
QDockWidget* pane_dock(MainWindow& w)
{
    return w.findChild<QDockWidget*>(QStringLiteral("change_log_dock"));
}

// Null until the pane has been opened once, so tests trigger change_log_action before they read
// rows.
QTableWidget* pane_table(MainWindow& w)
{
    return w.findChild<QTableWidget*>(QStringLiteral("change_log"));
}

// Every column must have a header item, as the items are used without a null check.
QStringList headers_of(const QTableWidget* table)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->horizontalHeaderItem(column)->text();
    return texts;
}

// The cells of a row from `first` on, joined by "|".
QString row_text(const QTableWidget* table, int row, int first = 0)
{
    QStringList cells;
    // A cell without an item counts as empty, so the separators keep their places: an insert entry
    // read from the second column on gives "admin|Angelegt|Lieferant|||Alpha GmbH", with Feld and
    // Alt empty.
    for (int column = first; column < table->columnCount(); ++column)
        cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return cells.join(QLatin1Char('|'));
}

// With `first` = 1 the time column is left out; it holds the moment of the test run and cannot be
// compared with a fixed text.
QStringList rows_text(const QTableWidget* table, int first = 0)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << row_text(table, row, first);
    return rows;
}

// Works on the database file of the working folder through a connection of its own, closed on
// return. The file must exist already, since the open mode does not create it. The change goes
// past the service, so the log gets no entry for it and is not adjusted to it.
void sql(const std::string& statement)
{
    SQLite::Database db("data/app.db", SQLite::OPEN_READWRITE);
    db.exec(statement);
}

// Returns the first column of the first row, so the query must give at least one row; SQLiteCpp
// throws otherwise. The connection is read-only and cannot disturb the window's data.
qint64 sql_number(const std::string& query)
{
    SQLite::Database db("data/app.db", SQLite::OPEN_READONLY);
    return db.execAndGet(query).getInt64();
}

// Builds an entry as the log would return it, with stored names such as "update" and "suppliers"
// instead of the labels shown. `supplier` fills both record_id and supplier_id, so an entry
// without a supplier has no record either.
ChangeLogEntry entry(qint64 id, const QString& at, const QString& by, const QString& kind, const QString& table,
                     std::optional<qint64> supplier, std::optional<QString> field, std::optional<QString> old_value,
                     std::optional<QString> new_value, std::optional<QString> note = std::nullopt)
{
    ChangeLogEntry e;
    e.id = id;
    e.changed_at = at;
    e.changed_by = by;
    e.kind = kind;
    e.table_name = table;
    e.record_id = supplier;
    e.supplier_id = supplier;
    e.field = std::move(field);
    e.old_value = std::move(old_value);
    e.new_value = std::move(new_value);
    e.note = std::move(note);
    return e;
}

} // namespace

// Tests through the window work in a fresh folder with a real database; tests of ChangeLogDialog
// alone hand it a function that returns the entries, so they need none. Dialogs run inside the
// call that opens them, so their answers must be queued before the action is triggered. What was
// shown is compared afterwards.
class TestChangeLogViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Times read as stored: the log keeps UTC.
        qputenv("TZ", "UTC");
        // The C library may still hold the zone it read earlier, so it is told to read TZ again.
        // The expected texts depend on it: "2024-01-01 00:00:00" has to appear as "01.01.2024
        // 00:00".
        tzset();
    }

    // QTest calls this before each data row as well, so the boxes of one row do not count for the
    // next.
    void init() { Prompt::start_recording(); }

    void menu_entries_follow_the_search_data()
    {
        QTest::addColumn<QString>("object_name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checkable");
        QTest::newRow("pane") << "change_log_action"
                              << "Änderungsverlauf" << true;
        QTest::newRow("register") << "change_log_register_action"
                                  << "Änderungsprotokoll…" << false;
        QTest::newRow("check") << "change_log_verify_action"
                               << "Änderungsprotokoll prüfen" << false;
        QTest::newRow("auditor") << "auditor_export_action"
                                 << "Prüferpaket exportieren…" << false;
    }

    void menu_entries_follow_the_search()
    {
        QFETCH(QString, object_name);
        QFETCH(QString, text);
        QFETCH(bool, checkable);
        TestWindow s;
        const QList<QAction*> entries = s.w.menu_button->menu()->actions();
        auto* action = s.w.findChild<QAction*>(object_name);
        QVERIFY(action);
        QVERIFY(entries.contains(action));
        QCOMPARE(action->text(), text);
        QCOMPARE(action->isCheckable(), checkable);
        QVERIFY(!action->isChecked());
        // A larger index is further down the menu, so the entry must stand below the one for
        // skipped documents.
        QVERIFY(entries.indexOf(action) > entries.indexOf(s.w.findChild<QAction*>("skipped_documents_action")));
    }

    void pane_starts_hidden_and_its_entry_opens_and_closes_it()
    {
        TestWindow s;
        QDockWidget* dock = pane_dock(s.w);
        QVERIFY(dock);
        // The test does not show the window, so isVisible() would be false for an open dock too.
        // isHidden() tells open from closed even then.
        QVERIFY(dock->isHidden());
        QCOMPARE(dock->windowTitle(), QStringLiteral("Änderungsverlauf"));
        QCOMPARE(s.w.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        // Its table is made when it first opens.
        QVERIFY(!pane_table(s.w));

        s.w.change_log_action->trigger();
        QVERIFY(!dock->isHidden());
        // The table is the dock's direct widget, not a child of some container in it.
        QCOMPARE(dock->widget(), pane_table(s.w));
        QCOMPARE(headers_of(pane_table(s.w)), kPaneHeaders);
        QVERIFY(s.w.change_log_action->isChecked());
        s.w.change_log_action->trigger();
        QVERIFY(dock->isHidden());

        // The pane's own close button unticks the entry.
        s.w.change_log_action->trigger();
        dock->close();
        QVERIFY(dock->isHidden());
        QVERIFY(!s.w.change_log_action->isChecked());
        QVERIFY(Prompt::shown().isEmpty());
    }

    void pane_height_is_kept_with_the_window()
    {
        // Declared outside the block, so that the folder and its settings outlive the first window
        // and the second one starts from them.
        TempWorkdir dir;
        int chosen = 0;
        {
            MainWindow w;
            w.resize(1100, 900);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.change_log_action->trigger();
            // Opening the dock changes the layout through events. They are handled before the
            // resize and again after it; without that the height read below could be an old one.
            QApplication::processEvents();
            w.resizeDocks({pane_dock(w)}, {260}, Qt::Vertical);
            QApplication::processEvents();
            // The 260 is a request that the layout may adjust, so the height really reached is
            // what the later checks compare with.
            chosen = pane_dock(w)->height();
            QVERIFY(chosen > 100);
            // Closed before the window: the height it had open is kept.
            w.change_log_action->trigger();
            w.close();
        }
        QCOMPARE(SettingsFile::load(QStringLiteral("data/settings.json"))["change_log_height"].get<int>(), chosen);
        MainWindow again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // What carries over is the height, not an open pane: it was closed before the first window
        // and starts closed in the second.
        QVERIFY(pane_dock(again)->isHidden());
        again.change_log_action->trigger();
        QApplication::processEvents();
        // The layout of a new window may round differently, so a difference of up to 8 pixels
        // passes: a chosen height of 260 accepts 252 to 268.
        QVERIFY2(qAbs(pane_dock(again)->height() - chosen) <= 8,
                 qPrintable(QStringLiteral("%1 instead of %2").arg(pane_dock(again)->height()).arg(chosen)));
    }

    void pane_shows_the_selected_suppliers_changes_newest_first()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 a =
            s.w.service->create_supplier(QStringLiteral("Alpha GmbH"), std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, QStringLiteral("alte Notiz"));
        const qint64 b = s.w.service->create_supplier(QStringLiteral("Beta KG"));
        // The suppliers were made through the service directly, so the window reads its list again
        // before one of them is selected.
        s.w.load_suppliers();
        s.w.select_supplier(a);
        s.w.change_log_action->trigger();
        QTableWidget* table = pane_table(s.w);
        // Creating a supplier gives one entry with its name under Neu; the notes given at the same
        // time get no row of their own. The time is left out here and checked by its pattern
        // below.
        QCOMPARE(rows_text(table, 1), QStringList{"admin|Angelegt|Lieferant|||Alpha GmbH"});
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"))
                    .match(table->item(0, 0)->text())
                    .hasMatch());

        // A save of the texts shows at once.
        s.w.notiz_edit->setPlainText(QStringLiteral("neue Notiz"));
        QVERIFY(s.w.save_supplier_info(false));
        QCOMPARE(rows_text(table, 1), (QStringList{"admin|Geändert|Lieferant|Notizen|alte Notiz|neue Notiz",
                                                   "admin|Angelegt|Lieferant|||Alpha GmbH"}));

        s.w.service->add_contact(a, QStringLiteral("Anna"), QStringLiteral("040 1"));
        // The contact was added past the window, which therefore has to draw the supplier again
        // before the pane shows the entry. The save above needed no such call.
        s.w.render_details(a);
        QCOMPARE(row_text(table, 0, 1), QStringLiteral("admin|Angelegt|Kontakt|||Anna"));
        QCOMPARE(table->rowCount(), 3);

        // Selecting another supplier refills the open pane, and none of Alpha's three rows may
        // remain.
        s.w.select_supplier(b);
        QCOMPARE(rows_text(table, 1), QStringList{"admin|Angelegt|Lieferant|||Beta KG"});
    }

    // The log holds three dated entries: Alpha's insert on 2024-01-01, its update on 2024-12-31
    // and Beta's insert on 2025-01-01. Each data row names a period, a person, a supplier and a
    // kind, where "Alle" sets no limit, and the entries that pass all of them, oldest first.
    void register_view_filters_combine_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("rows");
        // all_from is later than 2019-06-01, the day to which the test moves the remaining
        // entries, so even the widest period leaves those out.
        const QDate first(2024, 1, 1), last(2024, 12, 31), all_from(2020, 1, 1), all_to(2026, 12, 31);
        const QString alpha_insert = "Alpha GmbH|admin|Angelegt|Lieferant|||Alpha GmbH";
        const QString alpha_update = "Alpha GmbH|admin|Geändert|Lieferant|Notizen|alt|neu";
        const QString beta_insert = "Beta KG|erika|Angelegt|Lieferant|||Beta KG";
        QTest::newRow("both boundary days") << first << last << "Alle"
                                            << "Alle"
                                            << "Alle" << QStringList{alpha_insert, alpha_update};
        // Starting on 2024-01-02 drops Alpha's insert, while the update at 23:59:59 on the last
        // day stays: the end date covers its whole day.
        QTest::newRow("first day left out") << first.addDays(1) << last << "Alle"
                                            << "Alle"
                                            << "Alle" << QStringList{alpha_update};
        QTest::newRow("across the year") << last << QDate(2025, 1, 1) << "Alle"
                                         << "Alle"
                                         << "Alle" << QStringList{alpha_update, beta_insert};
        QTest::newRow("person") << all_from << all_to << "erika"
                                << "Alle"
                                << "Alle" << QStringList{beta_insert};
        QTest::newRow("supplier") << all_from << all_to << "Alle"
                                  << "Alpha GmbH"
                                  << "Alle" << QStringList{alpha_insert, alpha_update};
        QTest::newRow("kind") << all_from << all_to << "Alle"
                              << "Alle"
                              << "Geändert" << QStringList{alpha_update};
        QTest::newRow("kind, supplier and day") << QDate(2025, 1, 1) << QDate(2025, 1, 1) << "Alle"
                                                << "Beta KG"
                                                << "Angelegt" << QStringList{beta_insert};
        // Each filter alone would match something, but Beta's entry is by erika, so admin and Beta
        // together leave nothing.
        QTest::newRow("person and supplier exclude each other") << all_from << all_to << "admin"
                                                                << "Beta KG"
                                                                << "Alle" << QStringList{};
    }

    void register_view_filters_combine()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, person);
        QFETCH(QString, supplier);
        QFETCH(QString, kind);
        QFETCH(QStringList, rows);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 a = s.w.service->create_supplier(QStringLiteral("Alpha GmbH"), std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, std::nullopt, QStringLiteral("alt"));
        s.w.service->update_supplier_details(a, QStringLiteral("neu"), std::nullopt, std::nullopt);
        const qint64 b = s.w.service->create_supplier(QStringLiteral("Beta KG"));
        // Fixed days around the year's boundaries; everything else long before.
        sql("UPDATE change_log SET changed_at = '2019-06-01 12:00:00'");
        // These updates must follow the general one, which would overwrite their days. The times
        // are the first and the last second of 2024, so a period that cuts off part of a boundary
        // day loses an entry.
        sql("UPDATE change_log SET changed_at = '2024-01-01 00:00:00' WHERE table_name = 'suppliers' AND kind = "
            "'insert' AND record_id = " +
            std::to_string(a));
        sql("UPDATE change_log SET changed_at = '2024-12-31 23:59:59' WHERE table_name = 'suppliers' AND kind = "
            "'update' AND record_id = " +
            std::to_string(a));
        // Beta was created by admin like Alpha; the entry gets another name so that the person
        // filter has two people to tell apart. Beta has no update, so the condition needs no kind.
        sql("UPDATE change_log SET changed_at = '2025-01-01 00:00:00', changed_by = 'erika' WHERE table_name = "
            "'suppliers' AND record_id = " +
            std::to_string(b));

        QStringList shown;
        QStringList headers;
        QString summary;
        // The function runs while the dialog is open, inside trigger() below. It can therefore
        // fill the local variables by reference, and they are compared once trigger() has
        // returned.
        Prompt::queue_dialog([&](QDialog& dialog) {
            auto& log = static_cast<ChangeLogDialog&>(dialog);
            const QList<QPair<QWidget*, QVariant>> fields{{log.from_edit, from},
                                                          {log.to_edit, to},
                                                          {log.person_combo, person},
                                                          {log.supplier_combo, supplier},
                                                          {log.kind_combo, kind}};
            // set_field returns an empty text on success and a message otherwise. A field that
            // does not take its value ends the dialog with that field's name, before rows of a
            // half-set filter are read.
            for (const auto& [field, value] : fields)
                if (!dialog_support_detail::set_field(field, value).isEmpty())
                    return dialog_support_detail::fail(field->objectName());
            shown = rows_text(log.log_table, 1);
            summary = log.summary_label->text();
            headers = headers_of(log.log_table);
            return int(QDialog::Rejected);
        });
        s.w.change_log_register_action->trigger();
        QCOMPARE(shown_boxes(), QStringList{"dialog|Änderungsprotokoll|"});
        QCOMPARE(headers, (QStringList{"Zeitpunkt", "Lieferant", "Person", "Art", "Bereich", "Feld", "Alt", "Neu"}));
        QCOMPARE(shown, rows);
        // One entry has a singular text of its own; none counts as plural, "0 Einträge".
        QCOMPARE(summary,
                 rows.size() == 1 ? QStringLiteral("1 Eintrag") : QStringLiteral("%1 Einträge").arg(rows.size()));
    }

    // The expected filter is written as from|to|person|supplier id|kind. "Alle" turns into an
    // empty part, so "2024-02-29|2024-03-01||9|" asks for supplier 9, any person and any kind.
    void register_view_hands_its_filter_to_the_log_data()
    {
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("filter");
        QTest::newRow("all") << "Alle"
                             << "Alle"
                             << "Alle"
                             << "2024-02-29|2024-03-01|||";
        QTest::newRow("person") << "erika"
                                << "Alle"
                                << "Alle"
                                << "2024-02-29|2024-03-01|erika||";
        QTest::newRow("deleted supplier") << "Alle"
                                          << "Gelöscht AG"
                                          << "Alle"
                                          << "2024-02-29|2024-03-01||9|";
        // The label chosen in the list must reach the log as the stored kind, here
        // "retention_delete".
        QTest::newRow("every kind has a label") << "Alle"
                                                << "Alle"
                                                << "Aufbewahrung abgelaufen"
                                                << "2024-02-29|2024-03-01|||retention_delete";
    }

    void register_view_hands_its_filter_to_the_log()
    {
        QFETCH(QString, person);
        QFETCH(QString, supplier);
        QFETCH(QString, kind);
        QFETCH(QString, filter);
        ChangeLogFilter asked;
        ChangeLogDialog dialog(nullptr, {"admin", "erika"}, {{9, "Gelöscht AG"}, {3, "Müller GmbH"}},
                               {{9, "Gelöscht AG"}, {3, "Müller GmbH"}}, [&](const ChangeLogFilter& f) {
                                   // Each query overwrites the filter of the one before, so after
                                   // the last field is set `asked` holds the full combination.
                                   asked = f;
                                   return std::vector<ChangeLogEntry>();
                               });
        QCOMPARE(dialog_support_detail::set_field(dialog.from_edit, QDate(2024, 2, 29)), QString());
        QCOMPARE(dialog_support_detail::set_field(dialog.to_edit, QDate(2024, 3, 1)), QString());
        QCOMPARE(dialog_support_detail::set_field(dialog.person_combo, person), QString());
        QCOMPARE(dialog_support_detail::set_field(dialog.supplier_combo, supplier), QString());
        QCOMPARE(dialog_support_detail::set_field(dialog.kind_combo, kind), QString());
        // The supplier id is optional; a missing one becomes an empty text, so the five parts keep
        // their places.
        QCOMPARE(QStringList({asked.from_date, asked.to_date, asked.person,
                              asked.supplier_id ? QString::number(*asked.supplier_id) : QString(), asked.kind})
                     .join(QLatin1Char('|')),
                 filter);
        // The count includes "Alle", so a kind added to the list has to be counted here too.
        QCOMPARE(dialog.kind_combo->count(), 9);
        QCOMPARE(dialog.person_combo->itemText(0), QStringLiteral("Alle"));
    }

    void csv_export_writes_the_rows_shown_byte_for_byte()
    {
        TempWorkdir dir;
        // The entries cover the cases that change on the way into the file: a value starting with
        // a minus, one with the separator and quotes, an entry without a supplier whose note
        // stands under Neu, and a time with seconds, where 23:59:30 becomes 23:59.
        const std::vector<ChangeLogEntry> entries{
            entry(1, "2024-01-01 00:00:00", "erika", "update", "suppliers", 5, QStringLiteral("notizen"),
                  QStringLiteral("-alt"), QStringLiteral("neu; \"x\"")),
            entry(2, "2024-12-31 23:59:00", "max", "archive_check", QString(), std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, QStringLiteral("Archiv geprüft: 3 Dokumente, keine Abweichung.")),
            entry(3, "2024-12-31 23:59:30", "erika", "update", "users", std::nullopt, QStringLiteral("password_hash"),
                  std::nullopt, QStringLiteral("geändert")),
        };
        ChangeLogDialog dialog(nullptr, {"erika", "max"}, {{5, "Müller GmbH"}}, {{5, "Müller GmbH"}},
                               [&](const ChangeLogFilter&) { return entries; });
        // The chosen name has no suffix; the export adds ".csv", as the message and the file read
        // below show.
        Prompt::queue_files({dir.file(QStringLiteral("Protokoll"))});
        dialog.export_button->click();

        QCOMPARE(shown_boxes(), (QStringList{"files|Änderungsprotokoll exportieren|",
                                             "information|Erfolg|Änderungsprotokoll exportiert: Protokoll.csv."}));
        QCOMPARE(Prompt::file_filters().last(), QStringLiteral("CSV (*.csv)"));
        // The file starts with the UTF-8 byte order mark, separates by semicolons and ends lines
        // with CR LF. -alt gets an apostrophe in front, so a spreadsheet does not take it for a
        // formula. A value with a semicolon or quotes is quoted and its quotes are doubled: neu;
        // "x" becomes "neu; ""x""".
        const QByteArray expected = "\xEF\xBB\xBF"
                                    "Zeitpunkt;Lieferant;Person;Art;Bereich;Feld;Alt;Neu\r\n"
                                    "01.01.2024 00:00;Müller GmbH;erika;Geändert;Lieferant;Notizen;'-alt;"
                                    "\"neu; \"\"x\"\"\"\r\n"
                                    "31.12.2024 23:59;;max;Archivprüfung;;;;"
                                    "Archiv geprüft: 3 Dokumente, keine Abweichung.\r\n"
                                    "31.12.2024 23:59;;erika;Geändert;Konto;Passwort;;geändert\r\n";
        QCOMPARE(read_file(dir.file(QStringLiteral("Protokoll.csv"))), expected);
    }

    void csv_export_into_a_missing_folder_says_so()
    {
        TempWorkdir dir;
        ChangeLogDialog dialog(nullptr, {}, {}, {},
                               [](const ChangeLogFilter&) { return std::vector<ChangeLogEntry>(); });
        Prompt::queue_files({dir.file(QStringLiteral("fehlt/Protokoll.csv"))});
        dialog.export_button->click();
        // The choice of the file is the first box and the error the second.
        QCOMPARE(Prompt::shown().size(), 2);
        QCOMPARE(Prompt::shown().at(1).kind, QStringLiteral("critical"));
        // The message continues with a reason that can differ between systems, so just its start
        // is compared.
        QVERIFY(Prompt::shown().at(1).text.startsWith(
            QStringLiteral("Export fehlgeschlagen: %1: ").arg(dir.file(QStringLiteral("fehlt/Protokoll.csv")))));
        // The export must not create the missing folder on its way to failing.
        QVERIFY(!QFileInfo::exists(dir.file(QStringLiteral("fehlt"))));
    }

    void check_shows_its_result_data()
    {
        QTest::addColumn<bool>("tamper");
        QTest::newRow("intact") << false;
        QTest::newRow("changed behind the program's back") << true;
    }

    void check_shows_its_result()
    {
        QFETCH(bool, tamper);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 a = s.w.service->create_supplier(QStringLiteral("Alpha GmbH"));
        s.w.service->update_supplier_details(a, QStringLiteral("Notiz"), std::nullopt, std::nullopt);
        // This is the earliest entry about suppliers. The update above has added a later one, so
        // the altered entry is not the last of the chain.
        const qint64 inserted = sql_number("SELECT min(id) FROM change_log WHERE table_name = 'suppliers'");
        // Changes the stored value alone, past the service, so the entry no longer fits the chain
        // and the check must name its id.
        if (tamper)
            sql("UPDATE change_log SET new_value = 'Omega GmbH' WHERE id = " + std::to_string(inserted));
        // Counts the whole log, not just the supplier's entries, and does so before the check,
        // because its message names the total.
        const qint64 count = sql_number("SELECT count(*) FROM change_log");
        Prompt::shown().clear();

        s.w.change_log_verify_action->trigger();
        QCOMPARE(Prompt::progress_shown().size(), 1);
        QCOMPARE(Prompt::progress_shown().first().title, QStringLiteral("Änderungsprotokoll prüfen"));
        if (tamper)
            QCOMPARE(shown_boxes(),
                     QStringList{QStringLiteral("warning|Änderungsprotokoll|Das Änderungsprotokoll ist verändert: "
                                                "Eintrag Nr. %1 passt nicht zur Kette.")
                                     .arg(inserted)});
        else
            QCOMPARE(shown_boxes(), QStringList{QStringLiteral("information|Änderungsprotokoll|Das "
                                                               "Änderungsprotokoll ist vollständig (%1 Einträge).")
                                                    .arg(count)});
    }

    void auditor_export_from_the_window_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("box");
        // The name without a suffix must end up as paket.zip. The %1 stands for the working
        // folder, which is known once the test runs.
        QTest::newRow("written") << QDate(2024, 1, 1) << QDate(2024, 12, 31) << "paket"
                                 << "information|Prüferpaket|Prüferpaket erstellt: %1/paket.zip";
        // "blocker" is written as a plain file, so no package can be created beneath it. The
        // expected text stops before the reason, which the test does not compare.
        QTest::newRow("folder is a file") << QDate(2024, 1, 1) << QDate(2024, 12, 31) << "blocker/paket.zip"
                                          << "critical|Fehler|Prüferpaket nicht erstellt: ";
        QTest::newRow("period ends before it begins")
            << QDate(2024, 12, 31) << QDate(2024, 1, 1) << "paket.zip"
            << "warning|Ungültiger Zeitraum|Das Ende des Zeitraums liegt vor seinem Anfang.";
    }

    void auditor_export_from_the_window()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, target);
        QFETCH(QString, box);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 a = s.w.service->create_supplier(QStringLiteral("Alpha GmbH"), QStringLiteral("A-1"));
        const FileRecord document = upload_doc(s.w, a, QStringLiteral("allgemein"), QStringLiteral("Vertrag.pdf"),
                                               QStringLiteral("2024-05-05"), QStringLiteral("Vertrag"));
        write_file(QStringLiteral("blocker"), "a file, not a folder");
        Prompt::shown().clear();

        // The action asks for the period first and then for the target, and both answers must be
        // waiting when it is triggered.
        Prompt::queue_dialog(answer_dialog({{"from_edit", from}, {"to_edit", to}}));
        Prompt::queue_files({s.dir.file(target)});
        s.w.auditor_export_action->trigger();

        const QStringList boxes = shown_boxes();
        QCOMPARE(boxes.first(), QStringLiteral("dialog|Prüferpaket exportieren|"));
        // arg() is called just for texts with a %1, since QString warns about an argument without
        // a place.
        const QString expected_box = box.contains(QLatin1String("%1")) ? box.arg(s.dir.path()) : box;
        QVERIFY2(boxes.last().startsWith(expected_box), qPrintable(boxes.join(QLatin1Char('\n'))));
        const QString written = s.dir.file(QStringLiteral("paket.zip"));
        if (target == QLatin1String("paket")) {
            // The boxes are the period, the target and the message of success.
            QCOMPARE(boxes.size(), 3);
            // The document's folder is made of the supplier's number and name, "A-1" and "Alpha
            // GmbH". The file name is taken from the record, as the archive may store the document
            // under another name than the one uploaded.
            QCOMPARE(zip_entry_names(written),
                     (QStringList{"Beschreibung.txt", "aenderungsprotokoll.csv",
                                  "dokumente/A-1_Alpha GmbH/" + document.text_or_empty("filename"), "index.csv"}));
            QCOMPARE(Prompt::progress_shown().first().title, QStringLiteral("Prüferpaket exportieren"));
            // upload_doc writes the document's name as its content, so the stored bytes must still
            // be "Vertrag.pdf" after the export.
            QCOMPARE(stored_content(s.w, document), QByteArray("Vertrag.pdf"));
        } else {
            // A refused or failed export leaves nothing behind, neither under the package's usual
            // name nor at the chosen target.
            QVERIFY(!QFileInfo::exists(written));
            QVERIFY(!QFileInfo::exists(s.dir.file(target)));
        }
    }
};

QTEST_MAIN(TestChangeLogViews)
#include "test_change_log_views.moc"

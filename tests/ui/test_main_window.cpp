// Start-up, the frame and the supplier search.
#include "WindowSupport.h"

#include "ui/Application.h"
#include "ui/ToolTipFilter.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStatusBar>
#include <QtTest>

// Covers the main window's start, the supplier search, tooltip suppression and starts that fail.
// The tests that open data work in a temporary directory, because the paths in use, such as
// data/app.db, are relative. Where the sample supplier is not enough, a SupplierService writes
// more in an inner block and is destroyed before the window reads them. The checks then go through
// the window's own widgets, while message boxes are recorded by Prompt and compared as text.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so recording is
    // on before a window can raise a box.
    void init() { Prompt::start_recording(); }

    void starts_in_read_only_mode_with_the_sample_supplier()
    {
        // Declared before the window and therefore destroyed after it: the window never outlives
        // the directory it works in.
        TempWorkdir dir;
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Kalmora Apps - Brendsal 2025"));
        QCOMPARE(w.size(), QSize(1100, 720));
        // Nothing was seeded here, so this one supplier comes from starting in an empty directory.
        QCOMPARE(list_texts(w.supplier_list), QStringList{QStringLiteral("Beispiel GmbH")});
        QVERIFY(w.supplier_list->item(0)->isSelected());
        QVERIFY(w.info_label->text().startsWith(QStringLiteral("Name: Beispiel GmbH<br>")));
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Modus: Lesen (nicht angemeldet)"));
        QCOMPARE(w.supplier_search->placeholderText(), QStringLiteral("Lieferanten suchen..."));
        // The highlight of the first contact is gone, its current row stays.
        QCOMPARE(column_texts(w.contacts_table, 0),
                 (QStringList{QStringLiteral("Erika Musterfrau"), QStringLiteral("Max Mustermann")}));
        QVERIFY(w.contacts_table->selectedItems().isEmpty());
        QCOMPARE(w.contacts_table->currentRow(), 0);
        QVERIFY(QFileInfo(QStringLiteral("data/suppliers")).isDir());
        // Starting alone writes no settings file, though it does create the supplier folder.
        QVERIFY(!QFileInfo::exists(QStringLiteral("data/settings.json")));
        QVERIFY(Prompt::shown().isEmpty());
    }

    void search_filters_by_name_and_number_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QString beispiel = QStringLiteral("Beispiel GmbH");
        // Code-point order: capitals before lower case, umlauts last.
        QTest::newRow("empty lists all") << QString() << QStringList{beispiel, QStringLiteral("Zeta GmbH"), QStringLiteral("alpha AG"), QStringLiteral("Äpfel KG")};
        // The text is matched after trimming and without regard to case; with its spaces kept, "
        // BEISPIEL  " would match nothing.
        QTest::newRow("trimmed, any case") << QStringLiteral("  BEISPIEL  ") << QStringList{beispiel};
        // "l-001" does not occur in any of the four names, so this hit can only come from the
        // number.
        QTest::newRow("customer number") << QStringLiteral("l-001") << QStringList{beispiel};
        // Needs case folding beyond ASCII: lowering only A to Z would leave "Ä" unequal to "ä".
        QTest::newRow("umlaut in lower case") << QStringLiteral("äpf") << QStringList{QStringLiteral("Äpfel KG")};
        QTest::newRow("city is not searched") << QStringLiteral("berlin") << QStringList{};
        QTest::newRow("address is not searched") << QStringLiteral("hauptstrasse") << QStringList{};
        QTest::newRow("substring of two names") << QStringLiteral("gmbh") << QStringList{beispiel, QStringLiteral("Zeta GmbH")};
    }

    void search_filters_by_name_and_number()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        TempWorkdir dir;
        {
            SupplierService seed;
            seed.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
            // Created in an order that differs from the expected one, so the list must really be
            // sorted: B (66), Z (90), a (97), Ä (196).
            seed.create_supplier(QStringLiteral("Äpfel KG"));
            seed.create_supplier(QStringLiteral("alpha AG"));
            seed.create_supplier(QStringLiteral("Zeta GmbH"));
        }
        MainWindow w;
        // The list must be up to date as soon as setText() returns. For the empty query the text
        // does not change and no signal is sent, so that row checks the list as built at start.
        w.supplier_search->setText(query);
        QCOMPARE(list_texts(w.supplier_list), expected);
    }

    void a_search_without_match_keeps_the_details_and_clearing_selects_the_first()
    {
        TempWorkdir dir;
        qint64 second = 0;
        {
            SupplierService seed;
            seed.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
            second = seed.create_supplier(QStringLiteral("Zulieferer Nord"));
        }
        MainWindow w;
        w.supplier_search->setText(QStringLiteral("nord"));
        // The single match becomes the current supplier without a click; the next search starts
        // from this state.
        QCOMPARE(w.current_supplier_id, std::optional<qint64>(second));
        w.supplier_search->setText(QStringLiteral("xyz"));
        QCOMPARE(w.supplier_list->count(), 0);
        QVERIFY(w.info_label->text().contains(QStringLiteral("Zulieferer Nord")));
        // An empty result changes neither the details nor the current id, so both still name the
        // supplier last shown.
        QCOMPARE(w.current_supplier_id, std::optional<qint64>(second));
        w.supplier_search->clear();
        // The sample supplier and the seeded one. "Beispiel GmbH" sorts first and replaces
        // "Zulieferer Nord", although the latter was current until now.
        QCOMPARE(w.supplier_list->count(), 2);
        QVERIFY(w.supplier_list->item(0)->isSelected());
        QVERIFY(w.info_label->text().contains(QStringLiteral("Beispiel GmbH")));
    }

    void a_supplier_that_stops_matching_gives_way_to_the_first_match()
    {
        TempWorkdir dir;
        {
            SupplierService seed;
            seed.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
            seed.create_supplier(QStringLiteral("Bauer GmbH"), QStringLiteral("B-7"));
            seed.create_supplier(QStringLiteral("Zander GmbH"));
        }
        MainWindow w;
        // Sorted, the rows are Bauer (0), Beispiel (1) and Zander (2).
        w.supplier_list->setCurrentRow(2); // Zander GmbH
        w.supplier_search->setText(QStringLiteral("zand"));
        QCOMPARE(list_texts(w.supplier_list), QStringList{QStringLiteral("Zander GmbH")});
        QVERIFY(w.supplier_list->item(0)->isSelected());
        // "b-" occurs in none of the names and is found through the number B-7. Zander drops out,
        // so selection and details must move to row 0.
        w.supplier_search->setText(QStringLiteral("b-"));
        QCOMPARE(list_texts(w.supplier_list), QStringList{QStringLiteral("Bauer GmbH")});
        QVERIFY(w.supplier_list->item(0)->isSelected());
        QVERIFY(w.info_label->text().contains(QStringLiteral("Bauer GmbH")));
    }

    // The rows are put in without a signal for each; the shown view must still
    // know every one of them, and the search must follow a list read anew.
    void the_shown_list_follows_each_search()
    {
        TempWorkdir dir;
        qint64 renamed = 0;
        {
            SupplierService seed;
            seed.login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
            // Padding to two digits gives "Lieferant 00" to "Lieferant 59", so text order equals
            // number order and a row index can be turned into a name.
            for (int i = 0; i < 60; ++i)
                seed.create_supplier(QStringLiteral("Lieferant %1").arg(i, 2, 10, QLatin1Char('0')));
            renamed = seed.create_supplier(QStringLiteral("Zuletzt GmbH"));
        }
        MainWindow w;
        w.show();
        // The click and the item positions below need a window that is really on screen and laid
        // out.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.supplier_search->setText(QStringLiteral("lieferant 1"));
        // Matches 10 to 19 only; "Lieferant 01" has a 0 after the space. Row 2 is therefore
        // "Lieferant 12".
        QCOMPARE(w.supplier_list->count(), 10);
        const QRect third = w.supplier_list->visualItemRect(w.supplier_list->item(2));
        QVERIFY(!third.isEmpty());
        // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not
        // to the list widget itself.
        QTest::mouseClick(w.supplier_list->viewport(), Qt::LeftButton, {}, third.center());
        QVERIFY(w.info_label->text().startsWith(QStringLiteral("Name: Lieferant 12<br>")));

        w.supplier_search->setText(QStringLiteral("lieferant"));
        QCOMPARE(w.supplier_list->count(), 60);
        QListWidgetItem* last = w.supplier_list->item(59);
        QCOMPARE(last->text(), QStringLiteral("Lieferant 59"));
        // With 60 rows the last may lie outside the visible part; itemAt() can only find it by
        // position once it is scrolled into view.
        w.supplier_list->scrollToItem(last);
        QCOMPARE(w.supplier_list->itemAt(w.supplier_list->visualItemRect(last).center()), last);
        QCOMPARE(w.supplier_list->selectedItems().size(), 1);
        // The clicked supplier still matches the wider search, so it stays selected although its
        // row moved from 2 to 12.
        QCOMPARE(w.supplier_list->selectedItems().first()->text(), QStringLiteral("Lieferant 12"));

        // As many suppliers as before, one of them named anew: found by its new name only.
        w.service->login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD));
        // Written through the service, past the window. The search for the new name stays empty
        // until load_suppliers() reads the list again, which also applies the text already in the
        // search field.
        w.service->update_supplier_base(renamed, QStringLiteral("Ganz Neu AG"));
        w.supplier_search->setText(QStringLiteral("ganz neu"));
        QCOMPARE(w.supplier_list->count(), 0);
        w.load_suppliers();
        QCOMPARE(list_texts(w.supplier_list), QStringList{QStringLiteral("Ganz Neu AG")});
        // The row must carry the id of the renamed supplier, not one left from an earlier list.
        QCOMPARE(w.supplier_list->item(0)->data(Qt::UserRole).toLongLong(), renamed);
        w.supplier_search->setText(QStringLiteral("zuletzt"));
        QCOMPARE(w.supplier_list->count(), 0);
    }

    void tooltips_are_never_shown()
    {
        ToolTipFilter filter;
        QWidget target;
        QHelpEvent tooltip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        // The filter is called directly, without being installed. True stops the event before it
        // reaches its target; false, as for the Show event, lets it pass.
        QVERIFY(filter.eventFilter(&target, &tooltip));
        QEvent other(QEvent::Show);
        QVERIFY(!filter.eventFilter(&target, &other));
    }

    void start_fails_with_a_box_on_a_damaged_database()
    {
        TempWorkdir dir;
        // 4096 bytes without the SQLite file header, which SQLite answers with "file is not a
        // database".
        const QByteArray garbage(4096, 'x');
        write_file(QStringLiteral("data/app.db"), garbage);
        const std::unique_ptr<MainWindow> w = open_main_window(DataLocation::in_working_directory());
        QVERIFY(!w);
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral("critical|Fehler|Start fehlgeschlagen: file is not a database")});
        // The failed start must leave the file as it was, byte for byte, and not replace it with a
        // new register.
        QCOMPARE(read_file(QStringLiteral("data/app.db")), garbage);
    }

    void start_fails_with_a_box_when_the_server_is_unreachable()
    {
        TempWorkdir dir;
        // A host that begins with a slash is a socket directory for libpq. As it does not exist,
        // connecting fails without any network; port 1 returns in the file name ".s.PGSQL.1".
        write_file(QStringLiteral("data/settings.json"),
                   "{\"theme\": \"light\", \"server\": \"postgresql:///lieferanten?host=/nonexistent&port=1\"}");
        const std::unique_ptr<MainWindow> w = open_main_window(DataLocation::in_working_directory());
        QVERIFY(!w);
        const QStringList boxes = shown_boxes();
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes.first().startsWith(QStringLiteral("critical|Fehler|Start fehlgeschlagen: connection to server on "
                                                         "socket \"/nonexistent/.s.PGSQL.1\" failed")),
                 qPrintable(boxes.first()));
        // Only the start and the end of the box are compared, because the text between them comes
        // from the client library and the system.
        QVERIFY2(boxes.first().endsWith(QStringLiteral("\n\nBitte die Verbindung zum Server prüfen: Netzwerk, "
                                                       "Serveradresse und Passwort.")),
                 qPrintable(boxes.first()));
        // Unanswered, the offer to work locally is a No: the program ends.
        QVERIFY(boxes.at(1).startsWith(QStringLiteral("question|Server|Stattdessen lokal arbeiten?")));
        // The local register is neither opened nor created.
        QVERIFY(!QFileInfo::exists(QStringLiteral("data/app.db")));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"

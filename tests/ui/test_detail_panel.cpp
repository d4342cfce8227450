// The detail panel: master data text, sections, dates and rendering.
#include "WindowSupport.h"

#include <QtTest>

// The tests with a window declare the TempWorkdir before it. Locals are destroyed in reverse
// order, so the window is gone before its folder is.
class TestDetailPanel : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void info_text_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("expected");
        // The text for a supplier with only a name. The address follows the pattern "street, city
        // country": the street becomes "-", city and country stay empty, and their two separating
        // blanks remain after the comma.
        const QString bare = QStringLiteral("Kundennummer: -<br>Adresse: -,  <br>Steuernr.: -");
        QTest::newRow("missing fields and no website")
            << QStringLiteral("Leer KG") << QString() << QStringLiteral("Name: Leer KG<br>") + bare;
        // The label shows rich text, so the name has to be escaped; otherwise "<b>" would turn the
        // rest bold instead of appearing as typed.
        QTest::newRow("markup in the name shows as typed")
            << QStringLiteral("<b>A&B</b>") << QString()
            << QStringLiteral("Name: &lt;b&gt;A&amp;B&lt;/b&gt;<br>") + bare;
        // The scheme is added only to the link target; the visible text stays as entered.
        QTest::newRow("website without scheme gets https for the link")
            << QStringLiteral("W") << QStringLiteral("www.w.de")
            << QStringLiteral("Name: W<br>") + bare + QStringLiteral("<br>Webseite: <a href=\"https://www.w.de\">www.w.de</a>");
        QTest::newRow("http is kept")
            << QStringLiteral("W") << QStringLiteral("http://w.de")
            << QStringLiteral("Name: W<br>") + bare + QStringLiteral("<br>Webseite: <a href=\"http://w.de\">http://w.de</a>");
        QTest::newRow("scheme compared case-sensitively")
            << QStringLiteral("W") << QStringLiteral("HTTPS://W.DE")
            << QStringLiteral("Name: W<br>") + bare + QStringLiteral("<br>Webseite: <a href=\"https://HTTPS://W.DE\">HTTPS://W.DE</a>");
        // Quotes become &quot; in both the target and the visible text, so the href attribute ends
        // where the label's own markup closes it.
        QTest::newRow("quotes cannot break out of the link")
            << QStringLiteral("W") << QStringLiteral("x.de\" onclick=\"y")
            << QStringLiteral("Name: W<br>") + bare
                   + QStringLiteral("<br>Webseite: <a href=\"https://x.de&quot; onclick=&quot;y\">x.de&quot; onclick=&quot;y</a>");
    }

    void info_text()
    {
        QFETCH(QString, name);
        QFETCH(QString, website);
        QFETCH(QString, expected);
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        // The website is the eighth argument. An empty string from the data row is turned into
        // nullopt, so that row tests a supplier with no website at all.
        const qint64 id = w.service->create_supplier(name, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt,
                                                     website.isEmpty() ? std::nullopt : std::optional<QString>(website));
        w.render_details(id);
        QCOMPARE(w.info_label->text(), expected);
    }

    void full_address_line()
    {
        TempWorkdir dir;
        MainWindow w;
        // Nothing is logged in or rendered here: the window already shows the first supplier once
        // it is constructed. The match stops before the link, whose form info_text covers.
        QVERIFY(w.info_label->text().contains(QStringLiteral("<br>Kundennummer: L-001<br>Adresse: Hauptstrasse 1, Berlin DE<br>Steuernr.: -<br>Webseite: ")));
    }

    void a_link_click_goes_to_the_browser()
    {
        TempWorkdir dir;
        MainWindow w;
        // Emitting the signal stands in for the mouse click, and Prompt records the address in
        // place of opening a browser.
        emit w.info_label->linkActivated(QStringLiteral("https://www.beispiel.de"));
        QCOMPARE(Prompt::opened_urls(), QList<QUrl>{QUrl(QStringLiteral("https://www.beispiel.de"))});
    }

    void free_texts_and_first_contact_after_render()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        const qint64 id = w.service->create_supplier(QStringLiteral("Texte GmbH"), std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt,
                                                     QStringLiteral("Notiz"), std::nullopt,
                                                     QStringLiteral("30 Tage"), std::nullopt);
        // Zora is added before Anna, so Anna in row 0 shows that the table is ordered by name and
        // not by time of entry.
        w.service->add_contact(id, QStringLiteral("Zora"), QStringLiteral("1"));
        w.service->add_contact(id, QStringLiteral("Anna"), std::nullopt, QStringLiteral("a@x.de"));
        w.render_details(id);
        QCOMPARE(w.notiz_edit->toPlainText(), QStringLiteral("Notiz"));
        QCOMPARE(w.zahlung_edit->toPlainText(), QStringLiteral("30 Tage"));
        QCOMPARE(w.lieferung_edit->toPlainText(), QString());
        QCOMPARE(column_texts(w.contacts_table, 0), (QStringList{QStringLiteral("Anna"), QStringLiteral("Zora")}));
        // Column 2 holds the mail address; a contact without one gives an empty cell. Both columns
        // together show that the cells of a row belong to the same contact.
        QCOMPARE(column_texts(w.contacts_table, 2), (QStringList{QStringLiteral("a@x.de"), QString()}));
        QCOMPARE(w.contacts_table->currentRow(), 0);
        QVERIFY(w.contacts_table->item(0, 0)->isSelected());
        // Setting text from code emits the same change signals as typing. If render let them start
        // the timer, merely looking at a supplier would trigger a save.
        QVERIFY(!w.auto_save_timer->isActive());

        // A supplier without contacts leaves the table empty.
        const qint64 empty = w.service->create_supplier(QStringLiteral("Ohne Kontakte"));
        // The table still holds two rows from the supplier before, so this also checks that a
        // render removes them.
        w.render_details(empty);
        QCOMPARE(w.contacts_table->rowCount(), 0);
        QVERIFY(w.contacts_table->selectedItems().isEmpty());
    }

    void unknown_supplier_keeps_the_panel()
    {
        TempWorkdir dir;
        MainWindow w;
        const QString before = w.info_label->text();
        w.render_details(999);
        // The id is taken over even though no such supplier exists, while the text stays that of
        // the supplier shown before. Code that reads current_supplier_id cannot assume that it
        // matches the panel.
        QCOMPARE(w.current_supplier_id, std::optional<qint64>(999));
        QCOMPARE(w.info_label->text(), before);
        // The flag has to be cleared on this path too, where the render ends without a supplier to
        // show.
        QVERIFY(!w._loading_details);
    }

    void sections_collapse_and_keep_their_title()
    {
        TempWorkdir dir;
        MainWindow w;
        // isVisible() is false for every child of a window that is not shown, so the checks below
        // need this call.
        w.show();
        QCOMPARE(w.sections.size(), 7);
        QStringList titles, expanded;
        // qAsConst keeps the range loop from detaching, and so copying, the shared list.
        for (QGroupBox* box : qAsConst(w.sections)) {
            titles << box->title();
            QVERIFY(box->isCheckable());
            QCOMPARE(box->toolTip(), QStringLiteral("Bereich ein-/ausklappen"));
            if (box->isChecked())
                expanded << box->title();
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("Lieferanteninfo"), QStringLiteral("Notizen"),
                                      QStringLiteral("Zahlungskonditionen"), QStringLiteral("Lieferung"),
                                      QStringLiteral("Kontaktpersonen"), QStringLiteral("Aktuelle Dateien"),
                                      QStringLiteral("Preisliste Historie")}));
        // Only this one section starts open; the tests for the others have to expand them first.
        QCOMPARE(expanded, QStringList{QStringLiteral("Aktuelle Dateien")});
        QVERIFY(!w.info_label->isVisible());
        QVERIFY(w.current_table->isVisible());

        // Unchecking hides the content but not the group box itself, whose title is needed to open
        // it again.
        w.current_section->setChecked(false);
        QVERIFY(!w.current_table->isVisible());
        QVERIFY(w.current_section->isVisible());
        w.current_section->setChecked(true);
        QVERIFY(w.current_table->isVisible());
        QVERIFY(!w.current_table->verticalHeader()->isVisible());

        // The first section is "Lieferanteninfo", the parent of info_label, which was hidden at
        // the start.
        w.sections.first()->setChecked(true);
        QVERIFY(w.info_label->isVisible());
        // No one has logged in, so the admin group stays hidden even with the window shown.
        QVERIFY(!w.admin_group->isVisible());
    }

    void format_date_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("date") << QStringLiteral("2025-03-01") << QStringLiteral("01.03.2025");
        // Only the date part counts; the late hour must not push the result to the next day.
        QTest::newRow("upload time") << QStringLiteral("2025-03-01 23:15:00") << QStringLiteral("01.03.2025");
        // Month and day without leading zeros are accepted on input and padded on output:
        // "2025-3-1" becomes "01.03.2025".
        QTest::newRow("short fallback") << QStringLiteral("2025-3-1") << QStringLiteral("01.03.2025");
        QTest::newRow("german form unchanged") << QStringLiteral("01.03.2025") << QStringLiteral("01.03.2025");
        // February 2025 has 28 days, so this is no date; text that cannot be read as one comes
        // back unchanged instead of being moved to March or emptied.
        QTest::newRow("impossible date unchanged") << QStringLiteral("2025-02-30") << QStringLiteral("2025-02-30");
        QTest::newRow("empty") << QString() << QString();
    }

    void format_date()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(MainWindow::_format_date(value), expected);
    }

    void display_typ()
    {
        QCOMPARE(MainWindow::_display_typ(QStringLiteral("preisliste_einkauf")), QStringLiteral("Einkauf"));
        QCOMPARE(MainWindow::_display_typ(QStringLiteral("preisliste_verkauf")), QStringLiteral("Verkauf"));
        QCOMPARE(MainWindow::_display_typ(QStringLiteral("allgemein")), QStringLiteral("Allgemein"));
        // An unknown type falls back to the general label, so a new type shows as "Allgemein"
        // until it gets its own case.
        QCOMPARE(MainWindow::_display_typ(QStringLiteral("sonstiges")), QStringLiteral("Allgemein"));
        // A missing value gives an empty string, just like an empty one, so callers can pass an
        // optional column directly.
        QCOMPARE(MainWindow::_format_date(std::nullopt), QString());
    }
};

QTEST_MAIN(TestDetailPanel)
#include "test_detail_panel.moc"

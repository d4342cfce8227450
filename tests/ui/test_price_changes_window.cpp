// The pane "Preisänderungen" in the window: opened by an upload that makes a
// new current price list with changes, filled for the selected list, its
// texts and CSV, the remembered column answer, and the review's median.
#include "DialogSupport.h"
#include "SheetSupport.h"
#include "WindowSupport.h"

#include "services/PriceChanges.h"
#include "ui/PriceChangesPane.h"
#include "ui/dialogs/PriceColumnsDialog.h"
#include "ui/dialogs/PriceReviewDialog.h"
#include "workspace/SettingsFile.h"

#include <QComboBox>
#include <QDate>
#include <QDockWidget>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

namespace {

// Document type of the uploads here, passed to the service and chosen in the upload dialog's type
// field.
const QString kEinkauf = QStringLiteral("preisliste_einkauf");

// Turns the table into one string per row, in the order shown. A cell without an item counts as
// empty, so "1||1,50|3,00|+100,0 %|" is a row with neither name nor status.
QStringList table_rows(const QTableWidget* table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Uploads through the upload dialog, as the user does.
void upload_through_dialog(MainWindow& w, const QString& path, const QString& label, const QDate& valid)
{
    // The answers are queued first because the click below opens the dialog and does not return
    // until it is closed. Queued later, they would find no dialog.
    Prompt::queue_dialog(answer_dialog({{QStringLiteral("path_edit"), path},
                                        {QStringLiteral("label_edit"), label},
                                        {QStringLiteral("typ_combo"), kEinkauf},
                                        {QStringLiteral("gueltig_edit"), valid}}));
    w.upload_button->click();
}

// Works as a pair with the list below: article 100 goes from 1,00 to 1,10, 200 keeps its price,
// 300 disappears, 400 comes in without a readable price and 500 is new. The expected counts and
// averages follow from this.
const QByteArray kOld =
    "Artikelnummer;Bezeichnung;Preis\r\n100;Schraube;1,00\r\n200;Mutter;2,00\r\n300;Scheibe;0,50\r\n";
const QByteArray kNew =
    "Artikelnummer;Bezeichnung;Preis\r\n100;Schraube;1,10\r\n200;Mutter;2,00\r\n400;Dübel;auf Anfrage\r\n"
    "500;Winkel;3,00\r\n";

// A list whose two price columns are alike: the guess is unsure.
struct PriceColumnsGuessFixture {
    // Has to stay above `guess`: members are initialised in the order of declaration, and the
    // guess is computed from these rows.
    QVector<QStringList> rows = {{"Nr", "Text", "Preis 2026", "Preis 2027"}, {"A1", "Kabel", "2", "4"}};
    PriceColumnGuess guess = PriceLists::guess_columns(rows);
};

} // namespace

// The tests bring price lists in either through the service, which shows no dialog, or through the
// upload dialog, which can open the pane by itself. Then they read the pane's table and summary.
// Those exist only once the pane has been opened, so a test must open it or cause it to open
// first.
class TestPriceChangesWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { Prompt::start_recording(); }

    void pane_starts_hidden_with_its_entry_last()
    {
        TestWindow s;
        auto* menu = s.w.findChild<QMenu*>(QStringLiteral("main_menu"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().last(), s.w.price_changes_action);
        QCOMPARE(s.w.price_changes_action->text(), QStringLiteral("Preisänderungen"));
        QVERIFY(s.w.price_changes_action->isCheckable());
        QVERIFY(!s.w.price_changes_action->isChecked());
        QVERIFY(s.w.price_changes_pane->dock->isHidden());
        // The dock is there from the start, hidden and with its place assigned; only what it holds
        // is made later.
        QCOMPARE(s.w.dockWidgetArea(s.w.price_changes_pane->dock), Qt::BottomDockWidgetArea);
        // Its contents are made when it first opens.
        QVERIFY(!s.w.findChild<QTableWidget*>(QStringLiteral("price_changes")));
        // No login and no selection yet, so the first opening must cope without a list: it shows a
        // note and keeps the export disabled.
        s.w.price_changes_action->trigger();
        QVERIFY(!s.w.price_changes_pane->dock->isHidden());
        QCOMPARE(s.w.findChild<QTableWidget*>(QStringLiteral("price_changes")), s.w.price_changes_pane->table);
        QCOMPARE(s.w.price_changes_pane->dock->widget(), s.w.price_changes_pane->table->parentWidget());
        QCOMPARE(s.w.price_changes_pane->summary->text(), QStringLiteral("Keine Preisliste gewählt."));
        QVERIFY(!s.w.price_changes_pane->export_button->isEnabled());
    }

    void upload_of_a_newer_list_opens_the_pane_with_its_changes()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        write_file(s.dir.file("alt.csv"), kOld);
        write_file(s.dir.file("neu.csv"), kNew);
        // The older list goes in through the service, so the boxes counted below come from the
        // second upload alone.
        s.w.service->upload_file(supplier, kEinkauf, s.dir.file("alt.csv"), QStringLiteral("2026-01-01"), {},
                                 QStringLiteral("Standard"));
        s.w.render_details(supplier);
        // Same label and a later date, which makes this the current list and the first one its
        // predecessor.
        upload_through_dialog(s.w, s.dir.file("neu.csv"), QStringLiteral("Standard"), QDate(2027, 1, 1));

        // The whole record is compared: the upload dialog and the success message, and no question
        // about columns, because these headers are clear.
        QCOMPARE(shown_boxes(), (QStringList{QStringLiteral("dialog|Datei hochladen|"),
                                             QStringLiteral("information|Erfolg|Dateien gespeichert.")}));
        QVERIFY(s.w.price_changes_action->isChecked());
        QVERIFY(!s.w.price_changes_pane->dock->isHidden());
        // Stored names carry the upload day.
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd_"));
        // Compared are 100 and 200, at +10 % and 0 %, which gives a median of +5,0 %. The weighted
        // average sets the sums against each other: 3,10 to 3,00 is +3,3 %. Both "%1" are filled
        // by the one arg() call; the other percent signs are followed by no digit and stay.
        QCOMPARE(s.w.price_changes_pane->summary->text(),
                 QStringLiteral("„%1neu.csv“ (gültig ab 01.01.2027) gegen „%1alt.csv“ (gültig ab 01.01.2026): "
                                "2 Artikel verglichen, 1 geändert, 1 neu, 1 entfallen, 1 nicht lesbar. "
                                "Median +5,0 %, gewichteter Durchschnitt +3,3 %.")
                     .arg(day));
        QTableWidget* table = s.w.price_changes_pane->table;
        QStringList headers;
        for (int column = 0; column < table->columnCount(); ++column)
            headers << table->horizontalHeaderItem(column)->text();
        QCOMPARE(headers,
                 (QStringList{"Artikel", "Bezeichnung", "alter Preis", "neuer Preis", "Änderung %", "Status"}));
        // Sorted by article so that the comparison does not depend on the order in which the pane
        // lists its rows.
        table->sortItems(0);
        QCOMPARE(table_rows(table), (QStringList{
                                        "100|Schraube|1,00|1,10|+10,0 %|",
                                        "200|Mutter|2,00|2,00|0,0 %|",
                                        "300|Scheibe|0,50|||entfallen",
                                        "400|Dübel||||nicht lesbar",
                                        "500|Winkel||3,00||neu",
                                    }));
        // The change column sorts by number: the unknown first, then -, 0, +.
        table->sortItems(4);
        // As text, "+10,0 %" would come before "0,0 %", because "+" precedes the digits. Article
        // 100 in the last row therefore shows that numbers are compared.
        QCOMPARE(table->item(table->rowCount() - 1, 0)->text(), QStringLiteral("100"));

        // CSV with the table's texts, as every export of the program.
        const QString target = s.dir.file("aenderungen.csv");
        // The file name is queued before the click, as the export asks for it while the click is
        // being handled.
        Prompt::queue_files({target});
        s.w.price_changes_pane->export_button->click();
        const QByteArray csv = read_file(target);
        // The literal is split after the byte order mark on purpose: in one piece, the "A" of
        // "Artikel" would be read as a further hex digit of the last escape.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"
                               "Artikel;Bezeichnung;alter Preis;neuer Preis;Änderung %;Status\r\n"));
        // A leading "+" would start a formula in a spreadsheet: guarded.
        QVERIFY(csv.contains("100;Schraube;1,00;1,10;'+10,0 %;\r\n"));
        QCOMPARE(shown_boxes().last(), QStringLiteral("information|Erfolg|Preisänderungen exportiert: ") +
                                           QDir::toNativeSeparators(target) + QLatin1Char('.'));
    }

    void upload_without_changes_or_of_an_older_list_leaves_the_pane_closed_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QDate>("valid");
        // The same articles and prices in another order. Lists are matched by article number, not
        // by line, so nothing has changed.
        QTest::newRow("same prices, other order")
            << QByteArray(
                   "Artikelnummer;Bezeichnung;Preis\r\n300;Scheibe;0,50\r\n100;Schraube;1,00\r\n200;Mutter;2,00\r\n")
            << QDate(2027, 1, 1);
        // Its prices do differ, but it is valid before the list of 2026-01-01 and does not become
        // the current one.
        QTest::newRow("older list, not current") << kNew << QDate(2025, 1, 1);
        // The invalid date is a marker: the test then uploads under the label "Aktion" with a date
        // in 2027. That label has no earlier list, so there is nothing to compare with.
        QTest::newRow("another label's first list") << kNew << QDate();
    }

    void upload_without_changes_or_of_an_older_list_leaves_the_pane_closed()
    {
        QFETCH(QByteArray, second);
        QFETCH(QDate, valid);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        write_file(s.dir.file("alt.csv"), kOld);
        write_file(s.dir.file("zwei.csv"), second);
        s.w.service->upload_file(supplier, kEinkauf, s.dir.file("alt.csv"), QStringLiteral("2026-01-01"), {},
                                 QStringLiteral("Standard"));
        upload_through_dialog(s.w, s.dir.file("zwei.csv"), valid.isValid() ? "Standard" : "Aktion",
                              valid.isValid() ? valid : QDate(2027, 1, 1));
        // The upload itself must have succeeded, or a closed pane would prove nothing.
        QCOMPARE(shown_boxes().last(), QStringLiteral("information|Erfolg|Dateien gespeichert."));
        QVERIFY(!s.w.price_changes_action->isChecked());
        QVERIFY(s.w.price_changes_pane->dock->isHidden());
    }

    void selected_list_is_compared_and_unclear_columns_are_asked_once()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        // Two price columns alike and no header for the article: the program asks.
        const QVector<QStringList> old_rows = {{"Nr", "Text", "Preis 2026", "Preis 2027"}, {"A1", "Kabel", "2", "4"}};
        // The two price columns give different results: column C goes from 2 to 4, which is +100
        // %, and column D from 4 to 5, which is +25 %. The table below thus shows which one was
        // used.
        const QVector<QStringList> new_rows = {{"Nr", "Text", "Preis 2026", "Preis 2027"}, {"A1", "Kabel", "4", "5"}};
        write_file(s.dir.file("alt.xlsx"), xlsx_of({{"P", xlsx_rows(old_rows)}}));
        write_file(s.dir.file("neu.xlsx"), xlsx_of({{"P", xlsx_rows(new_rows)}}));
        s.w.service->upload_file(supplier, kEinkauf, s.dir.file("alt.xlsx"), QStringLiteral("2026-01-01"), {},
                                 QStringLiteral("Lager"));
        s.w.service->upload_file(supplier, kEinkauf, s.dir.file("neu.xlsx"), QStringLiteral("2027-01-01"), {},
                                 QStringLiteral("Lager"));
        s.w.render_details(supplier);

        QString question;
        // 0, 1 and 3 stand for columns A, B and D, as the expected row with A1, Kabel and 4,00 to
        // 5,00 bears out. The question is copied while the dialog is open, since its label is gone
        // afterwards.
        Prompt::queue_dialog(answer_dialog(
            {{QStringLiteral("article_combo"), 0},
             {QStringLiteral("name_combo"), 1},
             {QStringLiteral("price_combo"), 3}},
            Press::Ok, [&](QDialog& d) { question = static_cast<PriceColumnsDialog&>(d).question_label->text(); }));
        s.w.price_changes_action->trigger();
        s.w.current_table->selectRow(0);
        // The queued answer has been used up, so the dialog did come up by this point.
        QCOMPARE(Prompt::pending_answers(), 0);
        QVERIFY(question.startsWith(
            QStringLiteral("In welchen Spalten stehen Artikelnummer und Preis der Preisliste „Lager“")));
        QCOMPARE(table_rows(s.w.price_changes_pane->table), QStringList{"A1|Kabel|4,00|5,00|+25,0 %|"});

        // Kept in the settings file: the next look asks nothing.
        const Settings stored = SettingsFile::load(s.dir.file("data/settings.json"));
        QVERIFY(stored.contains("price_list_columns"));
        const int dialogs = Prompt::shown().size();
        // Selecting a row that is already selected changes nothing and would start no comparison.
        // Clearing first makes the next line a real change.
        s.w.current_table->clearSelection();
        s.w.current_table->selectRow(0);
        // An unchanged count means that no dialog or message appeared, while the same result below
        // shows that the kept columns were applied.
        QCOMPARE(Prompt::shown().size(), dialogs);
        QCOMPARE(table_rows(s.w.price_changes_pane->table), QStringList{"A1|Kabel|4,00|5,00|+25,0 %|"});
    }

    void columns_dialog_names_columns_and_refuses_one_for_both()
    {
        PriceColumnsGuessFixture fixture;
        // Used without exec(), so nothing waits for input and the test calls accept() itself.
        PriceColumnsDialog dialog(nullptr, QStringLiteral("Müller GmbH"), QStringLiteral("Lager"), fixture.rows,
                                  fixture.guess);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Spalten der Preisliste"));
        QCOMPARE(dialog.article_combo->itemText(0), QStringLiteral("Spalte A: Nr"));
        QCOMPARE(dialog.price_combo->itemText(2), QStringLiteral("Spalte C: Preis 2026"));
        QCOMPARE(dialog.name_combo->itemText(0), QStringLiteral("(keine)"));
        QCOMPARE(dialog.header_combo->currentText(), QStringLiteral("Zeile 1"));
        // The same column for article and price, which accept() must refuse.
        dialog.article_combo->setCurrentIndex(2);
        dialog.price_combo->setCurrentIndex(2);
        dialog.accept();
        // A dialog that has not been finished reports Rejected, so this shows that accept() gave a
        // warning and left it open. Correcting one box is then enough to go on.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(shown_boxes(), QStringList{QStringLiteral(
                                    "warning|Spalten|Bitte verschiedene Spalten für Artikelnummer und Preis wählen.")});
        dialog.price_combo->setCurrentIndex(3);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.columns().article, 2);
        QCOMPARE(dialog.columns().price, 3);
        // Counted from 0, while the box shows the same row to the user as "Zeile 1".
        QCOMPARE(dialog.columns().header_row, 0);
    }

    void deleting_the_newer_list_compares_the_one_current_again()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        write_file(s.dir.file("v1.csv"), "Artikel;Preis\n1;1,00\n");
        write_file(s.dir.file("v2.csv"), "Artikel;Preis\n1;1,50\n");
        write_file(s.dir.file("v3.csv"), "Artikel;Preis\n1;3,00\n");
        // The digit of each name is also its month: v1 is valid from January, v2 from February, v3
        // from March. v3 is thus current and v2 the one before it.
        for (const char* name : {"v1", "v2", "v3"})
            s.w.service->upload_file(supplier, kEinkauf, s.dir.file(QString(name) + ".csv"),
                                     QStringLiteral("2026-0%1-01").arg(name[1]), {}, QStringLiteral("Standard"));
        s.w.render_details(supplier);
        s.w.price_changes_action->trigger();
        s.w.current_table->selectRow(0);
        QCOMPARE(table_rows(s.w.price_changes_pane->table), QStringList{"1||1,50|3,00|+100,0 %|"});

        Prompt::queue_question(true);
        // Deletes v3, the list in row 0. The pane must follow without a new selection: v2 against
        // v1, from 1,00 to 1,50, is +50 %, where v3 against v2 was +100 %.
        qobject_cast<QPushButton*>(s.w.current_table->cellWidget(0, 6))->click();
        QCOMPARE(table_rows(s.w.price_changes_pane->table), QStringList{"1||1,00|1,50|+50,0 %|"});
        QVERIFY(
            s.w.price_changes_pane->summary->text().contains(QStringLiteral("v2.csv“ (gültig ab 01.02.2026) gegen")));
    }

    void review_shows_each_lists_median_change()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        write_file(s.dir.file("alt.csv"), kOld);
        write_file(s.dir.file("neu.csv"), kNew);
        // Counted back from today, so the lists are older than twelve months on whatever day the
        // test runs.
        const QString long_ago = QDate::currentDate().addYears(-3).toString(Qt::ISODate);
        const QString old = QDate::currentDate().addYears(-2).toString(Qt::ISODate);
        s.w.service->upload_file(supplier, kEinkauf, s.dir.file("alt.csv"), long_ago, {}, QStringLiteral("Standard"));
        s.w.service->upload_file(supplier, kEinkauf, s.dir.file("neu.csv"), old, {}, QStringLiteral("Standard"));
        // A label with a single list has no predecessor. Its row must end with an empty median,
        // seen below as the closing "|".
        s.w.service->upload_file(supplier, kEinkauf, s.dir.file("alt.csv"), long_ago, {}, QStringLiteral("Einzeln"));
        QStringList rows;
        // The table is read while the dialog is open, because it does not outlive the call.
        // Rejected then closes it without accepting anything.
        Prompt::queue_dialog([&](QDialog& dialog) {
            rows = table_rows(static_cast<PriceReviewDialog&>(dialog).review_table);
            return int(QDialog::Rejected);
        });
        s.w.review_action->trigger();
        // Three uploads give two rows: the list that was replaced under "Standard" is not up for
        // review.
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows.at(0).endsWith(QStringLiteral("|Einzeln|") +
                                     QDate::fromString(long_ago, Qt::ISODate).toString("dd.MM.yyyy") +
                                     QStringLiteral("|älter als 12 Monate|")),
                 qPrintable(rows.at(0)));
        // The same pair of lists as in the upload test, so the same median of +5,0 % has to come
        // out here.
        QVERIFY2(rows.at(1).endsWith(QStringLiteral("|älter als 12 Monate|+5,0 %")), qPrintable(rows.at(1)));
    }
};

QTEST_MAIN(TestPriceChangesWindow)
#include "test_price_changes_window.moc"

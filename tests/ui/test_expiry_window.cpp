// "Gültig bis" in the upload dialog, the marks in the file views and the
// list "Ablaufende Dokumente" on demand and once a day at start.
#include "DialogSupport.h"
#include "WindowSupport.h"
#include "common/DateFormat.h"
#include "services/Expiry.h"
#include "ui/dialogs/ExpiringDocumentsDialog.h"
#include "workspace/SettingsFile.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QtTest>

#include <optional>

namespace {

// An expected box as shown_boxes() gives it: kind, title and text joined by bars. A dialog has no
// text of its own here, so the bar at the end has to stay.
const QString kDialog = QStringLiteral("dialog|Datei hochladen|");
const QString kExpiring = QStringLiteral("dialog|Ablaufende Dokumente|");

// Counts from today, so a case keeps its distance to the end on whatever day the tests run: -1 is
// yesterday, 0 today. The result is the ISO form used for storing; format_date() makes the form
// shown in the tables out of it.
QString in_days(int days)
{
    return iso_date(QDate::currentDate().addDays(days));
}

// An upload through the service with an end.
FileRecord upload_with_end(MainWindow& w, const QString& name, const QString& label, const QString& gueltig_ab,
                           const std::optional<QString>& gueltig_bis)
{
    // The name is also the content, so two documents with different names differ in their bytes
    // too.
    const QString source = write_file(QStringLiteral("sources/") + name, name.toUtf8());
    // Goes straight to the service and not through the upload dialog, so a test that looks at the
    // tables calls render_details(1) afterwards. std::nullopt stands for a document without an
    // end. Supplier 1 is there from the start; the lists show it as "Beispiel GmbH".
    return w.service->upload_file(1, QStringLiteral("allgemein"), source, gueltig_ab, QStringLiteral("admin"), label,
                                  {}, gueltig_bis);
}

// Reads the file on disk and not the window's settings in memory, so a check on it proves that the
// window has written the value. The path is relative and depends on the current working folder.
nlohmann::ordered_json stored_settings()
{
    return SettingsFile::load(QStringLiteral("data/settings.json"));
}

} // namespace

// Each test builds a window of its own, logs in as admin and brings in the documents it needs. The
// answer to a dialog is queued before the action that opens it, because that action only returns
// once the dialog is closed. What was shown is compared afterwards through shown_boxes(), which
// keeps growing during a test.
class TestExpiryWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so the boxes of one row
    // are not counted in the next.
    void init() { Prompt::start_recording(); }

    void end_row_in_the_upload_dialog_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<int>("end_offset"); // days after "Gültig ab"
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("stored");
        const QString refused = QStringLiteral("warning|Gültig bis|„Gültig bis“ darf nicht vor „Gültig ab“ liegen.");
        const QString saved = QStringLiteral("information|Erfolg|Dateien gespeichert.");
        // The end lies five days before the start, which would be refused if it counted. That the
        // upload succeeds shows that the date is ignored while the box is not ticked.
        QTest::newRow("not ticked: no end") << false << -5 << QStringList{kDialog, saved} << QString();
        QTest::newRow("same day") << true << 0 << QStringList{kDialog, saved} << "2026-04-01";
        // No 29 February lies between the two dates, so 365 days after 2026-04-01 is exactly
        // 2027-04-01.
        QTest::newRow("a year later") << true << 365 << QStringList{kDialog, saved} << "2027-04-01";
        // "-" means that no document may be stored at all. An empty string, as in the first row,
        // means a stored document without an end.
        QTest::newRow("a day before: refused") << true << -1 << QStringList{kDialog, refused} << "-";
    }
    void end_row_in_the_upload_dialog()
    {
        QFETCH(bool, ticked);
        QFETCH(int, end_offset);
        QFETCH(QStringList, boxes);
        QFETCH(QString, stored);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const QString source = write_file(QStringLiteral("sources/z.pdf"), "Zertifikat");
        const QDate start(2026, 4, 1);
        // Only the queued function can set this to true, so the check after the click also fails
        // when the dialog never came up.
        bool starts_unticked = false;
        Prompt::queue_dialog(answer_dialog({{QStringLiteral("path_edit"), source},
                                            {QStringLiteral("label_edit"), QStringLiteral("Zertifikat")},
                                            {QStringLiteral("gueltig_edit"), start}},
                                           Press::Ok, [&](QDialog& d) {
                                               auto* check = d.findChild<QCheckBox*>(QStringLiteral("gueltig_bis_check"));
                                               auto* edit = d.findChild<QDateEdit*>(QStringLiteral("gueltig_bis_edit"));
                                               // Has to be read before the next two lines change
                                               // the widgets. The date field is expected to be
                                               // disabled as long as its box is not ticked.
                                               starts_unticked = check && !check->isChecked() && !edit->isEnabled();
                                               check->setChecked(ticked);
                                               // Set in the unticked case as well: a disabled field
                                               // still takes a value from code, so the early date
                                               // really stands in the dialog when it is accepted.
                                               edit->setDate(start.addDays(end_offset));
                                           }));
        s.w.upload_button->click();
        QVERIFY(starts_unticked);
        QCOMPARE(shown_boxes(), boxes);
        const QVector<FileRecord> files = s.w.service->all_files(1);
        // A refusal needs both halves: the warning in the list of boxes above and no record left
        // behind for the supplier.
        if (stored == QLatin1String("-")) {
            QVERIFY(files.isEmpty());
            return;
        }
        QCOMPARE(files.size(), 1);
        // A missing end and an empty one both compare as an empty string, which is what the
        // unticked row expects.
        QCOMPARE(files.first().text(QStringLiteral("gueltig_bis")).value_or(QString()), stored);
    }

    // The column appears only where a document has an end; the current
    // document's cells are coloured and tell how it stands.
    void file_views_mark_what_runs_out_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("coloured");
        QTest::newRow("expired") << in_days(-1)
                                 << QStringLiteral("Gültig bis %1: abgelaufen")
                                        .arg(QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy")))
                                 << true;
        // 30 and 31 days lie on either side of the limit. An end 30 days ahead is still coloured
        // and has a tip; one day more and the date stands in the column without either.
        QTest::newRow("in 30 days") << in_days(30)
                                    << QStringLiteral("Gültig bis %1: läuft in 30 Tagen ab")
                                           .arg(QDate::currentDate().addDays(30).toString(QStringLiteral("dd.MM.yyyy")))
                                    << true;
        QTest::newRow("in 31 days") << in_days(31) << QString() << false;
    }
    void file_views_mark_what_runs_out()
    {
        QFETCH(QString, end);
        QFETCH(QString, tip);
        QFETCH(bool, coloured);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // The first document has no end, so the column counts before the second upload are those
        // of a supplier without any end: 7 and 5. The second upload raises them to 8 and 6.
        upload_with_end(s.w, QStringLiteral("plain.pdf"), QStringLiteral("AGB"), QStringLiteral("2025-01-01"),
                        std::nullopt);
        s.w.render_details(1);
        QCOMPARE(s.w.current_table->columnCount(), 7);
        QCOMPARE(s.w.history_tree->columnCount(), 5);

        upload_with_end(s.w, QStringLiteral("zert.pdf"), QStringLiteral("Zertifikat"), QStringLiteral("2025-01-01"), end);
        s.w.render_details(1);
        QCOMPARE(s.w.current_table->columnCount(), 8);
        QCOMPARE(s.w.current_table->horizontalHeaderItem(7)->text(), QStringLiteral("Gültig bis"));
        // The cell checks below go by row number and rely on this order: row 0 is the document
        // without an end, row 1 the one with it.
        QCOMPARE(column_texts(s.w.current_table, 1), (QStringList{"AGB", "Zertifikat"}));
        QTableWidgetItem* marked = s.w.current_table->item(1, 7);
        QCOMPARE(marked->text(), format_date(end));
        QCOMPARE(marked->toolTip(), tip);
        // A cell without a colour of its own has nothing stored under this role and returns an
        // invalid value. Only the presence of a colour is checked, not which one it is.
        QCOMPARE(marked->data(Qt::ForegroundRole).isValid(), coloured);
        QVERIFY(!s.w.current_table->item(0, 2)->data(Qt::ForegroundRole).isValid());
        QCOMPARE(s.w.history_tree->columnCount(), 6);
        QCOMPARE(s.w.history_tree->headerItem()->text(5), QStringLiteral("Gültig bis"));
        // The history holds both documents, but the date may stand there once: the row of the
        // document without an end must not show it.
        QCOMPARE(tree_column(s.w.history_tree, 5).count(format_date(end)), 1);
    }

    // A replaced document is listed in the history without a mark.
    void replaced_document_is_not_marked()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // Both uploads share type and label, so the one with the later start replaces the other.
        // The first ended ten days ago and would be marked if it still counted as current.
        upload_with_end(s.w, QStringLiteral("alt.pdf"), QStringLiteral("Zertifikat"), QStringLiteral("2024-01-01"),
                        in_days(-10));
        upload_with_end(s.w, QStringLiteral("neu.pdf"), QStringLiteral("Zertifikat"), QStringLiteral("2025-01-01"),
                        in_days(400));
        s.w.render_details(1);
        QCOMPARE(s.w.history_tree->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY(!s.w.history_tree->topLevelItem(i)->data(1, Qt::ForegroundRole).isValid());
        // Empty for two reasons: the expired document is no longer current, and the current one
        // ends in 400 days, far beyond the 30 asked for.
        QVERIFY(Expiry::expiring(*s.w.service, QDate::currentDate(), 30).isEmpty());
    }

    // Once a day, only with something to show, and not after it was switched off.
    void start_box_once_a_day()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // Nothing runs out: no box, and the day is not used up.
        s.w.check_expiring_at_start();
        QVERIFY(shown_boxes().isEmpty());
        // The day is written down only when the box was really shown. Otherwise a document added
        // later on the same day would not be reported before the next one.
        QVERIFY(!stored_settings().contains("expiry_last_shown"));

        upload_with_end(s.w, QStringLiteral("zert.pdf"), QStringLiteral("Zertifikat"), QStringLiteral("2025-01-01"),
                        in_days(3));
        QStringList rows;
        QString summary;
        Prompt::queue_dialog([&](QDialog& d) {
            // The queue hands over a plain QDialog and the cast is not checked at run time. It
            // holds because the next dialog to open is the list of expiring documents.
            auto& dialog = static_cast<ExpiringDocumentsDialog&>(d);
            for (int c = 0; c < dialog.documents_table->columnCount(); ++c)
                rows << dialog.documents_table->item(0, c)->text();
            summary = dialog.summary_label->text();
            return int(QDialog::Rejected);
        });
        s.w.check_expiring_at_start();
        QCOMPARE(shown_boxes(), QStringList{kExpiring});
        // The last four of six columns: type, label, end and state. The supplier in the first
        // column is compared on the next line.
        QCOMPARE(rows.mid(2), (QStringList{"Allgemein", "Zertifikat", format_date(in_days(3)), "läuft in 3 Tagen ab"}));
        QCOMPARE(rows.first(), QStringLiteral("Beispiel GmbH"));
        QCOMPARE(summary, QStringLiteral("0 abgelaufen, 1 laufen in den nächsten 30 Tagen ab. "
                                         "Doppelklick zeigt den Lieferanten."));
        QCOMPARE(QString::fromStdString(stored_settings()["expiry_last_shown"].get<std::string>()), in_days(0));

        // The same day again: nothing.
        s.w.check_expiring_at_start();
        QCOMPARE(shown_boxes().size(), 1);

        // The next day it comes back; switched off there, it stays away.
        s.w.settings["expiry_last_shown"] = in_days(-1).toStdString();
        Prompt::queue_dialog([](QDialog& d) {
            // The switch is stored although the dialog is left with Rejected; closing the list
            // does not undo it.
            d.findChild<QCheckBox*>(QStringLiteral("start_check_box"))->setChecked(false);
            return int(QDialog::Rejected);
        });
        s.w.check_expiring_at_start();
        QCOMPARE(shown_boxes().size(), 2);
        QCOMPARE(stored_settings()["expiry_check_at_start"].get<bool>(), false);
        // With the day set back once more, only the switch can keep the box away.
        s.w.settings["expiry_last_shown"] = in_days(-1).toStdString();
        s.w.check_expiring_at_start();
        QCOMPARE(shown_boxes().size(), 2);
    }

    // At start the list is read once the window has been painted, so that the
    // window shows at once; a window never shown reads it when the event loop runs.
    void start_box_waits_for_the_first_paint_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown window") << true;
        QTest::newRow("window never shown") << false;
    }
    void start_box_waits_for_the_first_paint()
    {
        QFETCH(bool, shown);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // This window's own start check, with nothing to show yet.
        QTest::qWait(0);
        // Comes after the first window has run its own start check, so that only the second window
        // finds something to show.
        upload_with_end(s.w, QStringLiteral("zert.pdf"), QStringLiteral("Zertifikat"), QStringLiteral("2025-01-01"),
                        in_days(3));
        Prompt::start_recording();

        // Notes whether a paint event reached the watched window. The base call returns false, so
        // the event goes on to the window and it is painted as usual.
        struct Paints : QObject {
            bool painted = false;
            bool eventFilter(QObject* object, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    painted = true;
                return QObject::eventFilter(object, event);
            }
        } paints;
        // Three states: empty if the box never came, otherwise whether the window had been painted
        // by the time it did.
        std::optional<bool> painted_at_box;
        Prompt::queue_dialog([&](QDialog&) {
            painted_at_box = paints.painted;
            return int(QDialog::Rejected);
        });
        MainWindow w;
        w.installEventFilter(&paints);
        if (shown)
            w.show();
        // Building and showing the window must not open the box yet. The check waits for the event
        // loop, which QTRY_COMPARE runs until the box appears or the time is up.
        QVERIFY(shown_boxes().isEmpty());
        QTRY_COMPARE(shown_boxes(), QStringList{kExpiring});
        QVERIFY(painted_at_box.has_value());
        // For the window never shown this expects false: the box comes although no paint event
        // ever does.
        QCOMPARE(*painted_at_box, shown);
        w.removeEventFilter(&paints);
    }

    // The price-list review offers them below its own table, and only when there are any.
    void review_offers_them()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // -1 would remain if the review never opened, so the 0 expected below cannot come from a
        // dialog that did not run.
        int without = -1;
        Prompt::queue_dialog([&](QDialog& d) {
            without = d.findChildren<QTableWidget*>(QStringLiteral("expiring_table")).size();
            return int(QDialog::Rejected);
        });
        s.w.show_price_review();
        QCOMPARE(without, 0);

        upload_with_end(s.w, QStringLiteral("zert.pdf"), QStringLiteral("Zertifikat"), QStringLiteral("2025-01-01"),
                        in_days(-1));
        QStringList row;
        Prompt::queue_dialog([&](QDialog& d) {
            auto* table = d.findChild<QTableWidget*>(QStringLiteral("expiring_table"));
            // With any other number of rows the list stays empty and the size check after the
            // review fails, instead of a read from a missing cell.
            if (table && table->rowCount() == 1)
                for (int c = 0; c < table->columnCount(); ++c)
                    row << table->item(0, c)->text();
            return int(QDialog::Rejected);
        });
        s.w.show_price_review();
        QCOMPARE(row.size(), 6);
        QCOMPARE(row.first(), QStringLiteral("Beispiel GmbH"));
        QCOMPARE(row.last(), QStringLiteral("abgelaufen"));
    }

    // The menu entry shows the list any time; a double-click selects the supplier.
    void menu_entry_lists_and_selects()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 other = s.w.service->create_supplier(QStringLiteral("Zweite GmbH"));
        const QString source = write_file(QStringLiteral("sources/z.pdf"), "Z");
        s.w.service->upload_file(other, QStringLiteral("allgemein"), source, QStringLiteral("2025-01-01"),
                                 QStringLiteral("admin"), QStringLiteral("Zert"), {}, in_days(-2));
        // The supplier was created through the service, so the window has to load its list again
        // before it can select it.
        s.w.load_suppliers();
        QVERIFY(s.w.expiring_action);
        QCOMPARE(s.w.expiring_action->text(), QStringLiteral("Ablaufende Dokumente…"));
        Prompt::queue_dialog([&](QDialog& d) {
            auto& dialog = static_cast<ExpiringDocumentsDialog&>(d);
            // With 0 days ahead the document that ended two days ago is still listed. The changed
            // number is also what has to be in the settings file at the end.
            dialog.days_spin->setValue(0);
            // QCOMPARE leaves its function with a plain return, which does not compile in a
            // function that returns an int. The inner function without a result takes it.
            [&] { QCOMPARE(dialog.documents_table->item(0, 5)->text(), QStringLiteral("abgelaufen")); }();
            // Takes the row as a double-click would. The result is then passed on as the dialog
            // itself has set it, instead of a fixed code.
            dialog.choose_row(0);
            return dialog.result();
        });
        s.w.expiring_action->trigger();
        QCOMPARE(s.w.current_supplier_id.value_or(0), other);
        QCOMPARE(stored_settings()["expiry_days"].get<int>(), 0);
    }
};

// Creates the application object the widgets need and runs all test slots. The .moc file is
// included below because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestExpiryWindow)
#include "test_expiry_window.moc"

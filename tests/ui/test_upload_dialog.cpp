// The upload dialog, driven through the real window.
#include "DialogSupport.h"
#include "WindowSupport.h"

#include "db/Database.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <memory>

namespace {

// Path and label of the upload dialog; the other fields keep their preset.
QVariantMap upload_input(const QString& paths, const QString& label)
{
    // The keys are the object names of the dialog's widgets, the same ones that findChild looks up
    // further down; a renamed widget has to be renamed here too.
    return QVariantMap{{QStringLiteral("path_edit"), paths}, {QStringLiteral("label_edit"), label}};
}

// The order has to match the entries of the type box, because typ_index in the data rows picks
// from this list: index 1 is preisliste_einkauf.
const QStringList kTypValues = {QStringLiteral("allgemein"), QStringLiteral("preisliste_einkauf"),
                                QStringLiteral("preisliste_verkauf")};

// Sorting by id takes a later insert to have the higher id. Index i then lines up with the i-th
// uploaded source, whatever order all_files returns.
QVector<FileRecord> files_in_upload_order(MainWindow& w, qint64 supplier_id)
{
    QVector<FileRecord> files = w.service->all_files(supplier_id);
    std::sort(files.begin(), files.end(), [](const FileRecord& a, const FileRecord& b) { return a.id() < b.id(); });
    return files;
}

// Recorded boxes read kind|title|text. The dialog has no text of its own, hence the bar at the
// end.
const QString kDialog = QStringLiteral("dialog|Datei hochladen|");
const QString kSuccess = QStringLiteral("information|Erfolg|Dateien gespeichert.");

} // namespace

// The tests share one pattern: build a TestWindow, log in, queue the answers, click the upload
// button, then compare the recorded boxes and the stored files. Answers are queued before the
// click, because the click itself opens the dialog.
class TestUploadDialog : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so recording
    // starts separately for every row.
    void init()
    {
        LR_REQUIRE_BACK_END();
        Prompt::start_recording();
    }

    void without_supplier_warns_and_opens_nothing()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // After login a supplier is already selected, as the other tests rely on when they
        // dereference current_supplier_id. Rendering id 0 takes that selection away.
        s.w.render_details(0);
        s.w.upload_button->click();
        // The whole list is compared, so a dialog that opened after the warning would show up as a
        // second entry.
        QCOMPARE(shown_boxes(),
                 QStringList{QStringLiteral("warning|Kein Lieferant|Bitte wähle zuerst einen Lieferanten aus.")});
    }

    void dialog_offers_types_date_and_fields()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // A failed check inside the callback cannot prove that the callback ran at all; this flag
        // does, once the click has returned.
        bool inspected = false;
        Prompt::queue_dialog([&](QDialog& d) {
            inspected = true;
            // On failure QVERIFY and QCOMPARE leave the function with a plain return, which does
            // not compile in a lambda that returns int. The inner lambda returns nothing and takes
            // those exits, so the outer one still answers Rejected and the dialog closes.
            [&] {
                QVERIFY(d.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
                auto* form = qobject_cast<QFormLayout*>(d.layout());
                QVERIFY(form);
                QStringList labels;
                // itemAt gives null for a row without a label, such as one spanning both columns.
                // Such rows are skipped, and the labels keep their order from top to bottom.
                for (int row = 0; row < form->rowCount(); ++row)
                    if (auto* item = form->itemAt(row, QFormLayout::LabelRole))
                        labels << qobject_cast<QLabel*>(item->widget())->text();
                QCOMPARE(labels, (QStringList{"Typ", "Datei", "Gültig ab", "Gültig bis", "Flag/Label"}));

                auto* typ_combo = d.findChild<QComboBox*>(QStringLiteral("typ_combo"));
                QVERIFY(typ_combo);
                QCOMPARE(typ_combo->count(), 3);
                const QStringList texts = {"Allgemein", "Einkaufspreisliste", "Verkaufspreisliste"};
                const QStringList values = {"allgemein", "preisliste_einkauf", "preisliste_verkauf"};
                // Text and data are checked as a pair: the entry reading Einkaufspreisliste must
                // carry preisliste_einkauf, since the data is what ends up in the record's typ.
                for (int i = 0; i < 3; ++i) {
                    QCOMPARE(typ_combo->itemText(i), texts.at(i));
                    QCOMPARE(typ_combo->itemData(i).toString(), values.at(i));
                }
                QCOMPARE(typ_combo->currentIndex(), 0);

                auto* path_row = d.findChild<QWidget*>(QStringLiteral("path_row"));
                QVERIFY(path_row);
                // Searching from path_row instead of the dialog also proves that the field and its
                // button sit in the same row widget.
                auto* path_edit = path_row->findChild<QLineEdit*>(QStringLiteral("path_edit"));
                auto* browse_btn = path_row->findChild<QPushButton*>(QStringLiteral("browse_btn"));
                QVERIFY(path_edit && browse_btn);
                QCOMPARE(path_edit->placeholderText(), QStringLiteral("Pfad zur Datei"));
                QVERIFY(path_edit->text().isEmpty());
                QCOMPARE(browse_btn->text(), QStringLiteral("Datei wählen"));

                auto* gueltig_edit = d.findChild<QDateEdit*>(QStringLiteral("gueltig_edit"));
                QVERIFY(gueltig_edit);
                QVERIFY(gueltig_edit->calendarPopup());
                QCOMPARE(gueltig_edit->date(), QDate::currentDate());

                auto* label_edit = d.findChild<QLineEdit*>(QStringLiteral("label_edit"));
                QVERIFY(label_edit);
                QCOMPARE(label_edit->placeholderText(), QStringLiteral("Label (erforderlich)"));
            }();
            // Rejected plays the part of Cancel, so the checks after the click can expect no
            // success box and no record.
            return int(QDialog::Rejected);
        });
        s.w.upload_button->click();
        QVERIFY(inspected);
        // Cancel stores nothing and says nothing.
        QCOMPARE(shown_boxes(), QStringList{kDialog});
        QVERIFY(s.w.service->all_files(*s.w.current_supplier_id).isEmpty());
    }

    void choosing_files_replaces_the_path_and_cancelling_keeps_it()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const QString a = write_file(s.dir.file("a.txt"), "A");
        const QString b = write_file(s.dir.file("b.csv"), "B");
        const QString c = write_file(s.dir.file("c.pdf"), "C");
        // Three answers for three clicks, taken in this order: two files, an empty list for a
        // cancelled chooser, then one file. The path therefore goes from a;b to an unchanged a;b
        // and then to c alone, replaced and not appended.
        Prompt::queue_files({a, b});
        Prompt::queue_files({});
        Prompt::queue_files({c});
        QStringList seen;
        Prompt::queue_dialog(
            answer_dialog({{QStringLiteral("label_edit"), QStringLiteral("Q1")}}, Press::Ok, [&seen](QDialog& d) {
                auto* browse_btn = d.findChild<QPushButton*>(QStringLiteral("browse_btn"));
                auto* path_edit = d.findChild<QLineEdit*>(QStringLiteral("path_edit"));
                QVERIFY(browse_btn && path_edit);
                // The text is noted after every click, because the final value alone would not
                // show whether the cancelled chooser had cleared the field in between.
                for (int i = 0; i < 3; ++i) {
                    browse_btn->click();
                    seen << path_edit->text();
                }
            }));
        s.w.upload_button->click();

        QCOMPARE(seen, (QStringList{a + ";" + b, a + ";" + b, c}));
        const QString filter = QStringLiteral("Dokumente (*.pdf *.xls *.xlsx *.csv *.txt *.msg);;Alle Dateien (*.*)");
        // The cancelled chooser counts as well, so the filter and the pick entry are each expected
        // three times.
        QCOMPARE(Prompt::file_filters(), (QStringList{filter, filter, filter}));
        const QString pick = QStringLiteral("files|Dateien auswählen|");
        QCOMPARE(shown_boxes(), (QStringList{kDialog, pick, pick, pick, kSuccess}));
        const QVector<FileRecord> files = files_in_upload_order(s.w, *s.w.current_supplier_id);
        // One record with the content of c.pdf shows that a and b, chosen first and then replaced,
        // were not uploaded.
        QCOMPARE(files.size(), 1);
        QCOMPARE(stored_content(s.w, files.at(0)), QByteArray("C"));
    }

    void confirming_uploads_the_pieces_or_refuses_data()
    {
        QTest::addColumn<QString>("paths");
        QTest::addColumn<QString>("label");
        // Index into kTypValues, not the visible text.
        QTest::addColumn<int>("typ_index");
        // An invalid QDate means that the test leaves the date field alone and expects today's
        // date in the record.
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("uploaded"); // source files in upload order
        // Empty for rows that succeed. When it is set, the test ends after checking the refusal
        // and does not look at the uploaded column.
        QTest::addColumn<QString>("box");          // the box instead of success

        const QString no_file = QStringLiteral("warning|Keine Datei|Bitte wähle mindestens eine Datei aus.");
        const QString no_label = QStringLiteral("warning|Pflichtfeld|Bitte ein Label angeben.");
        QTest::newRow("one file, preset date") << "a.txt"
                                               << "Q1" << 0 << QDate() << QStringList{"a.txt"} << "";
        // Splitting at the semicolon gives a.txt, an empty piece, c.pdf and another empty piece;
        // two uploads remain.
        QTest::newRow("empty pieces skipped, future date")
            << "a.txt;;c.pdf;"
            << "Q1" << 1 << QDate(2031, 2, 3) << QStringList{"a.txt", "c.pdf"} << "";
        // The second piece is " b.txt" with its blank. The test creates a file of just that name
        // and none called b.txt, so a trimmed path would not be found.
        QTest::newRow("blank after separator stays with the path")
            << "a.txt; b.txt"
            << "Q1" << 2 << QDate(2024, 12, 31) << QStringList{"a.txt", " b.txt"} << "";
        QTest::newRow("label trimmed") << "c.pdf"
                                       << "  Haupt  " << 0 << QDate() << QStringList{"c.pdf"} << "";
        // Duplicates are not merged: two records are expected, each with its own stored copy.
        QTest::newRow("same path twice") << "a.txt;a.txt"
                                         << "Q1" << 0 << QDate() << QStringList{"a.txt", "a.txt"} << "";
        // Pieces made only of blanks count as empty, although a blank in front of a name is kept.
        QTest::newRow("only separators and blanks") << " ; ;  ;"
                                                    << "Q1" << 0 << QDate() << QStringList() << no_file;
        // Both fields are wrong here, and only the box about the file may appear, which fixes the
        // order of the two checks.
        QTest::newRow("no path and no label: path first") << ""
                                                          << "" << 0 << QDate() << QStringList() << no_file;
        // The label is judged after trimming, so three blanks are the same as no label.
        QTest::newRow("label of blanks") << "a.txt"
                                         << "   " << 0 << QDate() << QStringList() << no_label;
    }
    void confirming_uploads_the_pieces_or_refuses()
    {
        QFETCH(QString, paths);
        QFETCH(QString, label);
        QFETCH(int, typ_index);
        QFETCH(QDate, date);
        QFETCH(QStringList, uploaded);
        QFETCH(QString, box);

        TestWindow s;
        QVERIFY(login_admin(s.w));
        // Relative paths: a leading blank then names a different file.
        for (const char* name : {"a.txt", " b.txt", "c.pdf"})
            write_file(s.dir.file(QString::fromLatin1(name)), QByteArray("content of ") + name);
        const qint64 supplier = *s.w.current_supplier_id;

        QVariantMap input = upload_input(paths, label);
        // The type is given by its stored value, the item data of the box, and not by the German
        // text on show.
        input.insert(QStringLiteral("typ_combo"), kTypValues.at(typ_index));
        if (date.isValid()) // else the preset date stays
            input.insert(QStringLiteral("gueltig_edit"), date);
        Prompt::queue_dialog(answer_dialog(input));
        s.w.upload_button->click();

        const QVector<FileRecord> files = files_in_upload_order(s.w, supplier);
        // A refusal must come before anything is stored, so besides the box the supplier's file
        // list has to be empty.
        if (!box.isEmpty()) {
            QCOMPARE(shown_boxes(), (QStringList{kDialog, box}));
            QVERIFY(files.isEmpty());
            return;
        }
        // One success box for the whole batch: a row with two files still records exactly two
        // entries.
        QCOMPARE(shown_boxes(), (QStringList{kDialog, kSuccess}));
        QCOMPARE(files.size(), uploaded.size());
        const QString expected_date = (date.isValid() ? date : QDate::currentDate()).toString("yyyy-MM-dd");
        QSet<QString> stored_paths;
        for (int i = 0; i < files.size(); ++i) {
            const FileRecord& f = files.at(i);
            // Each source file holds its own name, so a swapped order or a lost leading blank
            // shows up as wrong content.
            QCOMPARE(stored_content(s.w, f), "content of " + uploaded.at(i).toUtf8());
            QCOMPARE(f.text_or_empty(QStringLiteral("typ")), kTypValues.at(typ_index));
            QCOMPARE(f.text_or_empty("gueltig_ab"), expected_date);
            QCOMPARE(f.text_or_empty("label"), label.trimmed());
            // Who was logged in: on a server the person's own login.
            QCOMPARE(f.text_or_empty("user"), kOnServer ? s.w.service->current_user->username : QStringLiteral("admin"));
            stored_paths.insert(f.text_or_empty("path"));
        }
        QCOMPARE(stored_paths.size(), files.size()); // a second copy never overwrites the first
        // Rendered again: the history lists every file, the table the one current file.
        QCOMPARE(s.w.history_tree->topLevelItemCount(), files.size());
        // All files of one batch share type and date, so only the last one uploaded counts as
        // current. With a.txt and c.pdf the history has two entries and this table one, named
        // after c.pdf.
        QCOMPARE(s.w.current_table->rowCount(), 1);
        QCOMPARE(s.w.current_table->item(0, 2)->text(), files.last().text_or_empty("filename"));
    }

    void failing_file_ends_the_batch_without_render()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        const QString first = write_file(s.dir.file("first.txt"), "1");
        // Only the path is made; the file is never written. It stands between two good files, so
        // the test can tell stopping from skipping.
        const QString missing = s.dir.file("missing.txt");
        const QString third = write_file(s.dir.file("third.txt"), "3");
        // Something stored before, so that "unchanged" is visible in the tables.
        const QString old = write_file(s.dir.file(QStringLiteral("old.txt")), "0");
        Prompt::queue_dialog(answer_dialog(upload_input(old, QStringLiteral("Q1"))));
        s.w.upload_button->click();
        QCOMPARE(s.w.current_table->rowCount(), 1);
        QCOMPARE(s.w.history_tree->topLevelItemCount(), 1);
        const QString current_before = s.w.current_table->item(0, 2)->text();
        // Drops the entries of the first upload, so the comparison below covers the second one
        // alone.
        Prompt::shown().clear();

        const QString batch = first + QLatin1Char(';') + missing + QLatin1Char(';') + third;
        Prompt::queue_dialog(answer_dialog(upload_input(batch, QStringLiteral("Q1"))));
        s.w.upload_button->click();

        QCOMPARE(shown_boxes(),
                 (QStringList{kDialog, "critical|Fehler|Konnte Dateien nicht speichern: Quelldatei nicht gefunden: " +
                                           QDir::toNativeSeparators(missing)}));
        const QVector<FileRecord> files = files_in_upload_order(s.w, supplier);
        // The old file and first.txt make two. A batch that went on after the failure would have
        // stored third.txt as a third.
        QCOMPARE(files.size(), 2);
        QCOMPARE(stored_content(s.w, files.last()), QByteArray("1"));
        QCOMPARE(s.w.current_table->rowCount(), 1);
        QCOMPARE(s.w.current_table->item(0, 2)->text(), current_before);
        // The service already reports two files while the tree still shows one: after a failure
        // the window is not drawn again, so the stored first.txt is not visible yet.
        QCOMPARE(s.w.history_tree->topLevelItemCount(), 1);
    }

    void viewer_in_admin_mode_is_refused()
    {
        LR_SKIP_ON_SERVER("on a server a person who may only read does not get into admin mode: test_manage_users");
        TestWindow s;
        add_viewer(QStringLiteral("leser"), QStringLiteral("pw"));
        QVERIFY(login_as(s.w, QStringLiteral("leser"), QStringLiteral("pw")));
        const QString a = write_file(s.dir.file("a.txt"), "A");
        // Two pieces but one expected warning: the refusal ends the batch and is not repeated for
        // each file.
        const QString twice = a + QLatin1Char(';') + a;
        Prompt::queue_dialog(answer_dialog(upload_input(twice, QStringLiteral("Q1"))));
        s.w.upload_button->click();
        QCOMPARE(shown_boxes(), (QStringList{kDialog, "warning|Keine Berechtigung|Admin-Rechte erforderlich."}));
        QVERIFY(s.w.service->all_files(*s.w.current_supplier_id).isEmpty());
        // Looks for files left in the archive, hidden ones included, since a copy made before the
        // refusal would not show in the records. Empty folders are no failure.
        QDirIterator archived(s.dir.file("data/suppliers"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY(!archived.hasNext());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestUploadDialog)
#include "test_upload_dialog.moc"

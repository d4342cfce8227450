// Adding, editing and deleting contacts through the real window.
#include "DialogSupport.h"
#include "WindowSupport.h"

#include "db/Database.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Logs in and expands "Kontaktpersonen": a collapsed section disables its buttons.
bool login_with_sections(MainWindow& w, const QString& user, const QString& password)
{
    // A failed login returns here, so the caller's QVERIFY ends the test before a section or
    // button is touched.
    if (!login_as(w, user, password))
        return false;
    expand_sections(w, {QStringLiteral("contacts_section")});
    // click() on a disabled button does nothing, so a test would fail later with an empty list of
    // boxes; this result makes it stop at the login step instead.
    return w.contact_add_btn->isEnabled();
}

// Takes the name and password from admin_account and passes them on to login_with_sections. Check
// the result before going on: several tests dereference current_supplier_id right after it.
bool admin_with_sections(MainWindow& w)
{
    const QPair<QString, QString> admin = admin_account(w);
    return login_with_sections(w, admin.first, admin.second);
}

// Stored contacts by name, each as its columns with "<null>" for no value.
QMap<QString, QVariantMap> stored_contacts(MainWindow& w, qint64 supplier_id)
{
    // QMap sorts by key, so keys() gives the names alphabetically whatever order the service
    // returns. Two contacts with the same name would collapse into one entry, so tests that count
    // entries need distinct names.
    QMap<QString, QVariantMap> out;
    for (const ContactRecord& c : w.service->get_supplier_detail(supplier_id).contacts) {
        QVariantMap row;
        // The fallback keeps a stored empty string apart from a missing value: confirm() expects
        // blank input to end as "<null>", and an empty string would fail there.
        for (const char* column : {"telefon", "email", "rolle", "notizen"})
            row.insert(column, c.text(column).value_or(QStringLiteral("<null>")));
        out.insert(c.text_or_empty("name"), row);
    }
    return out;
}

// Returns the id of the first contact with exactly this name, or 0 if none matches.
qint64 contact_id(MainWindow& w, qint64 supplier_id, const QString& name)
{
    for (const ContactRecord& c : w.service->get_supplier_detail(supplier_id).contacts)
        if (c.text_or_empty("name") == name)
            return c.id();
    return 0;
}

// Boxes are compared as kind, title and text joined by "|". A dialog has no text, so its entry
// ends with the bar, as in "dialog|Kontakt anlegen|".
const QString kNoContact = QStringLiteral("warning|Kein Kontakt|Bitte einen Kontakt in der Tabelle wählen.");
const QString kAsk = QStringLiteral("question|Löschen|Kontakt wirklich löschen?");
const QString kRefused = QStringLiteral("warning|Keine Berechtigung|Admin-Rechte erforderlich.");
// Expected columns of a start contact, with the same four keys that stored_contacts fills; a
// missing or extra key would make the maps unequal. The data rows copy this map and change only
// what the edit should change.
const QVariantMap kErika = {{"telefon", "+49 30 654321"},
                            {"email", "erika.musterfrau@beispiel.de"},
                            {"rolle", "Einkauf"},
                            {"notizen", "<null>"}};
// The contact that confirm() leaves alone; comparing it in every row shows that an add or edit
// does not spill over to its neighbour.
const QVariantMap kMax = {{"telefon", "+49 30 123456"},
                          {"email", "max.mustermann@beispiel.de"},
                          {"rolle", "Vertrieb"},
                          {"notizen", "<null>"}};

} // namespace

// Each test opens its own window, logs in, clicks a button and compares the recorded boxes, mostly
// together with the stored contacts. Answers have to be queued before the click, because the
// dialog or question runs while click() is still on the stack.
class TestContactDialogs : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before every test function and every data row. The tests compare the whole
    // list of boxes, so nothing recorded by an earlier row may remain in it.
    void init()
    {
        LR_REQUIRE_BACK_END();
        Prompt::start_recording();
    }

    void add_without_supplier_warns()
    {
        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        // Replaces the supplier that is current after login with id 0, which counts as none
        // chosen.
        s.w.render_details(0);
        s.w.contact_add_btn->click();
        // A list with this single entry also shows that the add dialog did not open before the
        // warning.
        QCOMPARE(shown_boxes(),
                 QStringList{QStringLiteral("warning|Kein Lieferant|Bitte wähle einen Lieferanten aus.")});
    }

    void edit_or_delete_without_contact_warns_data()
    {
        QTest::addColumn<bool>("del");
        QTest::newRow("edit") << false;
        QTest::newRow("delete") << true;
    }
    void edit_or_delete_without_contact_warns()
    {
        QFETCH(bool, del);
        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        // A new supplier starts without contacts, so the table has no current row for the buttons
        // to act on.
        s.w.render_details(s.w.service->create_supplier(QStringLiteral("Leer")));
        QCOMPARE(s.w.contacts_table->rowCount(), 0);
        // A yes is waiting in case delete asks anyway; the question would then appear as a second
        // box and fail the comparison.
        Prompt::queue_question(true);
        (del ? s.w.contact_delete_btn : s.w.contact_edit_btn)->click();
        QCOMPARE(shown_boxes(), QStringList{kNoContact});
    }

    // After start-up and login nothing is highlighted, but the first row is current.
    void edit_acts_on_current_row_without_highlight_data()
    {
        // -1 leaves the table exactly as the login left it; any other value becomes the current
        // row while row 0 is highlighted.
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("prefill");
        QTest::newRow("first row after start-up")
            << -1 << QStringList{"Erika Musterfrau", "+49 30 654321", "erika.musterfrau@beispiel.de", "Einkauf", ""};
        QTest::newRow("current second row, highlight elsewhere")
            << 1 << QStringList{"Max Mustermann", "+49 30 123456", "max.mustermann@beispiel.de", "Vertrieb", ""};
    }
    void edit_acts_on_current_row_without_highlight()
    {
        QFETCH(int, row);
        QFETCH(QStringList, prefill);
        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        // Only the last argument carries a value, the note; nullopt leaves the other columns as
        // they are. With a note stored, an empty note field in the dialog proves that it was left
        // out, not that there was none.
        s.w.service->update_contact(contact_id(s.w, supplier, prefill.at(0)), std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, QStringLiteral("geheime Notiz"));
        QVERIFY(s.w.contacts_table->selectedItems().isEmpty());
        // Selecting row 0 can move the current cell as well, so it is set once more afterwards
        // without touching the selection. For row 1 this ends with Erika highlighted and Max
        // current, and the dialog has to show Max.
        if (row >= 0) {
            s.w.contacts_table->setCurrentCell(row, 0, QItemSelectionModel::NoUpdate);
            s.w.contacts_table->selectRow(0);
            s.w.contacts_table->setCurrentCell(row, 0, QItemSelectionModel::NoUpdate);
        }

        QStringList texts;
        QStringList labels;
        // These start values would all fail the checks below, so a dialog that never opens or
        // lacks the note field cannot pass unnoticed.
        bool help_button = false;
        int note_height = 0;
        bool rich = true;
        // The lambda runs during the click and only collects values. QCOMPARE leaves the function
        // it stands in with a plain return, which does not fit a lambda returning int, so the
        // checks follow after the click.
        Prompt::queue_dialog([&](QDialog& d) {
            help_button = d.windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
            auto* form = qobject_cast<QFormLayout*>(d.layout());
            // With another kind of layout, form is null, the list stays empty and the label check
            // fails. Rows without a label, such as one holding only buttons, are passed over.
            for (int r = 0; form && r < form->rowCount(); ++r)
                if (auto* item = form->itemAt(r, QFormLayout::LabelRole))
                    labels << qobject_cast<QLabel*>(item->widget())->text();
            // The order matches prefill: name, phone, mail, role, then the note. "<missing>" tells
            // an absent field from an empty one.
            for (const char* name : {"name_edit", "tel_edit", "email_edit", "rolle_edit"}) {
                auto* line = d.findChild<QLineEdit*>(QString::fromLatin1(name));
                texts << (line ? line->text() : QStringLiteral("<missing>"));
            }
            auto* note = d.findChild<QTextEdit*>(QStringLiteral("notiz_edit"));
            texts << (note ? note->toPlainText() : QStringLiteral("<missing>"));
            if (note) {
                // The height is fixed only if minimum and maximum agree; -1 stands for a field
                // that can still grow or shrink.
                note_height = note->minimumHeight() == note->maximumHeight() ? note->maximumHeight() : -1;
                rich = note->acceptRichText();
            }
            // Cancelling keeps both contacts unchanged for the delete step further down.
            return int(QDialog::Rejected);
        });
        s.w.contact_edit_btn->click();

        QCOMPARE(shown_boxes(), QStringList{"dialog|Kontakt bearbeiten|"});
        QCOMPARE(texts, prefill); // the stored note is not fetched
        QVERIFY(help_button);
        QCOMPARE(labels, (QStringList{"Name*", "Telefon", "E-Mail", "Rolle", "Notiz"}));
        QCOMPARE(note_height, 80);
        QVERIFY(!rich);

        // "Löschen" asks about the same row; No keeps it.
        s.w.contact_delete_btn->click();
        // The edit dialog is still in the record, so only the last box is compared. No answer was
        // queued for this question, and it counts as No.
        QCOMPARE(shown_boxes().last(), kAsk);
        QCOMPARE(stored_contacts(s.w, supplier).size(), 2);
    }

    void confirm_data()
    {
        QTest::addColumn<bool>("edit");           // edits Erika Musterfrau, else adds
        QTest::addColumn<QString>("stored_note"); // Erika's note beforehand
        QTest::addColumn<QVariantMap>("input");
        QTest::addColumn<QString>("box");       // shown instead of nothing
        QTest::addColumn<QStringList>("names"); // the table afterwards
        QTest::addColumn<QString>("contact");   // the changed contact's name
        QTest::addColumn<QVariantMap>("expected");

        // Text is trimmed at both ends and blank fields become no value: " 0800 " is stored as
        // "0800", "  " as "<null>". The break between "Zeile 1" and "Zeile 2" stays, as it lies
        // inside the note.
        QTest::newRow("add, trimmed, empty fields without value")
            << false << ""
            << QVariantMap{{"name_edit", " Anna Alt "},
                           {"tel_edit", " 0800 "},
                           {"email_edit", "  "},
                           {"rolle_edit", " Chefin "},
                           {"notiz_edit", "\n\n  Zeile 1\nZeile 2 \n \n"}}
            << "" << QStringList{"Anna Alt", "Erika Musterfrau", "Max Mustermann"} << "Anna Alt"
            << QVariantMap{
                   {"telefon", "0800"}, {"email", "<null>"}, {"rolle", "Chefin"}, {"notizen", "Zeile 1\nZeile 2"}};
        QTest::newRow("add, note of blanks and line breaks")
            << false << "" << QVariantMap{{"name_edit", "Zora"}, {"notiz_edit", " \n\t\n "}} << ""
            << QStringList{"Erika Musterfrau", "Max Mustermann", "Zora"} << "Zora"
            << QVariantMap{{"telefon", "<null>"}, {"email", "<null>"}, {"rolle", "<null>"}, {"notizen", "<null>"}};
        // The phone number is valid, yet nothing may be stored without a name. No new contact
        // exists to compare, so Erika is checked instead.
        QTest::newRow("add, blank name") << false << "" << QVariantMap{{"name_edit", "   "}, {"tel_edit", "1"}}
                                         << "warning|Pflichtfeld|Name darf nicht leer sein."
                                         << QStringList{"Erika Musterfrau", "Max Mustermann"} << "Erika Musterfrau"
                                         << kErika;

        // Phone and mail are not part of the input, so they keep their prefilled values and the
        // expectation starts from kErika.
        QVariantMap renamed = kErika;
        renamed["rolle"] = "Leitung";
        renamed["notizen"] = "neu";
        QTest::newRow("edit, new name, role and note")
            << true << "alt"
            << QVariantMap{{"name_edit", " Erika Neu "}, {"rolle_edit", "Leitung"}, {"notiz_edit", "neu"}} << ""
            << QStringList{"Erika Neu", "Max Mustermann"} << "Erika Neu" << renamed;
        // Editing differs from adding: a blank field does not clear the column. The phone is
        // emptied to "" but "+49 30 654321" stays, and the note "alt" survives because the dialog
        // opens with an empty note.
        QVariantMap kept = kErika;
        kept["notizen"] = "alt";
        QTest::newRow("edit, emptied fields and empty note keep stored values")
            << true << "alt" << QVariantMap{{"tel_edit", ""}, {"email_edit", " "}, {"rolle_edit", ""}} << ""
            << QStringList{"Erika Musterfrau", "Max Mustermann"} << "Erika Musterfrau" << kept;
        // The role "X" must not be stored either: a blank name drops the whole edit.
        QTest::newRow("edit, blank name")
            << true << "alt" << QVariantMap{{"name_edit", " "}, {"rolle_edit", "X"}}
            << "warning|Pflichtfeld|Name darf nicht leer sein." << QStringList{"Erika Musterfrau", "Max Mustermann"}
            << "Erika Musterfrau" << kept;
    }
    void confirm()
    {
        QFETCH(bool, edit);
        QFETCH(QString, stored_note);
        QFETCH(QVariantMap, input);
        QFETCH(QString, box);
        QFETCH(QStringList, names);
        QFETCH(QString, contact);
        QFETCH(QVariantMap, expected);

        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        if (!stored_note.isEmpty())
            s.w.service->update_contact(contact_id(s.w, supplier, "Erika Musterfrau"), std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, stored_note);

        // The keys of input are the object names of the dialog's fields; fields not listed keep
        // what the dialog put there.
        Prompt::queue_dialog(answer_dialog(input));
        (edit ? s.w.contact_edit_btn : s.w.contact_add_btn)->click();

        const QString dialog = edit ? "dialog|Kontakt bearbeiten|" : "dialog|Kontakt anlegen|";
        QCOMPARE(shown_boxes(), box.isEmpty() ? QStringList{dialog} : (QStringList{dialog, box}));
        const QMap<QString, QVariantMap> contacts = stored_contacts(s.w, supplier);
        // names is compared twice, with the sorted keys here and with the table column below, so
        // each data row has to list it alphabetically.
        QCOMPARE(QStringList(contacts.keys()), names);
        QCOMPARE(contacts.value(contact), expected);
        QCOMPARE(contacts.value("Max Mustermann"), kMax);
        // Rendered again: the table in stored order, its first row current and selected.
        QCOMPARE(column_texts(s.w.contacts_table, 0), names);
        QCOMPARE(s.w.contacts_table->currentRow(), 0);
        // Selection is checked only after a stored change, which renders the table again. After
        // login nothing is highlighted, and a blank name changes nothing to render.
        if (box.isEmpty()) {
            QCOMPARE(s.w.contacts_table->selectionModel()->selectedRows().size(), 1);
            QCOMPARE(s.w.contacts_table->selectionModel()->selectedRows().first().row(), 0);
        }
    }

    void delete_asks_first_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void delete_asks_first()
    {
        QFETCH(bool, yes);
        TestWindow s;
        QVERIFY(admin_with_sections(s.w));
        const qint64 supplier = *s.w.current_supplier_id;
        // Row 1 is Max, so a delete that took the first row instead would remove Erika and be
        // noticed.
        s.w.contacts_table->setCurrentCell(1, 0);
        // Added behind the table's back: only a render would show it.
        s.w.service->add_contact(supplier, QStringLiteral("Anton"));

        Prompt::queue_question(yes);
        s.w.contact_delete_btn->click();

        QCOMPARE(shown_boxes(), QStringList{kAsk});
        if (yes) {
            // Three contacts less Max leaves two, and the table now shows Anton, which proves the
            // render.
            QCOMPARE(QStringList(stored_contacts(s.w, supplier).keys()), (QStringList{"Anton", "Erika Musterfrau"}));
            QCOMPARE(column_texts(s.w.contacts_table, 0), (QStringList{"Anton", "Erika Musterfrau"}));
            QCOMPARE(s.w.contacts_table->currentRow(), 0);
        } else {
            // All three are stored while the table still lists two with row 1 current, so
            // answering No did not render.
            QCOMPARE(stored_contacts(s.w, supplier).size(), 3);
            QCOMPARE(column_texts(s.w.contacts_table, 0), (QStringList{"Erika Musterfrau", "Max Mustermann"}));
            QCOMPARE(s.w.contacts_table->currentRow(), 1);
        }
    }

    void refusals_and_failures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("viewer");
        QTest::addColumn<QStringList>("shown");
        const QString replaced = QStringLiteral("Daten wurden wiederhergestellt. Bitte Anwendung neu starten.");
        // The dialog or question comes before the refusal, so every row expects two boxes in this
        // order.
        QTest::newRow("viewer adds") << "add" << true << QStringList{"dialog|Kontakt anlegen|", kRefused};
        QTest::newRow("viewer edits") << "edit" << true << QStringList{"dialog|Kontakt bearbeiten|", kRefused};
        QTest::newRow("viewer deletes") << "delete" << true << QStringList{kAsk, kRefused};
        QTest::newRow("failing add") << "add" << false
                                     << QStringList{"dialog|Kontakt anlegen|",
                                                    "critical|Fehler|Aktion fehlgeschlagen: " + replaced};
        QTest::newRow("failing edit") << "edit" << false
                                      << QStringList{"dialog|Kontakt bearbeiten|",
                                                     "critical|Fehler|Aktion fehlgeschlagen: " + replaced};
        // Delete reports a failure with its own wording, while add and edit share one.
        QTest::newRow("failing delete") << "delete" << false
                                        << QStringList{kAsk, "critical|Fehler|Konnte nicht löschen: " + replaced};
    }
    void refusals_and_failures()
    {
        QFETCH(QString, action);
        QFETCH(bool, viewer);
        QFETCH(QStringList, shown);
        if (viewer && kOnServer)
            QSKIP("on a server a person who may only read does not get into admin mode: test_manage_users");
        TestWindow s;
        if (viewer) {
            // The account has to exist before the login on the next line.
            add_viewer(QStringLiteral("leser"), QStringLiteral("pw"));
            QVERIFY(login_with_sections(s.w, QStringLiteral("leser"), QStringLiteral("pw")));
        } else {
            QVERIFY(admin_with_sections(s.w));
            s.w.service->mark_data_replaced(); // every change now fails with an ordinary error
        }
        const qint64 supplier = *s.w.current_supplier_id;
        // Reading still works after mark_data_replaced, so the contacts can be compared before and
        // after in the failing rows too.
        const QMap<QString, QVariantMap> before = stored_contacts(s.w, supplier);

        // Both a dialog answer and a yes are queued for every action, and each action uses the one
        // it asks for. The name is not blank, so add and edit get past the required field check
        // and reach the service.
        Prompt::queue_dialog(answer_dialog(
            {{QStringLiteral("name_edit"), QStringLiteral("Neu")}, {QStringLiteral("tel_edit"), QStringLiteral("1")}}));
        Prompt::queue_question(true);
        if (action == "add")
            s.w.contact_add_btn->click();
        else if (action == "edit")
            s.w.contact_edit_btn->click();
        else
            s.w.contact_delete_btn->click();

        QCOMPARE(shown_boxes(), shown);
        // Comparing the full maps also catches a change to a single column, not just an added or
        // removed contact.
        QCOMPARE(stored_contacts(s.w, supplier), before);
    }
};

QTEST_MAIN(TestContactDialogs)
#include "test_contact_dialogs.moc"

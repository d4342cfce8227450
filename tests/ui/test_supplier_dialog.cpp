// Creating and editing suppliers through the real window.
#include "DialogSupport.h"
#include "WindowSupport.h"

#include "db/Database.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

namespace {

// Stored columns, with "<null>" for no value.
QVariantMap stored(MainWindow& w, qint64 id)
{
    // An unknown id gives an empty map. NULL and empty text are kept apart on purpose, since the
    // tests check that blank input is stored as NULL.
    QVariantMap out;
    const SupplierDetail detail = w.service->get_supplier_detail(id);
    if (!detail.supplier)
        return out;
    for (const char* column : {"name", "nummer", "adresse", "stadt", "land", "steuernr", "website", "notizen"})
        out.insert(column, detail.supplier->text(column).value_or(QStringLiteral("<null>")));
    return out;
}

const QString kSaved = QStringLiteral("information|Erfolg|Lieferant gespeichert.");
const QString kNoName = QStringLiteral("warning|Pflichtfeld|Name darf nicht leer sein.");
// Each back end's own message reaches the user unchanged.
const QString kUnique = QStringLiteral("critical|Fehler|Aktion fehlgeschlagen: ") +
                        (kOnServer ? QStringLiteral("duplicate key value violates unique constraint \"suppliers_nummer_key\"")
                                   : QStringLiteral("UNIQUE constraint failed: suppliers.nummer"));

} // namespace

// The tests queue an answer for the next dialog, click the real button and then compare what was
// recorded with what was stored. Boxes appear as "kind|title|text", with the dialog itself first
// and its outcome second. The window, the supplier list and the database are checked separately,
// because the list may lag behind the database.
class TestSupplierDialog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        LR_REQUIRE_BACK_END();
        Prompt::start_recording();
    }

    void edit_without_supplier_warns()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // Id 0 belongs to no supplier, so the window is left without a current one while the edit
        // button can still be clicked.
        s.w.render_details(0);
        s.w.edit_supplier_btn->click();
        QCOMPARE(shown_boxes(),
                 QStringList{QStringLiteral("warning|Kein Lieferant|Bitte wähle zuerst einen Lieferanten aus.")});
    }

    void dialog_rows_and_prefill_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("values");
        // Seven values, in the order in which the test below reads the line edits.
        QTest::newRow("create starts empty") << false << "Lieferant anlegen" << QStringList{"", "", "", "", "", "", ""};
        // The name was changed behind the list's back: the dialog reads the database.
        QTest::newRow("edit starts with stored data")
            << true << "Lieferant bearbeiten"
            << QStringList{"Geändert KG", "L-001", "Hauptstrasse 1", "Berlin", "DE", "", "https://www.beispiel.de"};
    }
    void dialog_rows_and_prefill()
    {
        QFETCH(bool, edit);
        QFETCH(QString, title);
        QFETCH(QStringList, values);
        TestWindow s;
        QVERIFY(login_admin(s.w));
        s.w.service->update_supplier_base(*s.w.current_supplier_id, QStringLiteral("Geändert KG"));

        QStringList labels;
        QStringList texts;
        int width = 0;
        // Starts with the wrong value, as width does, so the checks fail if the handler never
        // runs.
        bool help_button = true;
        // The handler runs inside click() below, so capturing locals by reference is fine. It only
        // collects values: QCOMPARE contains a plain return and would not compile in a lambda that
        // has to return the dialog's result code.
        Prompt::queue_dialog([&](QDialog& d) {
            help_button = d.windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
            width = d.width();
            // With another kind of layout the cast gives null, the loop is skipped, and the label
            // comparison fails with a readable difference instead of a crash.
            auto* form = qobject_cast<QFormLayout*>(d.layout());
            for (int row = 0; form && row < form->rowCount(); ++row)
                if (auto* item = form->itemAt(row, QFormLayout::LabelRole))
                    labels << qobject_cast<QLabel*>(item->widget())->text();
            for (const char* name : {"name_edit", "nummer_edit", "adresse_edit", "stadt_edit", "land_edit",
                                     "steuernr_edit", "website_edit"}) {
                auto* line = d.findChild<QLineEdit*>(QString::fromLatin1(name));
                // A renamed or missing field shows up as "<missing>" in the comparison, which is
                // different from a field that is merely empty.
                texts << (line ? line->text() : QStringLiteral("<missing>"));
            }
            return int(QDialog::Rejected);
        });
        (edit ? s.w.edit_supplier_btn : s.w.new_supplier_btn)->click();

        QCOMPARE(shown_boxes(), QStringList{"dialog|" + title + "|"});
        QVERIFY(!help_button);
        QCOMPARE(width, 520);
        QCOMPARE(labels, (QStringList{"Name*", "Kundennummer", "Adresse", "Stadt", "Land", "Steuernr.", "Webseite"}));
        QCOMPARE(texts, values);
        QCOMPARE(s.w.service->list_suppliers().size(), 1); // cancel stores nothing
    }

    void create_data()
    {
        QTest::addColumn<QVariantMap>("input");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("box");          // instead of success
        QTest::addColumn<QVariantMap>("expected"); // stored columns of the new supplier
        QTest::addColumn<QStringList>("list");     // the supplier list afterwards
        QTest::addColumn<QString>("selected");     // the current list entry afterwards

        // Blank fields are expected as NULL, not as empty text. A unique column accepts any number
        // of NULLs but only one empty string, so this is what allows several suppliers without a
        // number.
        const QVariantMap all_null = {{"nummer", "<null>"}, {"adresse", "<null>"},  {"stadt", "<null>"},
                                      {"land", "<null>"},   {"steuernr", "<null>"}, {"website", "<null>"},
                                      {"notizen", "<null>"}};
        QVariantMap only_name = all_null;
        only_name["name"] = "Acme";
        // "Ohne Nummer" has no number either: two suppliers without one are fine.
        QTest::newRow("only a name") << QVariantMap{{"name_edit", "Acme"}} << ""
                                     << "" << only_name << QStringList{"Acme", "Beispiel GmbH", "Ohne Nummer"}
                                     << "Acme";

        // Each value carries outer blanks that must not be stored: " Z-9 " becomes "Z-9". The
        // notes have no field in this dialog and therefore stay NULL.
        const QVariantMap full_input = {
            {"name_edit", "  Zeta AG "},      {"nummer_edit", " Z-9 "}, {"adresse_edit", " Weg 2 "},
            {"stadt_edit", " Köln "},         {"land_edit", " DE "},    {"steuernr_edit", " 12/345 "},
            {"website_edit", " www.zeta.de "}};
        const QVariantMap full = {{"name", "Zeta AG"},        {"nummer", "Z-9"},    {"adresse", "Weg 2"},
                                  {"stadt", "Köln"},          {"land", "DE"},       {"steuernr", "12/345"},
                                  {"website", "www.zeta.de"}, {"notizen", "<null>"}};
        QTest::newRow("all fields trimmed")
            << full_input << ""
            << "" << full << QStringList{"Beispiel GmbH", "Ohne Nummer", "Zeta AG"} << "Zeta AG";

        // The search "beisp" matches "Beispiel GmbH" regardless of case but not "Acme". The new
        // supplier is stored, yet it is neither listed nor selected.
        QVariantMap hidden = all_null;
        hidden["name"] = "Acme";
        QTest::newRow("search hides the new supplier")
            << QVariantMap{{"name_edit", "Acme"}} << "beisp"
            << "" << hidden << QStringList{"Beispiel GmbH"} << "Beispiel GmbH";

        // Not reloaded: "Ohne Nummer" was added behind the list's back and stays unlisted.
        QTest::newRow("blank name") << QVariantMap{{"name_edit", "   "}, {"nummer_edit", "N-1"}} << "" << kNoName
                                    << QVariantMap() << QStringList{"Beispiel GmbH"} << "Beispiel GmbH";
        // The blanks around the number matter: only after trimming does " L-001 " collide with the
        // demo supplier's "L-001".
        QTest::newRow("number taken") << QVariantMap{{"name_edit", "Acme"}, {"nummer_edit", " L-001 "}} << "" << kUnique
                                      << QVariantMap() << QStringList{"Beispiel GmbH"} << "Beispiel GmbH";
    }
    void create()
    {
        QFETCH(QVariantMap, input);
        QFETCH(QString, search);
        QFETCH(QString, box);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, list);
        QFETCH(QString, selected);

        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 first = *s.w.current_supplier_id;
        // Added through the service, so the list widget is not told. Whether this name appears
        // later reveals whether the list was reloaded.
        s.w.service->create_supplier(QStringLiteral("Ohne Nummer"));
        s.w.supplier_search->setText(search);

        Prompt::queue_dialog(answer_dialog(input));
        s.w.new_supplier_btn->click();

        const QVector<SupplierRecord> all = s.w.service->list_suppliers();
        QCOMPARE(list_texts(s.w.supplier_list), list);
        QVERIFY(s.w.supplier_list->currentItem());
        QCOMPARE(s.w.supplier_list->currentItem()->text(), selected);
        // In a refused row the database holds just the demo supplier and "Ohne Nummer", and the
        // window still shows the supplier it showed before. The return skips the checks for
        // success.
        if (!box.isEmpty()) {
            QCOMPARE(shown_boxes(), (QStringList{"dialog|Lieferant anlegen|", box}));
            QCOMPARE(all.size(), 2);
            QCOMPARE(*s.w.current_supplier_id, first);
            return;
        }
        QCOMPARE(shown_boxes(), (QStringList{"dialog|Lieferant anlegen|", kSaved}));
        QCOMPARE(all.size(), 3);
        // The new supplier was inserted last, so the highest id is taken to be its own. Searching
        // by name would not show that exactly this row was added.
        qint64 new_id = 0;
        for (const SupplierRecord& r : all)
            new_id = qMax(new_id, r.id());
        QCOMPARE(stored(s.w, new_id), expected);
        // The detail panel follows the selection.
        const qint64 shown_id = selected == expected.value("name").toString() ? new_id : first;
        // In most rows the selected name equals the new one, so the new id is expected. With the
        // search "beisp" the selection is "Beispiel GmbH" instead of "Acme", and the first id has
        // to remain.
        QCOMPARE(*s.w.current_supplier_id, shown_id);
    }

    void edit_data()
    {
        QTest::addColumn<QVariantMap>("input");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QVariantMap>("expected");

        const QVariantMap before = {{"name", "Beispiel GmbH"},
                                    {"nummer", "L-001"},
                                    {"adresse", "Hauptstrasse 1"},
                                    {"stadt", "Berlin"},
                                    {"land", "DE"},
                                    {"steuernr", "<null>"},
                                    {"website", "https://www.beispiel.de"},
                                    {"notizen", "Demo-Lieferant zum Testen."}};
        // Starts from the full stored row, so the columns not typed into, such as address and
        // notes, are checked to be unchanged as well.
        QVariantMap renamed = before;
        renamed["name"] = "Neu GmbH";
        renamed["nummer"] = "L-002";
        renamed["steuernr"] = "DE1";
        QTest::newRow("change name, number, tax number")
            << QVariantMap{{"name_edit", " Neu GmbH "}, {"nummer_edit", "L-002"}, {"steuernr_edit", " DE1"}} << ""
            << renamed;
        // Editing cannot erase a value: blanks in the address field leave "Hauptstrasse 1" in
        // place. This differs from creating, where a blank field is stored as NULL.
        QTest::newRow("emptied fields keep their values")
            << QVariantMap{{"nummer_edit", ""}, {"adresse_edit", "  "}, {"website_edit", ""}} << "" << before;
        // With no input the prefilled values are confirmed as they are, so "L-001" is written back
        // to its own row and must not count as a duplicate.
        QTest::newRow("own number is no conflict") << QVariantMap() << "" << before;
        // The number "X-1" belongs to "Andere", which edit() creates before it opens the dialog.
        QTest::newRow("number of another supplier") << QVariantMap{{"nummer_edit", "X-1"}} << kUnique << before;
        // The town is changed too, to show that a refused entry is dropped as a whole: "Berlin"
        // must remain.
        QTest::newRow("blank name") << QVariantMap{{"name_edit", " "}, {"stadt_edit", "Bonn"}} << kNoName << before;
    }
    void edit()
    {
        QFETCH(QVariantMap, input);
        QFETCH(QString, box);
        QFETCH(QVariantMap, expected);

        TestWindow s;
        QVERIFY(login_admin(s.w));
        const qint64 id = *s.w.current_supplier_id;
        s.w.service->create_supplier(QStringLiteral("Andere"), QStringLiteral("X-1"));

        Prompt::queue_dialog(answer_dialog(input));
        s.w.edit_supplier_btn->click();

        // An empty box column means success, so the saved message is expected in its place.
        QCOMPARE(shown_boxes(), (QStringList{"dialog|Lieferant bearbeiten|", box.isEmpty() ? kSaved : box}));
        QCOMPARE(stored(s.w, id), expected);
        // The panel shows the stored data at once; the list keeps its last load.
        QVERIFY2(s.w.info_label->text().startsWith("Name: " + expected.value("name").toString() + "<br>"),
                 qPrintable(s.w.info_label->text()));
        // Even after a rename to "Neu GmbH" the list still says "Beispiel GmbH", and "Andere" is
        // missing from it. A reload after editing would change both.
        QCOMPARE(list_texts(s.w.supplier_list), QStringList{"Beispiel GmbH"});
    }

    void viewer_is_refused_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("create") << false;
        QTest::newRow("edit") << true;
    }
    void viewer_is_refused()
    {
        QFETCH(bool, edit);
        LR_SKIP_ON_SERVER("on a server a person who may only read does not get into admin mode: test_manage_users");
        TestWindow s;
        add_viewer(QStringLiteral("leser"), QStringLiteral("pw"));
        // This login succeeds and the viewer can open both dialogs. The refusal comes only when
        // the dialog is accepted, which is why the dialog is recorded before the warning.
        QVERIFY(login_as(s.w, QStringLiteral("leser"), QStringLiteral("pw")));
        const qint64 id = *s.w.current_supplier_id;
        const QVariantMap before = stored(s.w, id);

        Prompt::queue_dialog(answer_dialog({{QStringLiteral("name_edit"), QStringLiteral("Neu")},
                                            {QStringLiteral("nummer_edit"), QStringLiteral("N-1")}}));
        (edit ? s.w.edit_supplier_btn : s.w.new_supplier_btn)->click();

        const QString title = edit ? "Lieferant bearbeiten" : "Lieferant anlegen";
        QCOMPARE(shown_boxes(),
                 (QStringList{"dialog|" + title + "|", "warning|Keine Berechtigung|Admin-Rechte erforderlich."}));
        // The warning alone would not prove much: the count shows that nothing was created, and
        // the comparison after it that the existing row was not altered.
        QCOMPARE(s.w.service->list_suppliers().size(), 1);
        QCOMPARE(stored(s.w, id), before);
    }
};

QTEST_MAIN(TestSupplierDialog)
#include "test_supplier_dialog.moc"

// The input dialogs on their own: their rows, and what values() makes of the typed text.
#include "DialogSupport.h"

#include "ui/dialogs/ContactDialog.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/dialogs/PasswordDialog.h"
#include "ui/dialogs/SupplierDialog.h"
#include "ui/dialogs/UploadDialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

// Stands in for an absent optional, so present and absent values fit in one QStringList and
// compare in a single QCOMPARE. No row may type this text itself, or the two cases would look
// alike.
const QString kNull = QStringLiteral("<null>");

// value_or keeps a present but empty text as "", so the lists still tell an empty text from no
// value at all.
QString text_or_null(const std::optional<QString>& value)
{
    return value.value_or(kNull);
}

// Flattens the struct in the order of the dialog's rows, which is also the order of the typed and
// expected lists in supplier_values_data. The name is no optional and goes in as it is, so a blank
// name shows as "" and not as "<null>".
QStringList supplier_texts(const SupplierDialog::Values& v)
{
    return {v.name,
            text_or_null(v.nummer),
            text_or_null(v.adresse),
            text_or_null(v.stadt),
            text_or_null(v.land),
            text_or_null(v.steuernr),
            text_or_null(v.website)};
}

// The order follows name_edit, tel_edit, email_edit, rolle_edit, notiz_edit in contact_values. A
// new field of the dialog needs its place here, in that name list and in each data row.
QStringList contact_texts(const ContactDialog::Values& v)
{
    return {v.name, text_or_null(v.telefon), text_or_null(v.email), text_or_null(v.rolle), text_or_null(v.notizen)};
}

// The modes chosen here decide the titles that rows() expects: "Lieferant bearbeiten" for Edit,
// "Kontakt anlegen" for Create.
std::unique_ptr<QDialog> make_dialog(const QString& kind)
{
    if (kind == QLatin1String("login"))
        return std::make_unique<LoginDialog>();
    if (kind == QLatin1String("password"))
        return std::make_unique<PasswordDialog>();
    if (kind == QLatin1String("supplier"))
        return std::make_unique<SupplierDialog>(SupplierDialog::Mode::Edit);
    if (kind == QLatin1String("contact"))
        return std::make_unique<ContactDialog>(ContactDialog::Mode::Create);
    // Everything not matched above ends here, "upload" as well as a misspelled kind. A typo in
    // rows_data would therefore show as a wrong objectName and not as a missing dialog.
    return std::make_unique<UploadDialog>();
}

// Decodes the literals as UTF-8, so that "Gültig ab" compares equal to the label's text; the
// source file has to be stored as UTF-8 for that.
QStringList strings(std::initializer_list<const char*> utf8)
{
    QStringList out;
    for (const char* s : utf8)
        out << QString::fromUtf8(s);
    return out;
}

} // namespace

class TestDialogClasses : public QObject {
    Q_OBJECT

private slots:
    // Every row in order, by label and by the objectName of its field, and the OK/Cancel row last.
    void rows_data()
    {
        // Each row streams its values in the order of these columns, and QFETCH in rows() finds
        // them again by name and type. Both have to be changed together.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("object_name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("login") << QStringLiteral("login") << QStringLiteral("login_dialog")
                               << QStringLiteral("Admin-Anmeldung") << strings({"Benutzername", "Passwort"})
                               << strings({"user_edit", "pwd_edit"});
        QTest::newRow("password") << QStringLiteral("password") << QStringLiteral("password_dialog")
                                  << QStringLiteral("Passwort ändern")
                                  << strings({"Altes Passwort", "Neues Passwort", "Neues Passwort wiederholen"})
                                  << strings({"old_edit", "new_edit", "confirm_edit"});
        QTest::newRow("supplier") << QStringLiteral("supplier") << QStringLiteral("supplier_dialog")
                                  << QStringLiteral("Lieferant bearbeiten")
                                  << strings(
                                         {"Name*", "Kundennummer", "Adresse", "Stadt", "Land", "Steuernr.", "Webseite"})
                                  << strings({"name_edit", "nummer_edit", "adresse_edit", "stadt_edit", "land_edit",
                                              "steuernr_edit", "website_edit"});
        QTest::newRow("contact") << QStringLiteral("contact") << QStringLiteral("contact_dialog")
                                 << QStringLiteral("Kontakt anlegen")
                                 << strings({"Name*", "Telefon", "E-Mail", "Rolle", "Notiz"})
                                 << strings({"name_edit", "tel_edit", "email_edit", "rolle_edit", "notiz_edit"});
        // The fields for "Datei" and "Gültig bis" are found as path_row and gueltig_bis_row. The
        // text input for the path has a name of its own, path_edit, which upload_values uses.
        QTest::newRow("upload") << QStringLiteral("upload") << QStringLiteral("upload_dialog")
                                << QStringLiteral("Datei hochladen")
                                << strings({"Typ", "Datei", "Gültig ab", "Gültig bis", "Flag/Label"})
                                << strings({"typ_combo", "path_row", "gueltig_edit", "gueltig_bis_row", "label_edit"});
    }
    void rows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, object_name);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, fields);

        // The dialog is never shown here: title, names and layout have to be complete once the
        // constructor returns.
        const std::unique_ptr<QDialog> dialog = make_dialog(kind);
        QCOMPARE(dialog->objectName(), object_name);
        QCOMPARE(dialog->windowTitle(), title);
        // The cast gives null for another kind of layout, and QVERIFY then leaves the slot before
        // form is used.
        auto* form = qobject_cast<QFormLayout*>(dialog->layout());
        QVERIFY(form);
        // One row more than there are labels, for the buttons: the login dialog has 2 labels and
        // so 3 rows. A row added without a label in the data fails here.
        QCOMPARE(form->rowCount(), labels.size() + 1);
        QStringList row_labels;
        QStringList row_fields;
        for (int row = 0; row < labels.size(); ++row) {
            QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            // itemAt gives null for an empty cell, and widget() gives null where a bare layout
            // fills the cell. Both end the test here before the pointers are used below.
            QVERIFY(label && field && field->widget());
            row_labels << qobject_cast<QLabel*>(label->widget())->text();
            row_fields << field->widget()->objectName();
        }
        // Comparing whole lists checks order as well as content, and the report names the first
        // index that differs.
        QCOMPARE(row_labels, labels);
        QCOMPARE(row_fields, fields);

        // Rows count from 0, so labels.size() is the index of the last one. The button box spans
        // both columns and is therefore asked for by SpanningRole.
        QLayoutItem* last = form->itemAt(labels.size(), QFormLayout::SpanningRole);
        QVERIFY(last);
        auto* buttons = qobject_cast<QDialogButtonBox*>(last->widget());
        QVERIFY(buttons);
        QCOMPARE(buttons->objectName(), QStringLiteral("buttons"));
        // Compared for equality, so a further button fails the test just as a missing one does.
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }

    // rows() builds the supplier and contact dialogs in one mode each; this covers both modes of
    // both.
    void titles_follow_the_mode()
    {
        QCOMPARE(SupplierDialog(SupplierDialog::Mode::Create).windowTitle(), QStringLiteral("Lieferant anlegen"));
        QCOMPARE(SupplierDialog(SupplierDialog::Mode::Edit).windowTitle(), QStringLiteral("Lieferant bearbeiten"));
        QCOMPARE(ContactDialog(ContactDialog::Mode::Create).windowTitle(), QStringLiteral("Kontakt anlegen"));
        QCOMPARE(ContactDialog(ContactDialog::Mode::Edit).windowTitle(), QStringLiteral("Kontakt bearbeiten"));
    }

    void login_trims_only_the_user_name()
    {
        LoginDialog dialog;
        // Read before anything is typed: the user name comes pre-filled.
        QCOMPARE(dialog.values().username, QStringLiteral("admin"));
        // A null QString equals an empty one in this comparison, so it only says that no text is
        // there.
        QCOMPARE(dialog.values().password, QString());
        // The map's keys are objectNames of fields. The call returns a function that fills in and
        // answers the dialog it is given, and since the dialog lives on in this slot, values() can
        // be read afterwards.
        const auto answer = answer_dialog({{QStringLiteral("user_edit"), QStringLiteral(" \tanna  ")},
                                           {QStringLiteral("pwd_edit"), QStringLiteral(" geheim ")}});
        QCOMPARE(answer(dialog), int(QDialog::Accepted));
        // " \tanna  " loses its blanks and its tab on both sides, while the password below keeps
        // the blanks around it, because they may belong to it.
        QCOMPARE(dialog.values().username, QStringLiteral("anna"));
        QCOMPARE(dialog.values().password, QStringLiteral(" geheim "));
    }

    // The new password is empty and its repetition is two blanks, yet the dialog is accepted: it
    // neither demands a text nor compares the two. Whoever reads values() has to do that.
    void password_values_are_exactly_as_typed()
    {
        PasswordDialog dialog;
        const auto answer = answer_dialog({{QStringLiteral("old_edit"), QStringLiteral(" alt")},
                                           {QStringLiteral("new_edit"), QString()},
                                           {QStringLiteral("confirm_edit"), QStringLiteral("  ")}});
        QCOMPARE(answer(dialog), int(QDialog::Accepted));
        const PasswordDialog::Values v = dialog.values();
        QCOMPARE(v.old_password, QStringLiteral(" alt"));
        QCOMPARE(v.new_password, QString());
        QCOMPARE(v.confirm_password, QStringLiteral("  "));
    }

    // Typed texts in row order, and the values they give; "<null>" is no value.
    void supplier_values_data()
    {
        // Both lists hold seven texts in the order of supplier_texts; supplier_values reads typed
        // by index, so a shorter list would run past its end.
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("trimmed") << strings(
                                        {"  Zeta AG ", " Z-9", "Weg 2 ", "\tKöln", " DE ", "12/345 ", " www.zeta.de"})
                                 << strings({"Zeta AG", "Z-9", "Weg 2", "Köln", "DE", "12/345", "www.zeta.de"});
        // Covers untouched fields, blanks and a lone tab: each is empty after trimming and so
        // gives no value.
        QTest::newRow("empty and blank fields give no value")
            << strings({"Acme", "", "   ", "", "\t", "", " "})
            << strings({"Acme", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"});
        // The name is required, but the window says so: the dialog hands it over empty.
        QTest::newRow("blank name stays empty text")
            << strings({"  ", "N-1", "", "", "", "", ""})
            << strings({"", "N-1", "<null>", "<null>", "<null>", "<null>", "<null>"});
    }
    // Each row runs twice: typed into a Create dialog, then carried by set_values into an Edit
    // dialog, so both modes and both directions are covered.
    void supplier_values()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, expected);
        SupplierDialog dialog(SupplierDialog::Mode::Create);
        const QStringList names = strings(
            {"name_edit", "nummer_edit", "adresse_edit", "stadt_edit", "land_edit", "steuernr_edit", "website_edit"});
        // A QVariantMap sorts by key, so the order of the rows is kept only in names; the pairing
        // of field and text is made in the loop.
        QVariantMap input;
        for (int i = 0; i < names.size(); ++i)
            input.insert(names.at(i), typed.at(i));
        QCOMPARE(answer_dialog(input)(dialog), int(QDialog::Accepted));
        QCOMPARE(supplier_texts(dialog.values()), expected);

        // What set_values shows, values() gives back; no value shows as an empty field.
        SupplierDialog again(SupplierDialog::Mode::Edit);
        again.set_values(dialog.values());
        QCOMPARE(supplier_texts(again.values()), expected);
        // Looks at the field itself, because values() trims and would not notice stray blanks
        // shown in it. Where "<null>" is expected, the field has to be empty.
        QCOMPARE(again.website_edit->text(), expected.last() == kNull ? QString() : expected.last());
    }

    void contact_values_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("expected");
        // Only the ends of the note are trimmed: the break between "erste Zeile" and "zweite
        // Zeile" stays, the leading one and the two at the end go.
        QTest::newRow("trimmed, note of line breaks too")
            << strings({" Erika ", " +49 1", "e@x.de ", " Einkauf", "\n  erste Zeile\nzweite Zeile \n\n"})
            << strings({"Erika", "+49 1", "e@x.de", "Einkauf", "erste Zeile\nzweite Zeile"});
        // A note of line breaks, blanks and a tab has to count as empty, just like a blank
        // single-line field.
        QTest::newRow("note of blanks and line breaks is no value")
            << strings({"Erika", "", " ", "", " \n\t\n "})
            << strings({"Erika", "<null>", "<null>", "<null>", "<null>"});
        QTest::newRow("blank name stays empty text")
            << strings({"   ", "1", "", "", ""}) << strings({"", "1", "<null>", "<null>", "<null>"});
    }
    // Works as supplier_values does: typed into one dialog, compared, then passed through
    // set_values of a second one. The inner line break of the note has to survive both ways.
    void contact_values()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, expected);
        ContactDialog dialog(ContactDialog::Mode::Create);
        const QStringList names = strings({"name_edit", "tel_edit", "email_edit", "rolle_edit", "notiz_edit"});
        QVariantMap input;
        for (int i = 0; i < names.size(); ++i)
            input.insert(names.at(i), typed.at(i));
        QCOMPARE(answer_dialog(input)(dialog), int(QDialog::Accepted));
        QCOMPARE(contact_texts(dialog.values()), expected);

        ContactDialog again(ContactDialog::Mode::Edit);
        again.set_values(dialog.values());
        QCOMPARE(contact_texts(again.values()), expected);
    }

    // The edit pre-filling gives no note: a field that held text is emptied.
    void contact_set_values_empties_fields_without_value()
    {
        ContactDialog dialog(ContactDialog::Mode::Edit);
        // Fills all five fields first; without this the checks below would also pass on a
        // set_values that skips absent values.
        dialog.set_values({QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("a@b"), QStringLiteral("R"),
                           QStringLiteral("Notiz")});
        // A default Values has no value in its optionals, so only the name is given.
        ContactDialog::Values shown;
        shown.name = QStringLiteral("Max");
        dialog.set_values(shown);
        // The widgets are read directly too, since values() gives no value both for an emptied
        // field and for one holding blanks.
        QCOMPARE(dialog.tel_edit->text(), QString());
        QCOMPARE(dialog.notiz_edit->toPlainText(), QString());
        QCOMPARE(contact_texts(dialog.values()), strings({"Max", "<null>", "<null>", "<null>", "<null>"}));
    }

    void upload_values_data()
    {
        QTest::addColumn<QString>("typ"); // by value or by shown text
        QTest::addColumn<QString>("paths");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("display"); // display format of the date field
        QTest::addColumn<QString>("expected_typ");
        QTest::addColumn<QStringList>("expected_paths");
        QTest::addColumn<QString>("expected_label");
        // Split at the semicolons this gives " a.txt ", "", " ", "b c.pdf" and "". The blank
        // pieces are dropped, the others keep their blanks, as these may be part of a file name;
        // the label is trimmed.
        QTest::newRow("pieces exactly as written")
            << QStringLiteral("preisliste_einkauf") << QStringLiteral(" a.txt ;; ;b c.pdf;") << QStringLiteral(" Q1 ")
            << QStringLiteral("dd.MM.yy") << QStringLiteral("preisliste_einkauf") << strings({" a.txt ", "b c.pdf"})
            << QStringLiteral("Q1");
        // The type is picked by its shown text here, but values() has to give the stored key,
        // "preisliste_verkauf". Paths of nothing but blank pieces give an empty list, not a list
        // with an empty entry.
        QTest::newRow("only separators and blanks")
            << QStringLiteral("Verkaufspreisliste") << QStringLiteral(" ; ;\t;") << QStringLiteral("   ")
            << QStringLiteral("M/d/yyyy") << QStringLiteral("preisliste_verkauf") << QStringList() << QString();
        QTest::newRow("nothing typed") << QStringLiteral("Allgemein") << QString() << QString()
                                       << QStringLiteral("yyyy-MM-dd") << QStringLiteral("allgemein") << QStringList()
                                       << QString();
    }
    void upload_values()
    {
        QFETCH(QString, typ);
        QFETCH(QString, paths);
        QFETCH(QString, label);
        QFETCH(QString, display);
        QFETCH(QString, expected_typ);
        QFETCH(QStringList, expected_paths);
        QFETCH(QString, expected_label);

        UploadDialog dialog;
        // Has to be read before the input sets another date: an untouched dialog offers today.
        QCOMPARE(dialog.values().gueltig_ab, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        // Changes what the field shows before it is filled. values() must give yyyy-MM-dd all the
        // same, whatever the display format.
        dialog.gueltig_edit->setDisplayFormat(display);
        // Day 3 and month 2 differ and both could be a month, so a mix-up would show as
        // "2031-03-02".
        const QVariantMap input = {{QStringLiteral("typ_combo"), typ},
                                   {QStringLiteral("path_edit"), paths},
                                   {QStringLiteral("label_edit"), label},
                                   {QStringLiteral("gueltig_edit"), QDate(2031, 2, 3)}};
        QCOMPARE(answer_dialog(input)(dialog), int(QDialog::Accepted));
        const UploadDialog::Values v = dialog.values();
        QCOMPARE(v.typ, expected_typ);
        QCOMPARE(v.paths, expected_paths);
        QCOMPARE(v.gueltig_ab, QStringLiteral("2031-02-03"));
        QCOMPARE(v.label, expected_label);
    }

    // A misspelled name must fail the test, not pass as a cancelled dialog.
    void unknown_field_fails_the_test()
    {
        LoginDialog dialog;
        // Has to stand right before the call, because it applies to the next check that is made,
        // the one inside answer_dialog. Continue lets the slot go on to the result.
        QEXPECT_FAIL("", "no field of that name", Continue);
        const int result = answer_dialog({{QStringLiteral("usr_edit"), QStringLiteral("x")}})(dialog);
        // Besides the recorded failure, the dialog ends as rejected, and the user name below still
        // has its first text.
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(dialog.values().username, QStringLiteral("admin"));
    }
};

// The tests need a QApplication for their widgets, which this macro creates. The .moc file after
// it is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDialogClasses)
#include "test_dialog_classes.moc"

// "Lieferanten importieren…" and taking the import back, through the window.
#include "DialogSupport.h"
#include "WindowSupport.h"
#include "ui/dialogs/ImportSuppliersDialog.h"

#include <QtTest>

namespace {

// Row texts in list order, so comparing two results also notices a changed order.
QStringList list_texts(MainWindow& w)
{
    QStringList texts;
    for (int i = 0; i < w.supplier_list->count(); ++i)
        texts << w.supplier_list->item(i)->text();
    return texts;
}

} // namespace

class TestSupplierImportWindow : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function. The exact comparisons of shown_boxes() rely on
    // the recording starting empty.
    void init() { Prompt::start_recording(); }

    void admins_only()
    {
        TestWindow s;
        QVERIFY(s.w.import_suppliers_action);
        QCOMPARE(s.w.import_suppliers_action->text(), QStringLiteral("Lieferanten importieren…"));
        QVERIFY(!s.w.import_suppliers_action->isEnabled());
        QVERIFY(!s.w.undo_import_action->isEnabled());
        // Reached past the disabled entry all the same, it refuses.
        s.w.import_suppliers();
        QCOMPARE(shown_boxes(), QStringList{"warning|Keine Berechtigung|Admin-Rechte erforderlich."});
        QVERIFY(login_admin(s.w));
        QVERIFY(s.w.import_suppliers_action->isEnabled());
        QVERIFY(!s.w.undo_import_action->isEnabled());
    }

    // A CSV file as a spreadsheet program writes it: the preview, the import and the undo.
    void import_and_take_back()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        const QStringList before = list_texts(s.w);
        // The four data rows give one result each. "Ost GmbH" is new; "beispiel gmbh" matches the
        // sample supplier despite its lower case; the third row has no name and is unreadable;
        // "o-1" repeats the number O-1 from the first row and is a duplicate.
        const QString csv = write_file(
            QStringLiteral("lieferanten.csv"),
            QStringLiteral("Firma;Kundennr.;USt-IdNr.;Ort;Ansprechpartner;Telefon\r\n"
                           "Ost GmbH;O-1;;Dresden;Anna Ost;0351 1\r\n"
                           "beispiel gmbh;L-001;DE999;Berlin;;\r\n"
                           ";X-1;;Ulm;;\r\n"
                           "Ost GmbH;o-1;;;;\r\n")
                .toUtf8());
        Prompt::queue_files({csv});
        QStringList fields, results;
        QString summary;
        // Queued before the trigger because the dialog runs inside it. The callback only copies
        // values out: QCOMPARE returns without a value on failure, which does not fit a lambda
        // that returns the dialog's result.
        Prompt::queue_dialog([&](QDialog& d) {
            auto& dialog = static_cast<ImportSuppliersDialog&>(d);
            for (int c = 0; c < dialog.mapping_table->rowCount(); ++c)
                fields << qobject_cast<QComboBox*>(dialog.mapping_table->cellWidget(c, 1))->currentText();
            for (int r = 0; r < dialog.preview_table->rowCount(); ++r)
                results << dialog.preview_table->item(r, 2)->text();
            summary = dialog.summary_label->text();
            dialog.import_button->click();
            return dialog.result();
        });
        s.w.import_suppliers_action->trigger();
        // One field per CSV column, in file order: "Firma" is mapped to Name, "USt-IdNr." to
        // Steuernr. and "Ort" to Stadt without the user choosing anything.
        QCOMPARE(fields, (QStringList{"Name", "Kundennummer", "Steuernr.", "Stadt", "Ansprechpartner", "Telefon"}));
        QCOMPARE(results, (QStringList{"neu", "vorhanden", "nicht lesbar", "doppelt"}));
        QCOMPARE(summary, QStringLiteral("1 neu, 1 vorhanden, 0 Konflikt, 1 doppelt, 1 nicht lesbar."));
        // The file choice is recorded as a box too, hence last(). The one supplier counted as
        // "ergänzt" is the existing one, which gains DE999.
        QCOMPARE(shown_boxes().last(),
                 QStringLiteral("information|Lieferanten importieren|1 Lieferanten neu angelegt, 1 ergänzt, "
                                "1 Ansprechpartner angelegt."));
        QVERIFY(list_texts(s.w).contains(QStringLiteral("Ost GmbH")));
        QVERIFY(s.w.undo_import_action->isEnabled());

        // The undo asks first, so the Yes has to be waiting before the trigger.
        Prompt::queue_question(true);
        s.w.undo_import_action->trigger();
        QCOMPARE(list_texts(s.w), before);
        // The list shows names only, so this checks the other half of the undo: the tax number
        // DE999 added to supplier 1 is empty again.
        QVERIFY(s.w.service->store().get_supplier(1)->is_null(QStringLiteral("steuernr")));
        QVERIFY(!s.w.undo_import_action->isEnabled());
    }

    void file_without_rows_is_refused()
    {
        TestWindow s;
        QVERIFY(login_admin(s.w));
        // A header line with no data rows below it. No dialog is queued, since the import stops at
        // the warning.
        Prompt::queue_files({write_file(QStringLiteral("leer.csv"), "Firma;Ort\r\n")});
        s.w.import_suppliers();
        QCOMPARE(shown_boxes(), (QStringList{"files|Lieferanten importieren|",
                                             "warning|Lieferanten importieren|Die Datei enthält keine Zeilen unter "
                                             "einer Kopfzeile."}));
    }
};

QTEST_MAIN(TestSupplierImportWindow)
#include "test_supplier_import_window.moc"

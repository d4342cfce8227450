// E-invoices in the window: the preview's German view beside the stored
// file, the warning about a strange IBAN, and the one box after an upload.
#include "DialogSupport.h"
#include "EInvoiceSamples.h"
#include "WindowParts.h"
#include "WindowSupport.h"

#include "ui/PreviewPane.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Compared as a whole string, or looked for as one piece, so a change of wording in the
// application has to be made here too. The invoice's IBAN DE02120300000000202051 is expected in
// groups of four.
const QString kOtherIban = "Achtung: Die IBAN dieser Rechnung (DE02 1203 0000 0000 2020 51) steht nicht in den Daten "
                           "des Lieferanten. Vor der Zahlung telefonisch beim Lieferanten bestätigen lassen.";
const QString kNoIban = "Hinweis: Beim Lieferanten ist keine IBAN hinterlegt. Die IBAN dieser Rechnung "
                        "(DE02 1203 0000 0000 2020 51) vor der ersten Zahlung telefonisch beim Lieferanten "
                        "bestätigen lassen.";

// Goes straight to the service instead of through the upload dialog, so no dialog answer has to be
// queued. Supplier 1 is drawn again afterwards, because the tests look for the new row in the
// table right away.
FileRecord upload_bytes(MainWindow& w, const QString& name, const QByteArray& content)
{
    const QString source = write_file(QStringLiteral("sources/") + name, content);
    const FileRecord record = w.service->upload_file(1, QStringLiteral("allgemein"), source, QStringLiteral("2025-03-01"),
                                                     QStringLiteral("admin"), name);
    w.render_details(1);
    return record;
}

// Column 2 shows the stored name, which has a date in front of the uploaded one, so the end of the
// text is compared. The first match wins. QFAIL returns from this helper alone; the calling test
// runs on.
void select_current_row(MainWindow& w, const QString& name)
{
    for (int row = 0; row < w.current_table->rowCount(); ++row)
        if (w.current_table->item(row, 2)->text().endsWith(name)) {
            w.current_table->selectRow(row);
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no row for ") + name));
}

// Overwrites the data that the warnings are checked against: the VAT ID goes into the supplier's
// base data, the IBAN into the free text of the payment terms. Call it before a row is selected,
// so that the preview compares with these values.
void set_supplier_data(MainWindow& w, const QString& steuernr, const QString& zahlungskonditionen)
{
    w.service->update_supplier_base(1, QStringLiteral("Müller & Söhne GmbH"), {}, {}, {}, {}, steuernr);
    w.service->update_supplier_details(1, QStringLiteral("Ansprechpartner Herr Kurz"), zahlungskonditionen, {});
    w.render_details(1);
}

// For use inside QTRY_VERIFY, which keeps the event loop running while it waits. A check made
// before the pane has finished could still see the document shown before.
bool settled(const MainWindow& w)
{
    return !preview_of(w)->busy();
}

} // namespace

// Runs the real main window against supplier 1 and samples that carry one and the same IBAN, and
// changes what is stored for the supplier. The preview tests share a path: store the supplier data
// where it matters, upload through the service, select the row, wait until the pane is idle, then
// read its widgets. The upload test clicks through the dialog instead and compares the recorded
// boxes, since the preview reports inside the pane and an upload reports in a box.
class TestEInvoiceView : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before each test function and again for each data row, ahead of the window
    // that the test builds.
    void init() { Prompt::start_recording(); }

    // An XML e-invoice opens as the German view, the warnings on top; the
    // stored XML is one click away and exactly as it was uploaded.
    void xml_invoice_reads_as_german_view_data()
    {
        QTest::addColumn<QString>("steuernr");
        QTest::addColumn<QString>("zahlungskonditionen");
        QTest::addColumn<QStringList>("warnings");
        // Stored values match despite blanks and small letters: "DE 123 456 789" counts as
        // DE123456789, and the IBAN is found in the middle of a sentence about payment terms.
        QTest::newRow("IBAN stored with blanks") << "DE 123 456 789" << "30 Tage, IBAN de02 1203 0000 0000 2020 51"
                                                 << QStringList{};
        QTest::newRow("another IBAN stored") << "DE123456789" << "IBAN DE75 5121 0800 1245 1261 99" << QStringList{kOtherIban};
        // An empty VAT ID gives no warning of its own, so the hint about the IBAN stands alone.
        QTest::newRow("no IBAN stored") << "" << "30 Tage netto" << QStringList{kNoIban};
        // The IBAN matches here, written without blanks, which leaves the differing VAT ID as the
        // single warning.
        QTest::newRow("other VAT ID")
            << "DE111111111" << "DE02120300000000202051"
            << QStringList{"Achtung: Die USt-IdNr. dieser Rechnung (DE123456789) weicht von der beim Lieferanten "
                           "gespeicherten (DE111111111) ab."};
    }
    void xml_invoice_reads_as_german_view()
    {
        QFETCH(QString, steuernr);
        QFETCH(QString, zahlungskonditionen);
        QFETCH(QStringList, warnings);
        TempWorkdir dir;
        MainWindow w;
        QVERIFY(login_admin(w));
        set_supplier_data(w, steuernr, zahlungskonditionen);
        const QByteArray xml = samples::ubl();
        upload_bytes(w, "rechnung.xml", xml);
        select_current_row(w, "rechnung.xml");
        PreviewPane* pane = preview_of(w);
        QTRY_VERIFY(settled(w));

        // QCOMPARE wants both sides to have the same type, hence the cast to the QWidget pointer
        // that the stack returns.
        QCOMPARE(pane->preview_stack->currentWidget(), static_cast<QWidget*>(pane->preview_invoice));
        // isHidden() asks for the widget's own state. isVisible() would also depend on whether the
        // whole window is on screen.
        QVERIFY(!pane->preview_invoice_bar->isHidden());
        QCOMPARE(pane->preview_invoice_btn->text(), QString("XML anzeigen"));
        const QString view = pane->preview_invoice->toPlainText();
        QVERIFY2(view.contains("Rechnung RE-2024-0815 vom 01.03.2024"), qPrintable(view));
        // In plain text the label and its amount stand on consecutive lines, so this ties the
        // amount to the gross total and not just to some place in the view.
        QVERIFY(view.contains("Brutto\n1.522,63 €"));
        // The heading's position is the limit: each expected warning must be found, so not at -1,
        // and must start before it.
        int above = view.indexOf("Rechnung RE-2024-0815");
        for (const QString& warning : warnings) {
            const int at = view.indexOf(warning);
            QVERIFY2(at >= 0 && at < above, qPrintable(view));
        }
        // Counts the opening words to rule out surplus warnings. Each expected text holds exactly
        // one of them, so the number must equal the length of the list, 0 for the matching row.
        QCOMPARE(view.count("Achtung:") + view.count("Hinweis:"), warnings.size());
        // In the view itself: the label above stays for the stored file.
        QVERIFY(pane->preview_invoice_warning->isHidden());

        pane->preview_invoice_btn->click();
        QCOMPARE(pane->preview_stack->currentWidget(), static_cast<QWidget*>(pane->preview_text));
        // Compared as bytes, so re-indenting or otherwise tidying the XML for display would fail
        // here.
        QCOMPARE(pane->preview_text->toPlainText().toUtf8(), xml);
        QCOMPARE(pane->preview_invoice_btn->text(), QString("E-Rechnung anzeigen"));
        // Without warnings the label is hidden and its text is empty, which is also what join()
        // gives for an empty list.
        QCOMPARE(pane->preview_invoice_warning->isHidden(), warnings.isEmpty());
        QCOMPARE(pane->preview_invoice_warning->text(), warnings.join('\n'));
        QCOMPARE(Prompt::shown().size(), 0);
    }

    // A ZUGFeRD PDF keeps its pages as the first view, with the warning and
    // the way to the invoice's data above them.
    void zugferd_pdf_keeps_its_pages_first()
    {
        TempWorkdir dir;
        MainWindow w;
        QVERIFY(login_admin(w));
        // The VAT ID equals the invoice's, so the IBAN is the one difference and the label can be
        // compared with a single sentence.
        set_supplier_data(w, "DE123456789", "IBAN DE75 5121 0800 1245 1261 99");
        upload_bytes(w, "zugferd.pdf", samples::zugferd(samples::ubl(), "xrechnung.xml"));
        select_current_row(w, "zugferd.pdf");
        PreviewPane* pane = preview_of(w);
        QTRY_VERIFY(settled(w));

        QCOMPARE(pane->preview_stack->currentWidget(), pane->preview_picture_page);
        QCOMPARE(pane->preview_page_label->text(), QString("Seite 1 von 1"));
        QVERIFY(!pane->preview_invoice_bar->isHidden());
        QCOMPARE(pane->preview_invoice_btn->text(), QString("E-Rechnung anzeigen"));
        QVERIFY(!pane->preview_invoice_warning->isHidden());
        QCOMPARE(pane->preview_invoice_warning->text(), kOtherIban);

        // The button switches back and forth, and its caption names the view that the next click
        // brings. For a PDF that is the pages, where an XML file offers its text.
        pane->preview_invoice_btn->click();
        QCOMPARE(pane->preview_stack->currentWidget(), static_cast<QWidget*>(pane->preview_invoice));
        QCOMPARE(pane->preview_invoice_btn->text(), QString("PDF-Seiten anzeigen"));
        QVERIFY(pane->preview_invoice->toPlainText().startsWith(kOtherIban));
        pane->preview_invoice_btn->click();
        QCOMPARE(pane->preview_stack->currentWidget(), pane->preview_picture_page);
    }

    // Documents that are no e-invoice show as before, without the bar; the
    // next document does not inherit the invoice of the one before.
    void other_documents_have_no_invoice_bar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("plain PDF") << "brief.pdf" << samples::plain_pdf();
        QTest::newRow("other XML") << "lieferschein.xml" << QByteArray("<Lieferschein><Nr>5</Nr></Lieferschein>");
        // Cut off after 500 bytes, the XML is no longer well-formed, so even a real invoice must
        // fall back to the ordinary display.
        QTest::newRow("broken XML invoice") << "kaputt.xml" << samples::ubl().left(500);
        // An IBAN in a text file does not make it an invoice.
        QTest::newRow("text") << "notiz.txt" << QByteArray("DE02 1203 0000 0000 2020 51");
    }
    void other_documents_have_no_invoice_bar()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        TempWorkdir dir;
        MainWindow w;
        QVERIFY(login_admin(w));
        upload_bytes(w, "rechnung.xml", samples::ubl());
        upload_bytes(w, name, content);
        // The invoice is shown first on purpose. The check that the pane holds it gives the later
        // checks their meaning: they prove that it was dropped, not that it was never loaded.
        select_current_row(w, "rechnung.xml");
        PreviewPane* pane = preview_of(w);
        QTRY_VERIFY(settled(w));
        QVERIFY(pane->has_invoice());
        select_current_row(w, name);
        QTRY_VERIFY(settled(w));
        QVERIFY(!pane->has_invoice());
        QVERIFY(pane->preview_invoice_bar->isHidden());
        QVERIFY(pane->preview_stack->currentWidget() != pane->preview_invoice);
    }

    // The upload keeps its boxes; an e-invoice with a strange IBAN adds one
    // warning after them, a matching one or any other file none.
    void upload_warns_once_data()
    {
        QTest::addColumn<QString>("zahlungskonditionen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("boxes");
        // Boxes are recorded as "kind|title|text"; the dialog has no text, so its entry ends with
        // the bar.
        const QString dialog = "dialog|Datei hochladen|";
        const QString success = "information|Erfolg|Dateien gespeichert.";
        const QString strange = "IBAN DE75 5121 0800 1245 1261 99";
        QTest::newRow("strange IBAN") << strange << "rechnung.xml" << samples::ubl()
                                      << QStringList{dialog, success,
                                                     "warning|E-Rechnung prüfen|rechnung.xml: " + kOtherIban};
        QTest::newRow("known IBAN") << "DE02 1203 0000 0000 2020 51" << "rechnung.xml" << samples::ubl()
                                    << QStringList{dialog, success};
        // The preview would show the hint for this supplier, but the upload stays quiet: a box
        // comes up for a differing IBAN, not for a missing one.
        QTest::newRow("no IBAN stored: the preview's note only") << "" << "rechnung.xml" << samples::ubl()
                                                                  << QStringList{dialog, success};
        // The CII invoice gets the same VAT ID and IBAN as the UBL sample, so the same warning
        // text fits both formats.
        samples::CiiOptions cii;
        cii.vat_id = "DE123456789";
        cii.iban = "DE02 1203 0000 0000 2020 51";
        const QByteArray pdf = samples::zugferd(samples::cii(cii));
        QTest::newRow("ZUGFeRD PDF, strange IBAN")
            << strange << "rechnung.pdf" << pdf
            << QStringList{dialog, success, "warning|E-Rechnung prüfen|rechnung.pdf: " + kOtherIban};
        // The same invoice behind a long comment line: qpdf still finds it, but
        // the preview would not look into a PDF of this size either.
        QByteArray large = pdf;
        // Inserted after the first line break, so the PDF header stays in front. The filler alone
        // is 33 * 1024 * 1024 = 34,603,008 bytes, above the 33,554,432 of 32 MiB.
        large.insert(large.indexOf('\n') + 1, "%" + QByteArray(33 * 1024 * 1024, 'x') + "\n");
        QTest::newRow("ZUGFeRD PDF over 32 MiB: not read") << strange << "rechnung.pdf" << large
                                                           << QStringList{dialog, success};
    }
    void upload_warns_once()
    {
        QFETCH(QString, zahlungskonditionen);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        TempWorkdir dir;
        MainWindow w;
        QVERIFY(login_admin(w));
        set_supplier_data(w, "DE123456789", zahlungskonditionen);
        const QString invoice = write_file(dir.file(name), content);
        const QString other = write_file(dir.file("brief.txt"), "Sehr geehrte Damen und Herren");
        // Queued before the click, because the dialog opens during it and needs its answer then.
        // Two paths joined by a semicolon make one upload of two files; the letter must not add a
        // box of its own.
        Prompt::queue_dialog(answer_dialog(
            QVariantMap{{"path_edit", QString(invoice + ";" + other)}, {"label_edit", QString("Rechnung")}}));
        w.upload_button->click();
        // QTEST compares with the data column of that name, which is why "boxes" is not fetched
        // above.
        QTEST(shown_boxes(), "boxes");
        // Both files are stored in every row of the data: the warning informs and does not hold
        // back the upload.
        QCOMPARE(w.service->all_files(1).size(), 2);
    }
};

QTEST_MAIN(TestEInvoiceView)
#include "test_einvoice_view.moc"

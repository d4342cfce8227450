// E-invoices: reading UBL, CII and ZUGFeRD PDFs, the structural check,
// hostile input, the comparison with the supplier's data and the search.
#include "EInvoiceSamples.h"
#include "TestSupport.h"

#include "content/EInvoice.h"
#include "content/TextExtraction.h"
#include "services/DocumentIndex.h"
#include "services/SupplierService.h"

#include <QTextDocument>
#include <QtTest>

using namespace einvoice;

namespace {

// The line where the start tag at `marker` ends, as the schema check counts.
int line_of(const QByteArray& xml, const QByteArray& marker)
{
    const int at = xml.indexOf(marker);
    return at < 0 ? -1 : xml.left(xml.indexOf('>', at)).count('\n') + 1;
}

QString plain_view(const Invoice& invoice, const QStringList& warnings = {})
{
    // The HTML is run through a text document so that the tests compare what a reader sees. Tags
    // vanish and escaped characters turn back into text.
    QTextDocument document;
    document.setHtml(view_html(invoice, warnings));
    return document.toPlainText();
}

} // namespace

// Nearly every test is a table: the _data slot fills the rows, and the slot of the same name runs
// once for each of them. A Reading carries either an invoice, possibly with problems listed in it,
// or none, and then skipped may hold the reason. The tests follow that result from the XML or PDF
// through the supplier comparison and the view to the document search.
class TestEInvoice : public QObject {
    Q_OBJECT

private slots:
    void reads_the_fields_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("credit_note");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("issue_date");
        QTest::addColumn<QString>("due_date");
        QTest::addColumn<QString>("seller");
        QTest::addColumn<QString>("vat_id");
        QTest::addColumn<QString>("iban");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<QString>("gross");

        // Values are expected as the XML writes them, with an ISO date and a decimal point.
        // Turning them into German notation is left to the view.
        QTest::newRow("UBL invoice, umlauts and an ampersand in the seller")
            << samples::ubl() << false << "RE-2024-0815" << "2024-03-01" << "2024-03-31" << "Müller & Söhne GmbH"
            << "DE123456789" << "DE02120300000000202051" << 3 << "1284.56" << "238.07" << "1522.63";
        // A missing due date leaves the field empty. As the test also expects no problems, it is
        // not a mandatory field.
        samples::UblOptions no_due;
        no_due.due_date.clear();
        QTest::newRow("UBL invoice without due date") << samples::ubl(no_due) << false << "RE-2024-0815" << "2024-03-01"
                                                      << "" << "Müller & Söhne GmbH" << "DE123456789"
                                                      << "DE02120300000000202051" << 3 << "1284.56" << "238.07" << "1522.63";
        samples::UblOptions credit;
        credit.credit_note = true;
        credit.number = "GS-17";
        QTest::newRow("UBL credit note, due date among the payment means")
            << samples::ubl(credit) << true << "GS-17" << "2024-03-01" << "2024-03-31" << "Müller & Söhne GmbH"
            << "DE123456789" << "DE02120300000000202051" << 3 << "1284.56" << "238.07" << "1522.63";
        // CII dates stay in their compact form and the IBAN keeps its blanks, so code that
        // compares these fields has to normalise them. Of the two tax numbers the VAT ID must be
        // picked.
        QTest::newRow("CII, VAT ID beside a national tax number")
            << samples::cii() << false << "ZF-4711" << "20240215" << "20240315" << "Bäckerei Groß KG" << "DE 987 654 321"
            << "DE75 5121 0800 1245 1261 99" << 2 << "51.00" << "3.57" << "54.57";
        // In CII the type code 381 is what turns the document into a credit note.
        samples::CiiOptions cii_credit;
        cii_credit.type_code = "381";
        cii_credit.due_date.clear();
        QTest::newRow("CII credit note without due date")
            << samples::cii(cii_credit) << true << "ZF-4711" << "20240215" << "" << "Bäckerei Groß KG"
            << "DE 987 654 321" << "DE75 5121 0800 1245 1261 99" << 2 << "51.00" << "3.57" << "54.57";
    }
    void reads_the_fields()
    {
        QFETCH(QByteArray, xml);
        const Reading reading = read_xml(xml);
        // Has to precede the dereference below. On failure it prints the reason the reader gave.
        QVERIFY2(reading.invoice.has_value(), qPrintable(reading.skipped));
        const Invoice& invoice = *reading.invoice;
        // The unchanged samples must pass the schema check; the tests that damage them further
        // down build on that.
        QCOMPARE(invoice.problems, QStringList());
        QTEST(invoice.credit_note, "credit_note");
        QTEST(invoice.number, "number");
        QTEST(invoice.issue_date, "issue_date");
        QTEST(invoice.due_date, "due_date");
        QTEST(invoice.seller_name, "seller");
        QTEST(invoice.seller_vat_id, "vat_id");
        // Fetched by hand because the invoice holds a list of IBANs while the column holds a
        // single string.
        QFETCH(QString, iban);
        QCOMPARE(invoice.ibans, QStringList{iban});
        // The cast is needed because QTEST compares only values of the column's own type.
        QTEST(int(invoice.lines.size()), "lines");
        QTEST(invoice.net_total, "net");
        QTEST(invoice.tax_total, "tax");
        QTEST(invoice.gross_total, "gross");
        QCOMPARE(invoice.currency, QString("EUR"));
    }

    void lines_keep_name_quantity_unit_and_amount()
    {
        const Reading reading = read_xml(samples::ubl());
        QVERIFY(reading.invoice);
        // Index 1 is the second item. Its fractional quantity shows that 2.5 keeps its decimal
        // point, and the unit stays a code here: view_html is what turns HUR into "Std.".
        const Line& second = reading.invoice->lines.at(1);
        QCOMPARE(second.name, QString("Montage vor Ort"));
        QCOMPARE(second.quantity, QString("2.5"));
        QCOMPARE(second.unit, QString("HUR"));
        QCOMPARE(second.net, QString("234.56"));
        QCOMPARE(reading.invoice->seller_address, QString("Hauptstraße 5, 50667 Köln, DE"));
        QCOMPARE(reading.invoice->payment_terms, QString("Zahlbar innerhalb 30 Tagen ohne Abzug"));
    }

    void other_xml_is_no_invoice_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("skipped");
        // Well-formed XML that is no invoice gives an empty reason: it is not an error, just
        // another document.
        QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><Bestellung><ID>1</ID></Bestellung>") << "";
        // The element name is not enough; without the UBL namespace the root is not taken for an
        // invoice.
        QTest::newRow("Invoice without the UBL namespace") << QByteArray("<Invoice><ID>1</ID></Invoice>") << "";
        QTest::newRow("not XML") << QByteArray("Rechnung Nr. 5\nBetrag 12,00 EUR") << "Die XML-Datei ist nicht wohlgeformt (Zeile 1)";
        QTest::newRow("empty") << QByteArray() << "Die XML-Datei ist nicht wohlgeformt (Zeile 1)";
        QTest::newRow("cut off") << samples::ubl().left(900) << "Die XML-Datei ist nicht wohlgeformt (Zeile 13)";
    }
    void other_xml_is_no_invoice()
    {
        QFETCH(QByteArray, xml);
        const Reading reading = read_xml(xml);
        QVERIFY(!reading.invoice.has_value());
        QTEST(reading.skipped, "skipped");
    }

    // What the user reads under the invoice when a field the program shows is
    // missing or malformed.
    void schema_check_names_the_problem_and_line_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("line_marker");
        QTest::addColumn<QString>("message");

        // Each row damages one place in a valid sample. A replace whose search text no longer
        // matches changes nothing, and the row then fails because no problem is reported. These
        // strings therefore have to follow any change to the samples.
        const QByteArray ubl = samples::ubl();
        QByteArray bad_date = ubl;
        bad_date.replace("<cbc:IssueDate>2024-03-01", "<cbc:IssueDate>01.03.2024");
        // The marker column names the start tag whose line the message must carry; the test
        // computes the number from it with line_of.
        QTest::newRow("German date in UBL") << bad_date << QByteArray("<cbc:IssueDate>")
                                            << "Schema-Prüfung: IssueDate: „01.03.2024“ ist kein gültiges Datum (JJJJ-MM-TT)";
        // The point as thousands separator and the decimal comma make the amount invalid. The
        // expected line is that of the LegalMonetaryTotal tag.
        QByteArray bad_amount = ubl;
        bad_amount.replace(">1522.63</cbc:PayableAmount>", ">1.522,63</cbc:PayableAmount>");
        QTest::newRow("German amount") << bad_amount << QByteArray("<cac:LegalMonetaryTotal>")
                                       << "Schema-Prüfung: PayableAmount: „1.522,63“ ist kein gültiger Betrag";
        QByteArray no_number = ubl;
        no_number.replace("<cbc:ID>RE-2024-0815</cbc:ID>", "");
        // A missing field has no line of its own, so the message points to the line where the
        // root's start tag ends.
        QTest::newRow("no invoice number") << no_number << QByteArray("<Invoice ") << "Schema-Prüfung: Pflichtangabe fehlt: Rechnungsnummer";
        QByteArray no_seller = ubl;
        no_seller.replace("<cac:PartyLegalEntity><cbc:RegistrationName>Müller &amp; Söhne GmbH</cbc:RegistrationName></cac:PartyLegalEntity>", "");
        QTest::newRow("no seller's legal name") << no_seller << QByteArray("<Invoice ")
                                                << "Schema-Prüfung: Pflichtangabe fehlt: Verkäufer";
        QByteArray two_numbers = ubl;
        // Both numbers are present and well-formed, so only the repetition can be the problem.
        two_numbers.replace("<cbc:ID>RE-2024-0815</cbc:ID>", "<cbc:ID>RE-1</cbc:ID><cbc:ID>RE-2</cbc:ID>");
        QTest::newRow("two invoice numbers") << two_numbers << QByteArray("<cbc:ID>RE-1")
                                             << "Schema-Prüfung: Angabe mehrfach vorhanden: Rechnungsnummer";
        QByteArray no_currency_id = ubl;
        no_currency_id.replace("<cbc:TaxAmount currencyID=\"EUR\">", "<cbc:TaxAmount>");
        // The problem is a missing attribute, not a bad value. The part after the element name is
        // expected in English, so the wording is fixed here too.
        QTest::newRow("amount without currency") << no_currency_id << QByteArray("<cac:TaxTotal>")
                                                 << "Schema-Prüfung: Element 'TaxAmount': The attribute 'currencyID' is required but missing.";
        QByteArray cii_date = samples::cii();
        cii_date.replace(">20240215<", ">2024-02-15<");
        // The ISO form that UBL requires is wrong in CII, which expects 20240215. The format named
        // in the message differs accordingly.
        QTest::newRow("ISO date in CII") << cii_date << QByteArray("<rsm:ExchangedDocument>")
                                         << "Schema-Prüfung: DateTimeString: „2024-02-15“ ist kein gültiges Datum (JJJJMMTT)";
        QByteArray cii_total = samples::cii();
        cii_total.replace("<ram:GrandTotalAmount>54.57</ram:GrandTotalAmount>", "");
        QTest::newRow("CII without gross total") << cii_total << QByteArray("<rsm:CrossIndustryInvoice ")
                                                 << "Schema-Prüfung: Pflichtangabe fehlt: Bruttosumme";
    }
    void schema_check_names_the_problem_and_line()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, line_marker);
        QFETCH(QString, message);
        const QString expected = message + QStringLiteral(" (Zeile %1)").arg(line_of(xml, line_marker));
        // The whole list is compared: one damaged place must give exactly one problem, without
        // follow-up messages.
        QCOMPARE(check_schema(xml), QStringList{expected});
        // The invoice is still shown, with the problem beneath it.
        const Reading reading = read_xml(xml);
        QVERIFY(reading.invoice);
        // read_xml must report the same text as check_schema, so both have to go through the same
        // rules.
        QCOMPARE(reading.invoice->problems, QStringList{expected});
        QVERIFY(plain_view(*reading.invoice).contains(expected));
    }

    // Nothing outside the document is read, no entity multiplies it, no
    // nesting or size exhausts the reader.
    void hostile_xml_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("skipped");
        QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE Invoice [\n<!ENTITY lol \"lol\">\n";
        // Each entity refers ten times to the one before, and the first to the plain "lol". Fully
        // expanded, lol9 would be 10^9 copies of three characters, about 3 GB from a document of
        // under a thousand characters.
        for (int i = 1; i <= 9; ++i)
            laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">\n").arg(i).arg(QString("&lol%1;").arg(i == 1 ? QString() : QString::number(i - 1)).repeated(10)).toUtf8();
        laughs += "]>\n<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
                  "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\"><cbc:ID>&lol9;</cbc:ID></Invoice>";
        const QString dtd = "Die XML-Datei enthält eine DTD und wird nicht gelesen";
        QTest::newRow("billion laughs") << laughs << dtd;
        QByteArray laughs16 = laughs;
        // The declaration has to name the new encoding, as the bytes are converted below.
        laughs16.replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
        const QString text16 = QString::fromUtf8(laughs16);
        // In UTF-16 a zero byte follows each ASCII character, so a plain byte search for the
        // DOCTYPE would miss it. The DTD has to be recognised after decoding. The two bytes in
        // front mark little-endian order, and each unit of the string takes two bytes.
        QTest::newRow("billion laughs in UTF-16")
            << QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char*>(text16.utf16()), text16.size() * 2) << dtd;
        // The refusal is expected for the DTD as such, before it matters whether the entity could
        // be resolved.
        QTest::newRow("external entity") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Invoice [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n"
                                                       "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
                                                       "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
                                                       "<cbc:ID>&xxe;</cbc:ID></Invoice>")
                                         << dtd;
        // No entity is declared or used here: a reference to an outside DTD is enough for the
        // refusal.
        QTest::newRow("external DTD") << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Invoice SYSTEM \"http://127.0.0.1:9/x.dtd\">\n"
                                                    "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>")
                                      << dtd;
        // The root is no invoice, yet the reason is not empty as for other XML. The DTD is
        // reported ahead of the question what kind of document it is.
        QTest::newRow("parameter entity") << QByteArray("<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><r/>") << dtd;
        QByteArray deep = "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\">";
        deep += QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</Invoice>";
        QTest::newRow("100000 levels") << deep << "Die XML-Datei ist nicht wohlgeformt (Zeile 1)";
        QByteArray fairly_deep = "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\">";
        // 200 levels are well-formed and get far enough to meet the depth limit of 64, which has a
        // message of its own.
        fairly_deep += QByteArray("<a>").repeated(200) + QByteArray("</a>").repeated(200) + "</Invoice>";
        QTest::newRow("deeper than the limit") << fairly_deep << "Die XML-Datei ist zu tief verschachtelt";
        QByteArray huge = samples::ubl();
        // The note goes in before the end tag, so the document stays well-formed and only its size
        // of over 3 MB is wrong.
        huge.insert(huge.indexOf("</Invoice>"), "<cbc:Note>" + QByteArray(3 * 1024 * 1024, 'x') + "</cbc:Note>");
        QTest::newRow("larger than the limit") << huge << "Die XML-Datei ist zu groß";
    }
    void hostile_xml()
    {
        QFETCH(QByteArray, xml);
        // Limits are set here so that the rows above exceed them: 201 levels against 64, and 3 MB
        // against 2. Changing one side means checking the other. The byte limit also applies to
        // XML that was never compressed.
        ExtractionLimits limits;
        limits.max_xml_depth = 64;
        limits.max_inflated_bytes = 2 * 1024 * 1024;
        const Reading reading = read_xml(xml, limits);
        QVERIFY(!reading.invoice.has_value());
        QTEST(reading.skipped, "skipped");
        // The schema check is a second way in and must refuse the same input for the same reason,
        // with only its prefix added.
        const QStringList problems = check_schema(xml, limits);
        QCOMPARE(problems, QStringList{QStringLiteral("Schema-Prüfung: ") + reading.skipped});
    }

    // References inside an invoice without a DTD are left as they are:
    // nothing is included, no schema fetched from where the document says.
    void references_are_not_followed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QByteArray xinclude = samples::ubl();
        // The include sits in a note beside the number, so the invoice itself stays complete and
        // must still be read.
        xinclude.replace("<cbc:ID>RE-2024-0815</cbc:ID>",
                         "<cbc:ID>RE-2024-0815</cbc:ID><cbc:Note><xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" "
                         "href=\"file:///etc/passwd\" parse=\"text\"/></cbc:Note>");
        QTest::newRow("XInclude") << xinclude;
        QByteArray hint = samples::ubl();
        // The hint is attached to an element that the sample already has; only the attributes are
        // new, and they must not count as a schema problem.
        hint.replace("<cbc:CustomizationID>", "<cbc:CustomizationID xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                               "xsi:schemaLocation=\"urn:x file:///etc/passwd\">");
        QTest::newRow("schema location") << hint;
        QByteArray no_namespace_hint = samples::ubl();
        no_namespace_hint.replace("<cbc:CustomizationID>",
                                  "<cbc:CustomizationID xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                  "xsi:noNamespaceSchemaLocation=\"http://127.0.0.1:9/ubl-cbc.xsd\">");
        QTest::newRow("schema location on the network") << no_namespace_hint;
    }
    void references_are_not_followed()
    {
        QFETCH(QByteArray, xml);
        const Reading reading = read_xml(xml);
        QVERIFY(reading.invoice);
        QCOMPARE(reading.invoice->number, QString("RE-2024-0815"));
        QCOMPARE(reading.invoice->problems, QStringList());
        // "root:" is how the referenced file begins on common Unix systems. Finding it in the
        // search text would mean the content had been pulled in.
        QVERIFY(!search_text(*reading.invoice).contains("root:"));
    }

    void pdf_attachment_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("skipped");
        // Without arguments the sample holds the CII invoice under the name factur-x.xml.
        QTest::newRow("factur-x.xml") << samples::zugferd() << "ZF-4711" << "";
        QTest::newRow("zugferd-invoice.xml, ZUGFeRD 2.0")
            << samples::zugferd(samples::cii(), "zugferd-invoice.xml") << "ZF-4711" << "";
        // The attachment may be in either syntax: a UBL invoice inside a PDF is read like a CII
        // one.
        QTest::newRow("xrechnung.xml in UBL") << samples::zugferd(samples::ubl(), "xrechnung.xml") << "RE-2024-0815" << "";
        // An unfamiliar name with a capital extension still works, since the root element decides.
        QTest::newRow("any XML name, CII root") << samples::zugferd(samples::cii(), "Rechnung_4711.XML") << "ZF-4711" << "";
        // The search must not stop at the first XML attachment: the delivery note is looked at,
        // found to be no invoice and passed over.
        QTest::newRow("other attachments first")
            << samples::with_attachments(samples::plain_pdf(), {{"lieferschein.xml", "<Lieferschein/>"},
                                                                 {"agb.txt", "AGB"},
                                                                 {"factur-x.xml", samples::cii()}})
            << "ZF-4711" << "";
        // An attachment that is well-formed but no invoice is no error, so the PDF gets no reason,
        // just like one without attachments.
        QTest::newRow("only other XML") << samples::zugferd("<Lieferschein/>", "lieferschein.xml") << "" << "";
        QTest::newRow("plain PDF") << samples::plain_pdf() << "" << "";
        // Here the broken XML is reported, with the attachment's name in front, because that name
        // promises an invoice.
        QTest::newRow("invoice name, broken XML") << samples::zugferd("<rsm:Cross", "factur-x.xml") << ""
                                                  << "factur-x.xml: Die XML-Datei ist nicht wohlgeformt (Zeile 1)";
        QTest::newRow("encrypted") << samples::with_attachments(samples::plain_pdf(), {{"factur-x.xml", samples::cii()}}, "geheim")
                                   << "" << "Verschlüsseltes PDF";
        // The length is given because the data contains a zero byte, which would otherwise cut it
        // short.
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.7\n\x00\x01\x02 kaputt", 20) << "" << "Beschädigtes PDF";
        QTest::newRow("empty") << QByteArray() << "" << "Beschädigtes PDF";
        // Compressed in the PDF, far larger once inflated.
        QByteArray padded = samples::cii();
        // Blanks before the end tag keep the XML valid and shrink to very little in the PDF. The
        // size therefore has to be checked on the inflated data. read_pdf gets no limits in this
        // test, so its default must lie below 20 MB.
        padded.insert(padded.indexOf("</rsm:CrossIndustryInvoice>"), QByteArray(20 * 1024 * 1024, ' '));
        QTest::newRow("attachment inflating beyond the limit") << samples::zugferd(padded) << ""
                                                                << "Der Anhang factur-x.xml ist zu groß";
    }
    void pdf_attachment()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, number);
        const Reading reading = read_pdf(pdf);
        // Rows without an invoice compare an empty number, so one check covers both outcomes.
        QCOMPARE(reading.invoice ? reading.invoice->number : QString(), number);
        QTEST(reading.skipped, "skipped");
    }

    // A PDF cut short or with bytes overwritten: a reason or the right
    // invoice, never a crash or a wrong one.
    void damaged_pdf_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("may_recover");
        // The sample must be longer than 3000 bytes: left() returns shorter data whole, and the
        // intact invoice would then fail the row.
        for (int cut : {10, 200, 1000, 3000})
            QTest::addRow("cut at %d", cut) << cut << false;
        // The -1 is no length but selects the branch that overwrites. Depending on what the 400
        // bytes hit, the invoice may still be readable, so both outcomes are allowed.
        QTest::newRow("middle overwritten") << -1 << true;
    }
    void damaged_pdf()
    {
        QFETCH(int, cut);
        QFETCH(bool, may_recover);
        QByteArray pdf = samples::zugferd();
        // The overwriting branch replaces 400 bytes by as many others, so everything behind them
        // keeps its offset in the file.
        if (cut > 0)
            pdf = pdf.left(cut);
        else
            pdf.replace(pdf.size() / 3, 400, QByteArray(400, '#'));
        const Reading reading = read_pdf(pdf);
        if (reading.invoice) {
            // A cut PDF must not yield an invoice at all; an overwritten one may, but only with
            // the right number.
            QVERIFY(may_recover);
            QCOMPARE(reading.invoice->number, QString("ZF-4711"));
        } else {
            // An empty reason would fail here, so damage cannot pass for a PDF without an invoice.
            QCOMPARE(reading.skipped, QString("Beschädigtes PDF"));
        }
    }

    void finds_ibans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ibans");
        // The result is written without blanks, and the IBAN ends after its 22 characters although
        // more letters follow.
        QTest::newRow("grouped, BIC after it") << "Bank: Sparkasse, IBAN DE02 1203 0000 0000 2020 51 BIC BYLADEM1001"
                                               << QStringList{"DE02120300000000202051"};
        // Lower case is accepted and returned in capitals; the full stop behind it is left out.
        QTest::newRow("lower case, in one") << "iban: de02120300000000202051." << QStringList{"DE02120300000000202051"};
        // Results come in the order of the text. The lengths differ by country, 22 characters for
        // DE and 20 for AT, so a fixed length would not do.
        QTest::newRow("two accounts") << "alt: DE02120300000000202051, neu ab 1.4.: AT61 1904 3002 3457 3201"
                                      << QStringList{"DE02120300000000202051", "AT611904300234573201"};
        // Only the check digits differ from the valid number, 03 instead of 02, so the checksum
        // has to be verified, not just the form.
        QTest::newRow("wrong check digits") << "DE03 1203 0000 0000 2020 51" << QStringList{};
        // 21 characters instead of 22: a number that is too short is dropped, not returned in
        // part.
        QTest::newRow("one digit missing") << "DE02 1203 0000 0000 2020 5" << QStringList{};
        QTest::newRow("Steuernummer and phone") << "St.-Nr. 143/123/45678, Tel. 0221 123456" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void finds_ibans()
    {
        QFETCH(QString, text);
        QTEST(find_ibans(text), "ibans");
    }

    void supplier_warnings_data()
    {
        QTest::addColumn<QString>("steuernr");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("warnings");
        const QString other_iban =
            "Achtung: Die IBAN dieser Rechnung (DE02 1203 0000 0000 2020 51) steht nicht in den Daten des Lieferanten. "
            "Vor der Zahlung telefonisch beim Lieferanten bestätigen lassen.";
        const QString no_iban =
            "Hinweis: Beim Lieferanten ist keine IBAN hinterlegt. Die IBAN dieser Rechnung (DE02 1203 0000 0000 2020 51) "
            "vor der ersten Zahlung telefonisch beim Lieferanten bestätigen lassen.";
        // Blanks and capitals must not matter: both sides have to be normalised before the
        // comparison.
        QTest::newRow("same IBAN with blanks, same VAT ID in lower case")
            << "de 123 456 789" << QStringList{"Überweisung auf DE02 1203 0000 0000 2020 51, 30 Tage", ""} << QStringList{};
        // Each of the supplier's texts is searched, so an IBAN in the second one counts as stored.
        QTest::newRow("IBAN in the notes") << "DE123456789" << QStringList{"", "Konto: DE02120300000000202051"}
                                           << QStringList{};
        // A stored IBAN that differs gives the stronger warning, as the account may have changed.
        QTest::newRow("other IBAN") << "DE123456789" << QStringList{"IBAN DE75 5121 0800 1245 1261 99", ""}
                                    << QStringList{other_iban};
        // Text without any IBAN gives the milder hint, since there is nothing the invoice could
        // contradict.
        QTest::newRow("no IBAN stored") << "DE123456789" << QStringList{"30 Tage netto", ""} << QStringList{no_iban};
        // The message shows the stored number as it was entered, blanks included, though the
        // comparison ignores them.
        QTest::newRow("other VAT ID")
            << "DE 999 999 999" << QStringList{"DE02120300000000202051"}
            << QStringList{"Achtung: Die USt-IdNr. dieser Rechnung (DE123456789) weicht von der beim Lieferanten "
                           "gespeicherten (DE 999 999 999) ab."};
        // A national tax number does not have the form of a VAT ID. A difference says nothing, so
        // no warning may appear.
        QTest::newRow("national tax number stored: nothing to compare")
            << "143/123/45678" << QStringList{"DE02120300000000202051"} << QStringList{};
        // An empty tax number is not compared either; only the hint about the IBAN remains.
        QTest::newRow("nothing stored") << "" << QStringList{} << QStringList{no_iban};
    }
    void supplier_warnings()
    {
        QFETCH(QString, steuernr);
        QFETCH(QStringList, texts);
        const Reading reading = read_xml(samples::ubl());
        QVERIFY(reading.invoice);
        // The namespace is written out because inside this class the plain name means the test
        // method.
        const QStringList warnings = einvoice::supplier_warnings(*reading.invoice, SupplierFacts{steuernr, texts});
        QTEST(warnings, "warnings");
        // At the top of the view, before the invoice's title.
        const QString view = plain_view(*reading.invoice, warnings);
        // Checks both presence and position, so a warning is read before any detail of the
        // invoice. Without warnings the loop has nothing to check.
        for (const QString& warning : warnings)
            QVERIFY(view.indexOf(warning) >= 0 && view.indexOf(warning) < view.indexOf("Rechnung RE-2024-0815"));
    }

    void formats_amounts_data()
    {
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("shown");
        QTest::newRow("thousands") << "1234.56" << "EUR" << "1.234,56 €";
        // Groups of three get a point, and a single decimal is filled up to two.
        QTest::newRow("millions, one decimal") << "1234567.5" << "EUR" << "1.234.567,50 €";
        QTest::newRow("negative whole") << "-4" << "EUR" << "-4,00 €";
        // Rounded to two decimals, 0.005 becomes 0,01. An empty currency is shown as euro.
        QTest::newRow("no currency") << "0.005" << "" << "0,01 €";
        // Other currencies keep their code instead of a symbol.
        QTest::newRow("Swiss francs") << "12.5" << "CHF" << "12,50 CHF";
        // Text that is no number is passed through without a currency sign, so nothing the
        // supplier wrote gets lost.
        QTest::newRow("not a number stays as written") << "auf Anfrage" << "EUR" << "auf Anfrage";
    }
    void formats_amounts()
    {
        QFETCH(QString, decimal);
        QFETCH(QString, currency);
        QTEST(format_amount(decimal, currency), "shown");
    }

    // The view's texts, as the user reads them.
    void view_texts_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("lines");
        // A tab in the expected lines separates two table cells. The rows show the conversions of
        // the view: 2024-03-01 becomes 01.03.2024, HUR becomes "Std." and 1284.56 becomes
        // "1.284,56 €".
        QTest::newRow("UBL") << samples::ubl()
                             << QStringList{"Rechnung RE-2024-0815 vom 01.03.2024",
                                            "Verkäufer\tMüller & Söhne GmbH",
                                            "USt-IdNr.\tDE123456789",
                                            "Anschrift\tHauptstraße 5, 50667 Köln, DE",
                                            "Fällig am\t31.03.2024",
                                            "Zahlungsbedingungen\tZahlbar innerhalb 30 Tagen ohne Abzug",
                                            "IBAN\tDE02 1203 0000 0000 2020 51",
                                            "Positionen",
                                            "Bezeichnung\tMenge\tEinheit\tNetto",
                                            "Schrauben M6, verzinkt\t10\tStück\t1.000,00 €",
                                            "Montage vor Ort\t2,5\tStd.\t234,56 €",
                                            "Netto\t1.284,56 €",
                                            "Steuer\t238,07 €",
                                            "Brutto\t1.522,63 €"};
        // A missing due date is stated in words; the row is not left out.
        samples::UblOptions no_due;
        no_due.due_date.clear();
        QTest::newRow("no due date") << samples::ubl(no_due) << QStringList{"Fällig am\tnicht angegeben"};
        // The type code changes the title to "Gutschrift", and the compact date 20240215 is shown
        // as 15.02.2024.
        samples::CiiOptions credit;
        credit.type_code = "381";
        QTest::newRow("CII credit note") << samples::cii(credit)
                                         << QStringList{"Gutschrift ZF-4711 vom 15.02.2024", "Fällig am\t15.03.2024",
                                                        "Lieferpauschale\t1\tpauschal\t15,00 €", "Brutto\t54,57 €"};
        QByteArray markup = samples::ubl();
        // The XML reader turns these escapes back into real angle brackets, so the view has to
        // escape the name again. Otherwise the tags would take effect and vanish from the plain
        // text.
        markup.replace("Schrauben M6, verzinkt", "&lt;img src=x&gt;&lt;b&gt;fett&lt;/b&gt;");
        QTest::newRow("markup in a name is shown as text") << markup << QStringList{"<img src=x><b>fett</b>\t10\tStück\t1.000,00 €"};
    }
    void view_texts()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, lines);
        const Reading reading = read_xml(xml);
        QVERIFY(reading.invoice);
        // A table row reads as its cells one below the other.
        const QString shown = plain_view(*reading.invoice);
        for (const QString& line : lines) {
            const QString cells = QString(line).replace('\t', '\n');
            // The newlines around both strings make sure that whole lines match: an amount of
            // "11.522,63 €" would not pass for "1.522,63 €", and the first and last line of the
            // view can match too.
            QVERIFY2(QString("\n" + shown + "\n").contains("\n" + cells + "\n"), qPrintable(line + "\n--- shown:\n" + shown));
        }
    }

    // The document search finds an e-invoice by its number, items and IBAN,
    // as an XML file and as the attachment of a PDF.
    void search_finds_invoices_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("found");
        QTest::newRow("UBL number") << "RE-2024-0815" << "rechnung.xml";
        QTest::newRow("item of the UBL") << "Fachbuch Statik" << "rechnung.xml";
        // The start of the number is enough, typed in groups as on paper.
        QTest::newRow("IBAN grouped") << "DE75 5121 0800" << "zugferd.pdf";
        QTest::newRow("CII number in the PDF") << "ZF-4711" << "zugferd.pdf";
        // The text of the attachment must be added to the page text, not replace it.
        QTest::newRow("page text of the PDF stays") << "Rechnungsbild" << "zugferd.pdf";
        // An empty name stands for no hit: the word occurs only in XML that is no invoice.
        QTest::newRow("other XML is not read") << "Lieferschein" << "";
    }
    void search_finds_invoices()
    {
        QFETCH(QString, query);
        QFETCH(QString, found);
        const auto workdir = workdir_with_cache();
        SupplierService service;
        QVERIFY(service.login("admin", QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)));
        const qint64 supplier = service.create_supplier(QStringLiteral("Müller & Söhne GmbH"));
        service.upload_file(supplier, "allgemein", write_file("quelle/rechnung.xml", samples::ubl()));
        service.upload_file(supplier, "allgemein",
                            write_file("quelle/zugferd.pdf", samples::with_attachments(samples::plain_pdf("Rechnungsbild"),
                                                                                       {{"factur-x.xml", samples::cii()}})));
        service.upload_file(supplier, "allgemein", write_file("quelle/lieferschein.xml", "<Lieferschein>4711</Lieferschein>"));
        QVERIFY(DocumentIndex::prepare_local_file("data/suchindex.db"));
        const auto index = DocumentIndex::open_local("data/suchindex.db", "data/app.db");
        ExtractionLimits limits;
        // Without OCR the hits can come only from text in the documents, so the result does not
        // depend on an OCR engine.
        limits.allow_ocr = false;
        // All three uploads are counted as handled, including the delivery note that is skipped.
        QCOMPARE(index_pending(*index, {}, {}, limits), 3);
        const QVector<DocumentHit> hits = index->search(query);
        // Stored under the upload date and the original name.
        QCOMPARE(hits.isEmpty() ? QString() : hits.first().file.text_or_empty("filename").section('_', 1), found);
        // At most one hit: the words of one invoice must not lead to the other. The name check
        // above drops the part up to the first underscore, which is the upload date.
        QVERIFY(hits.size() <= 1);
        const QVector<SkippedDocument> skipped = index->skipped();
        // XML that is no invoice is recorded with a reason instead of disappearing, and the two
        // invoices must not appear in this list.
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(skipped.first().reason, QString("Format wird nicht gelesen"));
    }
};

// Needs the GUI application, unlike a test without a view, because plain_view lays out its text
// with QTextDocument.
QTEST_MAIN(TestEInvoice)
#include "test_einvoice.moc"

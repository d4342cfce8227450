/*
 * Builds invoice inputs in memory, without touching the disk. The two XML builders paste option
 * fields into fixed text and return UTF-8 bytes, while item lines and totals stay constant
 * whatever the options say. The PDF side is a chain: one function paints a page, another reopens
 * those bytes with qpdf to attach files and optionally encrypt, and the last joins both with an
 * XML invoice. Each call starts afresh and shares no state, so a test can alter one field and keep
 * the remaining defaults.
 */
#pragma once
// E-invoices as suppliers send them, written by the tests themselves: UBL and
// CII XML and a PDF with the XML attached.

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace samples {

// Values for ubl(). Only the seller is escaped on the way in; the other strings are pasted as they
// are and must already be valid as XML text.
struct UblOptions {
    // Switches the root, line and quantity element names, and also moves the due date to another
    // element.
    bool credit_note = false;
    QString number = QStringLiteral("RE-2024-0815");
    QString seller = QStringLiteral("Müller & Söhne GmbH");
    QString vat_id = QStringLiteral("DE123456789");
    QString iban = QStringLiteral("DE02120300000000202051");
    // Dates here are in ISO form with hyphens, unlike the compact ones in CiiOptions.
    QString issue_date = QStringLiteral("2024-03-01");
    QString due_date = QStringLiteral("2024-03-31"); // empty: none
};

// Three items at 19 % and 7 %: 1.000,00 + 234,56 + 50,00 net.
inline QByteArray ubl(const UblOptions& o = {})
{
    // These three names must change together: a credit note has CreditNote as root, CreditNoteLine
    // for its items and CreditedQuantity inside them.
    const QString root = o.credit_note ? QStringLiteral("CreditNote") : QStringLiteral("Invoice");
    const QString line = o.credit_note ? QStringLiteral("CreditNoteLine") : QStringLiteral("InvoiceLine");
    const QString quantity = o.credit_note ? QStringLiteral("CreditedQuantity") : QStringLiteral("InvoicedQuantity");
    QString x;
    // %1 occurs twice, as element name and inside the default namespace, so an invoice gets
    // <Invoice xmlns="...:xsd:Invoice-2"> and a credit note the matching pair.
    x += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%1 xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:%1-2\"\n"
                        " xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\"\n"
                        " xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">\n")
             .arg(root);
    x += "  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</cbc:CustomizationID>\n";
    x += QStringLiteral("  <cbc:ID>%1</cbc:ID>\n  <cbc:IssueDate>%2</cbc:IssueDate>\n").arg(o.number, o.issue_date);
    // An invoice carries its due date here in the header; a credit note gets it inside
    // PaymentMeans below. An empty date leaves out both elements rather than writing an empty one.
    if (!o.due_date.isEmpty() && !o.credit_note)
        x += QStringLiteral("  <cbc:DueDate>%1</cbc:DueDate>\n").arg(o.due_date);
    x += "  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>\n  <cbc:BuyerReference>04011000-12345-34</cbc:BuyerReference>\n";
    // Escaping turns the default seller into "Müller &amp; Söhne GmbH"; a bare & would make the
    // XML malformed. PartyName stays fixed at "Müller" while RegistrationName follows the option,
    // so a reader that takes the wrong one of the two gives a different name.
    x += QStringLiteral("  <cac:AccountingSupplierParty><cac:Party>\n"
                        "    <cac:PartyName><cbc:Name>Müller</cbc:Name></cac:PartyName>\n"
                        "    <cac:PostalAddress><cbc:StreetName>Hauptstraße 5</cbc:StreetName><cbc:CityName>Köln</cbc:CityName>"
                        "<cbc:PostalZone>50667</cbc:PostalZone><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>\n"
                        "    <cac:PartyTaxScheme><cbc:CompanyID>%1</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>\n"
                        "    <cac:PartyLegalEntity><cbc:RegistrationName>%2</cbc:RegistrationName></cac:PartyLegalEntity>\n"
                        "  </cac:Party></cac:AccountingSupplierParty>\n")
             .arg(o.vat_id, o.seller.toHtmlEscaped());
    x += "  <cac:AccountingCustomerParty><cac:Party><cac:PartyLegalEntity><cbc:RegistrationName>Käufer AG</cbc:RegistrationName></cac:PartyLegalEntity></cac:Party></cac:AccountingCustomerParty>\n";
    // %1 is either a complete PaymentDueDate element or nothing. Both arguments go through one
    // arg() call, which replaces in a single pass, so text inside the inserted fragment is not
    // searched for placeholders again.
    x += QStringLiteral("  <cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode>%1"
                        "<cac:PayeeFinancialAccount><cbc:ID>%2</cbc:ID></cac:PayeeFinancialAccount></cac:PaymentMeans>\n")
             .arg(o.credit_note && !o.due_date.isEmpty() ? QStringLiteral("<cbc:PaymentDueDate>%1</cbc:PaymentDueDate>").arg(o.due_date) : QString(),
                  o.iban);
    // The 30 days agree with the default dates, 1 to 31 March 2024. The note is fixed text and
    // does not follow changed options.
    x += "  <cac:PaymentTerms><cbc:Note>Zahlbar innerhalb 30 Tagen ohne Abzug</cbc:Note></cac:PaymentTerms>\n";
    // 19 % of 1000.00 + 234.56 is 234.5664, rounded to 234.57; 7 % of 50.00 is 3.50; together
    // 238.07. Whoever changes an item amount must work out this figure and the totals below anew.
    x += "  <cac:TaxTotal><cbc:TaxAmount currencyID=\"EUR\">238.07</cbc:TaxAmount></cac:TaxTotal>\n";
    // The net sum 1284.56 plus 238.07 tax gives 1522.63, and nothing is prepaid, so the payable
    // amount is the same.
    x += "  <cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID=\"EUR\">1284.56</cbc:LineExtensionAmount>"
         "<cbc:TaxExclusiveAmount currencyID=\"EUR\">1284.56</cbc:TaxExclusiveAmount>"
         "<cbc:TaxInclusiveAmount currencyID=\"EUR\">1522.63</cbc:TaxInclusiveAmount>"
         "<cbc:PayableAmount currencyID=\"EUR\">1522.63</cbc:PayableAmount></cac:LegalMonetaryTotal>\n";
    // Columns: line id, name, quantity, unit code, net line amount. The amount is for the whole
    // line, not per unit.
    const char* items[][5] = {{"1", "Schrauben M6, verzinkt", "10", "H87", "1000.00"},
                              {"2", "Montage vor Ort", "2.5", "HUR", "234.56"},
                              {"3", "Fachbuch Statik", "1", "C62", "50.00"}};
    // Arguments follow the placeholder numbers, not the column order: the unit (item[3]) comes
    // before the quantity (item[2]), and the name comes last. Only the name is decoded as UTF-8,
    // since the other columns are plain ASCII.
    for (const auto& item : items)
        x += QStringLiteral("  <cac:%1><cbc:ID>%2</cbc:ID><cbc:%3 unitCode=\"%4\">%5</cbc:%3>"
                            "<cbc:LineExtensionAmount currencyID=\"EUR\">%6</cbc:LineExtensionAmount>"
                            "<cac:Item><cbc:Name>%7</cbc:Name></cac:Item></cac:%1>\n")
                 .arg(line, QLatin1String(item[0]), quantity, QLatin1String(item[3]), QLatin1String(item[2]),
                      QLatin1String(item[4]), QString::fromUtf8(item[1]));
    x += QStringLiteral("</%1>\n").arg(root);
    return x.toUtf8();
}

// Values for cii(), with the same escaping rule as UblOptions: only the seller is escaped.
struct CiiOptions {
    QString number = QStringLiteral("ZF-4711");
    QString seller = QStringLiteral("Bäckerei Groß KG");
    // Written with spaces, as is the IBAN below, and passed on unchanged; a test that expects the
    // compact form relies on the reader to remove them.
    QString vat_id = QStringLiteral("DE 987 654 321");
    QString iban = QStringLiteral("DE75 5121 0800 1245 1261 99");
    // Year, month and day without separators, as the format="102" attribute in the XML announces.
    QString issue_date = QStringLiteral("20240215");
    // Empty leaves out the due date element; the payment terms text stays.
    QString due_date = QStringLiteral("20240315");
    // Goes into the document's TypeCode only: unlike credit_note in UBL, it changes no element
    // names.
    QString type_code = QStringLiteral("380");
};

inline QByteArray cii(const CiiOptions& o = {})
{
    QString x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"\n"
         " xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100\"\n"
         " xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\">\n"
         " <rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:cen.eu:en16931:2017</ram:ID>"
         "</ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>\n";
    x += QStringLiteral(" <rsm:ExchangedDocument><ram:ID>%1</ram:ID><ram:TypeCode>%2</ram:TypeCode>"
                        "<ram:IssueDateTime><udt:DateTimeString format=\"102\">%3</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>\n")
             .arg(o.number, o.type_code, o.issue_date);
    x += " <rsm:SupplyChainTradeTransaction>\n";
    // Same columns as in ubl(). 36.00 + 15.00 gives the 51.00 in the summation below; 7 % of that
    // is 3.57, and the grand total 54.57. These are literals too, so they must be kept in step by
    // hand.
    const char* items[][5] = {{"1", "Brötchen", "120", "H87", "36.00"}, {"2", "Lieferpauschale", "1", "LS", "15.00"}};
    for (const auto& item : items)
        x += QStringLiteral("  <ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>%1</ram:LineID>"
                            "</ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>%2</ram:Name></ram:SpecifiedTradeProduct>"
                            "<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode=\"%4\">%3</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>"
                            "<ram:SpecifiedLineTradeSettlement><ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>%5"
                            "</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement>"
                            "</ram:IncludedSupplyChainTradeLineItem>\n")
                 .arg(QLatin1String(item[0]), QString::fromUtf8(item[1]), QLatin1String(item[2]), QLatin1String(item[3]),
                      QLatin1String(item[4]));
    // The seller has two tax registrations, and the fixed FC number stands before the VA one that
    // holds vat_id. A reader has to choose by schemeID; taking the first would return
    // 143/123/45678.
    x += QStringLiteral("  <ram:ApplicableHeaderTradeAgreement><ram:SellerTradeParty><ram:Name>%1</ram:Name>"
                        "<ram:PostalTradeAddress><ram:PostcodeCode>80331</ram:PostcodeCode><ram:LineOne>Marienplatz 1</ram:LineOne>"
                        "<ram:CityName>München</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>"
                        "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"FC\">143/123/45678</ram:ID></ram:SpecifiedTaxRegistration>"
                        "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">%2</ram:ID></ram:SpecifiedTaxRegistration>"
                        "</ram:SellerTradeParty></ram:ApplicableHeaderTradeAgreement>\n")
             .arg(o.seller.toHtmlEscaped(), o.vat_id);
    x += "  <ram:ApplicableHeaderTradeDelivery/>\n";
    // %2 becomes the whole DueDateDateTime element or nothing, so that no empty date is ever
    // written.
    x += QStringLiteral("  <ram:ApplicableHeaderTradeSettlement><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>"
                        "<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode><ram:PayeePartyCreditorFinancialAccount>"
                        "<ram:IBANID>%1</ram:IBANID></ram:PayeePartyCreditorFinancialAccount></ram:SpecifiedTradeSettlementPaymentMeans>"
                        "<ram:SpecifiedTradePaymentTerms><ram:Description>14 Tage netto</ram:Description>%2</ram:SpecifiedTradePaymentTerms>"
                        "<ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:LineTotalAmount>51.00</ram:LineTotalAmount>"
                        "<ram:TaxBasisTotalAmount>51.00</ram:TaxBasisTotalAmount><ram:TaxTotalAmount currencyID=\"EUR\">3.57</ram:TaxTotalAmount>"
                        "<ram:GrandTotalAmount>54.57</ram:GrandTotalAmount><ram:DuePayableAmount>54.57</ram:DuePayableAmount>"
                        "</ram:SpecifiedTradeSettlementHeaderMonetarySummation></ram:ApplicableHeaderTradeSettlement>\n")
             .arg(o.iban,
                  o.due_date.isEmpty() ? QString()
                                       : QStringLiteral("<ram:DueDateDateTime><udt:DateTimeString format=\"102\">%1</udt:DateTimeString></ram:DueDateDateTime>")
                                             .arg(o.due_date));
    x += " </rsm:SupplyChainTradeTransaction>\n</rsm:CrossIndustryInvoice>\n";
    return x.toUtf8();
}

// A one-page PDF showing `text`, as Qt writes it.
inline QByteArray plain_pdf(const QString& text = QStringLiteral("Rechnung"))
{
    // The buffer writes straight into this array, which therefore has to be declared first and
    // outlive it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope makes sure the file is finished before the bytes are returned: the
        // painter is destroyed first, then the writer, and the end of the PDF is written only when
        // painting ends. Drawing text also needs a running QGuiApplication.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(200, 400), text);
    }
    return bytes;
}

// The PDF with files attached under their names; a user password encrypts it.
inline QByteArray with_attachments(const QByteArray& pdf, const QList<QPair<QString, QByteArray>>& files,
                                   const char* user_password = nullptr)
{
    QPDF document;
    // qpdf reads from this memory without copying it, and partly only when writing, so pdf has to
    // stay alive and unchanged until write() is done. The file name serves only for messages.
    document.processMemoryFile("sample.pdf", pdf.constData(), size_t(pdf.size()));
    QPDFEmbeddedFileDocumentHelper attachments(document);
    // The name is the key in the PDF's table of embedded files, so a repeated name replaces the
    // earlier entry. Every attachment is labelled text/xml, whatever its name or content. With an
    // empty list the PDF is merely rewritten.
    for (const auto& [name, data] : files) {
        const std::string file_name = name.toStdString();
        auto stream = QPDFEFStreamObjectHelper::createEFStream(document, data.toStdString());
        stream.setSubtype("text/xml");
        attachments.replaceEmbeddedFile(file_name, QPDFFileSpecObjectHelper::createFileSpec(document, file_name, stream));
    }
    QPDFWriter writer(document);
    // The order matters: output target and encryption are set before write(), and the buffer can
    // be fetched only after it.
    writer.setOutputMemory();
    // The pointer decides, not the text: only a null pointer leaves the file unencrypted. The
    // owner password is always "owner", and all permissions are granted, so opening the file is
    // the only thing the user password guards.
    if (user_password)
        writer.setR6EncryptionParameters(user_password, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    // Copies the bytes, because qpdf's buffer is released when the function returns.
    return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), int(out->getSize()));
}

// By default the page shows just "Rechnung", so invoice data read from the result can only come
// from the attachment. Pass another name to test how attachments are recognised; no PDF metadata
// announcing an e-invoice is added.
inline QByteArray zugferd(const QByteArray& xml = cii(), const QString& name = QStringLiteral("factur-x.xml"))
{
    return with_attachments(plain_pdf(), {{name, xml}});
}

} // namespace samples

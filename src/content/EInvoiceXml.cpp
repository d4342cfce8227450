// Reading the XML of an e-invoice with libxml2: no DTD, no entities, no
// network or file is ever loaded; the structural check uses the compact
// schemas built into the program.
#include "content/EInvoice.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

// Reads an e-invoice in UBL or CII syntax into one common Invoice and checks the document against
// the built-in schema. Both entry points parse first, then limit the nesting depth and then
// validate; read_xml also picks the reader by the root element and fills in the fields. A file
// that cannot be read gives a reason in `skipped`, while schema errors travel with the invoice as
// its problems. The compiled schema and libxml2's loader are shared by the whole process and set
// up once, before the first document is parsed.
static void init_einvoice_schema_resources()
{
    // Resources linked in from a static library may not register themselves, so it is done
    // explicitly. The macro cannot be used inside a namespace, which is why this function stands
    // outside.
    Q_INIT_RESOURCE(einvoice_schemas);
}

namespace einvoice {

namespace {

// Elements are recognised by these namespace names and not by their prefix, which each document
// may choose freely.
const char kUblInvoice[] = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
const char kUblCreditNote[] = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
const char kCbc[] = "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";
const char kCac[] = "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";
const char kRsm[] = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";
const char kRam[] = "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100";
const char kUdt[] = "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100";

// Bounds the list for a badly broken file; collect_schema_error ignores everything after this many
// messages.
constexpr int kMaxSchemaMessages = 20;

// Lets the document be freed on every way out. Node pointers taken from it are valid only as long
// as its owner lives.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The schemas' imports are answered from the resources; any other load
// (an external DTD or entity, a URL) is refused, whoever asks for it.
xmlParserInputPtr resource_loader(const char* url, const char* /*id*/, xmlParserCtxtPtr context)
{
    if (!url)
        return nullptr;
    // Only the last part of the address counts: whatever path an import gives, "ubl-cbc.xsd" is
    // read from the resources, and the address itself is never opened.
    const QString name = QString::fromUtf8(url).section(QLatin1Char('/'), -1);
    static const QStringList known = {QStringLiteral("einvoice.xsd"),   QStringLiteral("ubl-invoice.xsd"),
                                      QStringLiteral("ubl-creditnote.xsd"), QStringLiteral("ubl-cbc.xsd"),
                                      QStringLiteral("cii-rsm.xsd"),    QStringLiteral("cii-ram.xsd"),
                                      QStringLiteral("cii-udt.xsd")};
    // A null result makes libxml2 treat the load as failed.
    if (!known.contains(name))
        return nullptr;
    QFile file(QStringLiteral(":/einvoice/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(bytes.constData(), bytes.size(), XML_CHAR_ENCODING_NONE);
    if (!buffer)
        return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE);
    // Once the stream exists it owns the buffer and frees it together with itself.
    if (!input)
        xmlFreeParserInputBuffer(buffer);
    return input;
}

// Keeps libxml2 from printing messages about the schemas to the error output; a failure still
// shows as a null schema.
void ignore_error(void*, xmlErrorPtr) {}

// Once per process: the loader and the compiled schema, which validation
// contexts of several threads may share.
xmlSchemaPtr compiled_schema()
{
    // Stays null if the resource is missing or does not compile, which validate reports. It is
    // never freed, as it is used until the process ends.
    static xmlSchemaPtr schema = nullptr;
    static std::once_flag once;
    // The order matters: the resources must be registered before they are opened, and the loader
    // must be in place before xmlSchemaParse follows the imports. Threads arriving meanwhile wait
    // until the setup is done.
    std::call_once(once, [] {
        init_einvoice_schema_resources();
        xmlInitParser();
        // This setting applies to the whole process, so other code that uses libxml2 here gets the
        // same loader and its refusals.
        xmlSetExternalEntityLoader(resource_loader);
        QFile file(QStringLiteral(":/einvoice/einvoice.xsd"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(bytes.constData(), bytes.size());
        if (!parser)
            return;
        xmlSchemaSetParserStructuredErrors(parser, ignore_error, nullptr);
        schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
    });
    return schema;
}

// Invoices have no DTD: one is refused before the parser sees it, in UTF-8
// and in UTF-16 of either byte order. Other encodings are caught after parsing.
bool has_doctype(const QByteArray& xml)
{
    // Searches the raw bytes, for UTF-16 with a zero byte after or before each character: "<" is
    // 3C 00 or 00 3C. The place does not matter, so the word inside a comment or CDATA section
    // also leads to refusal.
    for (const char* word : {"<!DOCTYPE", "<!ENTITY"}) {
        QByteArray little;
        QByteArray big;
        for (const char* c = word; *c; ++c) {
            little.append(*c).append('\0');
            big.append('\0').append(*c);
        }
        if (xml.contains(word) || xml.contains(little) || xml.contains(big))
            return true;
    }
    return false;
}

// Holds either a document and no problem, or a problem and no document; callers need to test only
// `doc`.
struct Parsed {
    DocPtr doc;
    QString problem;
};

// The cheap checks of size and DTD come first, so that libxml2 never sees a file that fails them.
// Whether the root element belongs to an invoice is left to the caller.
Parsed parse(const QByteArray& xml, const ExtractionLimits& limits)
{
    Parsed parsed;
    if (xml.size() > limits.max_inflated_bytes) {
        parsed.problem = QStringLiteral("Die XML-Datei ist zu groß");
        return parsed;
    }
    if (has_doctype(xml)) {
        parsed.problem = QStringLiteral("Die XML-Datei enthält eine DTD und wird nicht gelesen");
        return parsed;
    }
    // The result is not needed here: without a schema the document can still be read, and only
    // validate reports the lack.
    compiled_schema(); // sets the loader before any document is parsed
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        parsed.problem = QStringLiteral("Kein Speicher für die XML-Datei");
        return parsed;
    }
    // XML_PARSE_NOENT and XML_PARSE_DTDLOAD are left out on purpose of the rules above, as they
    // would expand entities and load DTDs. Without XML_PARSE_HUGE libxml2's own limits stay in
    // force. NOCDATA turns CDATA sections into ordinary text nodes.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    parsed.doc.reset(xmlCtxtReadMemory(context, xml.constData(), xml.size(), "invoice.xml", nullptr, options));
    if (!parsed.doc) {
        // The error belongs to the context, so it has to be read before the context is freed
        // below.
        const xmlError* error = xmlCtxtGetLastError(context);
        parsed.problem = QStringLiteral("Die XML-Datei ist nicht wohlgeformt");
        if (error && error->line > 0)
            parsed.problem += QStringLiteral(" (Zeile %1)").arg(error->line);
    } else if (parsed.doc->intSubset || parsed.doc->extSubset) {
        parsed.doc.reset();
        parsed.problem = QStringLiteral("Die XML-Datei enthält eine DTD und wird nicht gelesen");
    }
    // Frees the parser's working data only; the finished document lives on in `parsed.doc`.
    xmlFreeParserCtxt(context);
    return parsed;
}

// Walks the tree in document order and returns the deepest element level, with the root as 1. It
// never goes below limit + 1, so a result above the limit means "too deep" and not the true depth:
// with a limit of 3, five nested elements give 4.
int depth_of(xmlNode* root, int limit)
{
    // Iterative, so that no nesting can exhaust the stack.
    int depth = 1;
    int deepest = 1;
    xmlNode* node = root;
    while (node) {
        if (node->children && depth < limit + 1) {
            node = node->children;
            ++depth;
        } else {
            // At the end of a row of siblings it climbs until a node with a next sibling is found,
            // and `depth` is reduced with each step. Reaching the root ends the walk.
            while (node && node != root && !node->next) {
                node = node->parent;
                --depth;
            }
            if (!node || node == root)
                break;
            node = node->next;
        }
        // Text nodes are visited one level below their element but do not count: "<a><b>x</b></a>"
        // has depth 2.
        if (node->type == XML_ELEMENT_NODE)
            deepest = std::max(deepest, depth);
    }
    return deepest;
}

// An element without a namespace never matches, even if its name is right. Null is allowed and
// gives false.
bool is(const xmlNode* node, const char* ns, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href
           && xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(ns))
           && xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

// Accepts null and returns null, so lookups can be chained without checks: if a parent is missing,
// everything below it is missing too, and text turns that into an empty string.
xmlNode* child(xmlNode* node, const char* ns, const char* name)
{
    if (!node)
        return nullptr;
    for (xmlNode* c = node->children; c; c = c->next)
        if (is(c, ns, name))
            return c;
    return nullptr;
}

// Looks at direct children only and keeps their order in the document; a null node gives an empty
// list.
QVector<xmlNode*> children(xmlNode* node, const char* ns, const char* name)
{
    QVector<xmlNode*> found;
    if (!node)
        return found;
    for (xmlNode* c = node->children; c; c = c->next)
        if (is(c, ns, name))
            found << c;
    return found;
}

// A path of (namespace, name) steps below `node`, first match at each step.
xmlNode* at(xmlNode* node, std::initializer_list<std::pair<const char*, const char*>> steps)
{
    for (const auto& [ns, name] : steps) {
        node = child(node, ns, name);
        if (!node)
            return nullptr;
    }
    return node;
}

// The text directly inside an element; the readers never expand entities.
QString text(const xmlNode* node)
{
    if (!node)
        return QString();
    QByteArray bytes;
    // A comment splits the text into several nodes, so the pieces are joined: "12<!-- x -->3"
    // gives "123". Text of nested elements is left out.
    for (const xmlNode* c = node->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            bytes += reinterpret_cast<const char*>(c->content);
    // Line breaks and runs of blanks shrink to one blank, so values from an indented file compare
    // and display well.
    return QString::fromUtf8(bytes).simplified();
}

// Compares the local name and ignores the attribute's namespace. A missing node, a missing
// attribute and an empty one all give an empty string.
QString attribute(const xmlNode* node, const char* name)
{
    if (!node)
        return QString();
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (xmlStrEqual(a->name, reinterpret_cast<const xmlChar*>(name)) && a->children && a->children->content)
            return QString::fromUtf8(reinterpret_cast<const char*>(a->children->content)).trimmed();
    return QString();
}

// Leaves out empty parts, so a missing address line causes no doubled comma.
QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(QStringLiteral(", "));
}

// Trimming removes the blank that is left over when the postcode or the city is missing.
QString place(const QString& postcode, const QString& city)
{
    return QString(postcode + QLatin1Char(' ') + city).trimmed();
}

// Several payment means may name the same account; it is listed once, at its first place. The
// comparison uses the exact text.
void add_iban(Invoice& invoice, const QString& iban)
{
    if (!iban.isEmpty() && !invoice.ibans.contains(iban))
        invoice.ibans << iban;
}

// Expects a root that root_kind has accepted as UBL. Missing elements leave their fields empty
// without a message here; judging the document is left to validate.
Invoice read_ubl(xmlNode* root, bool credit_note)
{
    Invoice invoice;
    invoice.syntax = Invoice::Syntax::Ubl;
    invoice.credit_note = credit_note;
    invoice.number = text(child(root, kCbc, "ID"));
    invoice.issue_date = text(child(root, kCbc, "IssueDate"));
    invoice.due_date = text(child(root, kCbc, "DueDate"));
    invoice.currency = text(child(root, kCbc, "DocumentCurrencyCode"));

    xmlNode* party = at(root, {{kCac, "AccountingSupplierParty"}, {kCac, "Party"}});
    invoice.seller_name = text(at(party, {{kCac, "PartyLegalEntity"}, {kCbc, "RegistrationName"}}));
    // The registered legal name comes first; the trading name only fills in where it is missing.
    if (invoice.seller_name.isEmpty())
        invoice.seller_name = text(at(party, {{kCac, "PartyName"}, {kCbc, "Name"}}));
    for (xmlNode* scheme : children(party, kCac, "PartyTaxScheme")) {
        const QString id = text(child(scheme, kCbc, "CompanyID"));
        const QString kind = text(at(scheme, {{kCac, "TaxScheme"}, {kCbc, "ID"}}));
        // The first number is kept as a stand-by, and one marked VAT replaces it and ends the
        // search. With "12/345/678" first and a VAT entry "DE123456789" second, the latter is
        // kept; without a VAT entry the field holds the other number.
        if (!id.isEmpty() && (invoice.seller_vat_id.isEmpty() || kind == QLatin1String("VAT")))
            invoice.seller_vat_id = id;
        if (kind == QLatin1String("VAT") && !id.isEmpty())
            break;
    }
    xmlNode* address = child(party, kCac, "PostalAddress");
    invoice.seller_address = joined({text(child(address, kCbc, "StreetName")),
                                     text(child(address, kCbc, "AdditionalStreetName")),
                                     place(text(child(address, kCbc, "PostalZone")), text(child(address, kCbc, "CityName"))),
                                     text(at(address, {{kCac, "Country"}, {kCbc, "IdentificationCode"}}))});

    QStringList terms;
    for (xmlNode* node : children(root, kCac, "PaymentTerms"))
        for (xmlNode* note : children(node, kCbc, "Note"))
            if (!text(note).isEmpty())
                terms << text(note);
    invoice.payment_terms = terms.join(QLatin1Char(' '));
    for (xmlNode* means : children(root, kCac, "PaymentMeans")) {
        // The date at the top of the invoice wins; otherwise the first payment means with a date
        // supplies it.
        if (invoice.due_date.isEmpty())
            invoice.due_date = text(child(means, kCbc, "PaymentDueDate"));
        add_iban(invoice, text(at(means, {{kCac, "PayeeFinancialAccount"}, {kCbc, "ID"}})));
    }

    // Invoices and credit notes share their structure but name the lines and quantities
    // differently, so one reader serves both.
    const char* line_name = credit_note ? "CreditNoteLine" : "InvoiceLine";
    const char* quantity_name = credit_note ? "CreditedQuantity" : "InvoicedQuantity";
    for (xmlNode* node : children(root, kCac, line_name)) {
        Line line;
        line.name = text(at(node, {{kCac, "Item"}, {kCbc, "Name"}}));
        // The node itself is kept, because the unit is an attribute of the quantity element.
        xmlNode* quantity = child(node, kCbc, quantity_name);
        line.quantity = text(quantity);
        line.unit = attribute(quantity, "unitCode");
        line.net = text(child(node, kCbc, "LineExtensionAmount"));
        invoice.lines << line;
    }

    xmlNode* totals = child(root, kCac, "LegalMonetaryTotal");
    invoice.net_total = text(child(totals, kCbc, "TaxExclusiveAmount"));
    invoice.gross_total = text(child(totals, kCbc, "TaxInclusiveAmount"));
    invoice.payable = text(child(totals, kCbc, "PayableAmount"));
    // The tax in the invoice's currency; a second total may give it in the tax currency.
    for (xmlNode* tax : children(root, kCac, "TaxTotal")) {
        xmlNode* amount = child(tax, kCbc, "TaxAmount");
        if (!amount)
            continue;
        // Works for either order of the totals: the first amount is taken, and one in the
        // invoice's currency replaces it. In a EUR invoice, 100.00 in PLN followed by 23.00 in EUR
        // gives 23.00; the other way round the second is ignored. The currency must have been read
        // before this point.
        if (invoice.tax_total.isEmpty() || attribute(amount, "currencyID") == invoice.currency)
            invoice.tax_total = text(amount);
    }
    return invoice;
}

// CII dates come as "20240301" (format 102).
QString cii_date(xmlNode* node)
{
    // The text is stored as it stands, unlike UBL's "2024-03-01"; format_date understands both
    // forms.
    return text(child(node, kUdt, "DateTimeString"));
}

// Fills the same fields as read_ubl from the other syntax, so code that uses the Invoice need not
// know where it came from. Missing parts again become empty fields.
Invoice read_cii(xmlNode* root)
{
    Invoice invoice;
    invoice.syntax = Invoice::Syntax::Cii;
    xmlNode* document = child(root, kRsm, "ExchangedDocument");
    invoice.number = text(child(document, kRam, "ID"));
    // Invoices and credit notes have the same root element in this syntax, so only the type code
    // tells them apart.
    invoice.credit_note = text(child(document, kRam, "TypeCode")) == QLatin1String("381");
    invoice.issue_date = cii_date(child(document, kRam, "IssueDateTime"));

    xmlNode* transaction = child(root, kRsm, "SupplyChainTradeTransaction");
    xmlNode* seller = at(transaction, {{kRam, "ApplicableHeaderTradeAgreement"}, {kRam, "SellerTradeParty"}});
    invoice.seller_name = text(child(seller, kRam, "Name"));
    for (xmlNode* registration : children(seller, kRam, "SpecifiedTaxRegistration")) {
        xmlNode* id = child(registration, kRam, "ID");
        // Takes only a number marked as VAT ID. Unlike in read_ubl there is no stand-by, so a
        // seller with nothing but a national tax number leaves the field empty.
        if (attribute(id, "schemeID") == QLatin1String("VA")) {
            invoice.seller_vat_id = text(id);
            break;
        }
    }
    xmlNode* address = child(seller, kRam, "PostalTradeAddress");
    invoice.seller_address = joined({text(child(address, kRam, "LineOne")), text(child(address, kRam, "LineTwo")),
                                     text(child(address, kRam, "LineThree")),
                                     place(text(child(address, kRam, "PostcodeCode")), text(child(address, kRam, "CityName"))),
                                     text(child(address, kRam, "CountryID"))});

    xmlNode* settlement = child(transaction, kRam, "ApplicableHeaderTradeSettlement");
    // Has to be read before the tax totals below, whose choice compares against it.
    invoice.currency = text(child(settlement, kRam, "InvoiceCurrencyCode"));
    for (xmlNode* means : children(settlement, kRam, "SpecifiedTradeSettlementPaymentMeans"))
        add_iban(invoice, text(at(means, {{kRam, "PayeePartyCreditorFinancialAccount"}, {kRam, "IBANID"}})));
    QStringList terms;
    for (xmlNode* node : children(settlement, kRam, "SpecifiedTradePaymentTerms")) {
        const QString description = text(child(node, kRam, "Description"));
        if (!description.isEmpty())
            terms << description;
        // Descriptions are gathered from all payment terms, while the due date comes from the
        // first one that has any.
        if (invoice.due_date.isEmpty())
            invoice.due_date = cii_date(child(node, kRam, "DueDateDateTime"));
    }
    invoice.payment_terms = terms.join(QLatin1Char(' '));
    xmlNode* sums = child(settlement, kRam, "SpecifiedTradeSettlementHeaderMonetarySummation");
    invoice.net_total = text(child(sums, kRam, "TaxBasisTotalAmount"));
    invoice.gross_total = text(child(sums, kRam, "GrandTotalAmount"));
    invoice.payable = text(child(sums, kRam, "DuePayableAmount"));
    for (xmlNode* tax : children(sums, kRam, "TaxTotalAmount"))
        if (invoice.tax_total.isEmpty() || attribute(tax, "currencyID") == invoice.currency)
            invoice.tax_total = text(tax);

    for (xmlNode* item : children(transaction, kRam, "IncludedSupplyChainTradeLineItem")) {
        Line line;
        line.name = text(at(item, {{kRam, "SpecifiedTradeProduct"}, {kRam, "Name"}}));
        xmlNode* quantity = at(item, {{kRam, "SpecifiedLineTradeDelivery"}, {kRam, "BilledQuantity"}});
        line.quantity = text(quantity);
        line.unit = attribute(quantity, "unitCode");
        line.net = text(at(item, {{kRam, "SpecifiedLineTradeSettlement"},
                                  {kRam, "SpecifiedTradeSettlementLineMonetarySummation"},
                                  {kRam, "LineTotalAmount"}}));
        invoice.lines << line;
    }
    return invoice;
}

// The element a required field of the schemas names: a value libxml2 found
// invalid counts as missing as well, and is reported once, as invalid.
QString element_of_key(const QString& key)
{
    // Each key lists its UBL and its CII element, since one table serves both: "Nettosumme" gives
    // "TaxExclusiveAmount|TaxBasisTotalAmount". An unknown key gives an empty string, which the
    // caller splits into no elements at all.
    static const QHash<QString, QStringList> elements = {
        {QStringLiteral("Rechnungsdatum"), {QStringLiteral("IssueDate"), QStringLiteral("DateTimeString")}},
        {QStringLiteral("Nettosumme"), {QStringLiteral("TaxExclusiveAmount"), QStringLiteral("TaxBasisTotalAmount")}},
        {QStringLiteral("Bruttosumme"), {QStringLiteral("TaxInclusiveAmount"), QStringLiteral("GrandTotalAmount")}},
        {QStringLiteral("Zahlbetrag"), {QStringLiteral("PayableAmount"), QStringLiteral("DuePayableAmount")}}};
    return elements.value(key).join(QLatin1Char('|'));
}

// Collects over one validation run. `invalid_elements` remembers which elements were already
// reported as invalid, so that later messages caused by the same value can be dropped.
struct SchemaErrors {
    QStringList messages;
    QStringList invalid_elements;
};

// libxml2's English messages, shorter and in German where they are common;
// empty for one that repeats an earlier message.
QString schema_message(const QString& raw, SchemaErrors& errors)
{
    QString message = raw.trimmed();
    // These patterns follow libxml2's wording. A message that fits none of them is not lost but
    // passed on in English at the end. The optional group skips the namespace in braces, so only
    // the bare name is captured.
    static const QRegularExpression missing(
        QStringLiteral("Not all fields of key identity-constraint '(?:\\{[^}]*\\})?([^']*)' evaluate to a node"));
    static const QRegularExpression twice(
        QStringLiteral("The XPath '[^']*' of a field of key identity-constraint '(?:\\{[^}]*\\})?([^']*)' evaluates "
                       "to a node-set with more than one member"));
    static const QRegularExpression duplicate(
        QStringLiteral("Duplicate key-sequence \\[[^\\]]*\\] in key identity-constraint '(?:\\{[^}]*\\})?([^']*)'"));
    static const QRegularExpression invalid(
        QStringLiteral("Element '(?:\\{[^}]*\\})?([^']*)': '([^']*)' is not a valid value of the (?:atomic|local "
                       "atomic) type '([^']*)'"));
    static const QRegularExpression pattern(
        QStringLiteral("Element '(?:\\{[^}]*\\})?([^']*)': \\[facet 'pattern'\\] The value '([^']*)' is not accepted"));
    static const QRegularExpression names(QStringLiteral("\\{[a-zA-Z]+:[^}]*\\}"));
    QRegularExpressionMatch m;
    if ((m = missing.match(message)).hasMatch()) {
        const QString key = m.captured(1);
        // An invalid IssueDate is reported first as a bad value and then again as a missing
        // "Rechnungsdatum"; the second message is dropped here. This depends on the value's
        // message arriving before that of the key.
        for (const QString& element : element_of_key(key).split(QLatin1Char('|'), Qt::SkipEmptyParts))
            if (errors.invalid_elements.contains(element))
                return QString();
        return QStringLiteral("Pflichtangabe fehlt: ") + key;
    }
    if ((m = twice.match(message)).hasMatch())
        return QStringLiteral("Angabe mehrfach vorhanden: ") + m.captured(1);
    if ((m = duplicate.match(message)).hasMatch())
        return QStringLiteral("Nummer doppelt vergeben: ") + m.captured(1);
    if ((m = pattern.match(message)).hasMatch()) {
        // Remembered so that the general message on the same value, handled next, and a missing
        // key can be recognised as repeats.
        errors.invalid_elements << m.captured(1);
        return m.captured(1) + QStringLiteral(": „") + m.captured(2) + QStringLiteral("“ ist kein gültiges Datum (JJJJMMTT)");
    }
    if ((m = invalid.match(message)).hasMatch()) {
        const QString element = m.captured(1);
        // Limited to the one element with a pattern check. Other elements may occur often, and a
        // second line with a bad LineExtensionAmount must still get its own message.
        if (errors.invalid_elements.contains(element) && element == QLatin1String("DateTimeString"))
            return QString(); // the pattern's message said it already
        errors.invalid_elements << element;
        const QString type = m.captured(3);
        const QString what = type == QLatin1String("xs:decimal") ? QStringLiteral("kein gültiger Betrag")
                             : type == QLatin1String("xs:date") ? QStringLiteral("kein gültiges Datum (JJJJ-MM-TT)")
                                                                : QStringLiteral("kein gültiger Wert");
        return element + QStringLiteral(": „") + m.captured(2) + QStringLiteral("“ ist ") + what;
    }
    // Shortens names such as "{urn:x}ID" to "ID" in messages that are not translated.
    return message.replace(names, QString());
}

// Called by libxml2 for each finding during validation; `data` is the SchemaErrors that validate
// registered.
void collect_schema_error(void* data, xmlErrorPtr error)
{
    auto* errors = static_cast<SchemaErrors*>(data);
    if (!error || !error->message || errors->messages.size() >= kMaxSchemaMessages)
        return;
    // libxml2 follows an invalid value with a note of its own about it.
    if (std::strstr(error->message, "No precomputed value"))
        return;
    const QString message = schema_message(QString::fromUtf8(error->message), *errors);
    if (message.isEmpty())
        return;
    QString text = QStringLiteral("Schema-Prüfung: ") + message;
    if (error->line > 0)
        text += QStringLiteral(" (Zeile %1)").arg(error->line);
    // The line number is part of the text, so the same error on two different lines is kept twice,
    // and only exact repeats are dropped.
    if (!errors->messages.contains(text))
        errors->messages << text;
}

// An empty list means that nothing was found. If the check cannot run, that is returned as a
// message too, so it is not mistaken for a pass.
QStringList validate(xmlDoc* doc)
{
    xmlSchemaPtr schema = compiled_schema();
    if (!schema)
        return {QStringLiteral("Schema-Prüfung: nicht möglich, die Schemas fehlen")};
    SchemaErrors errors;
    // The context belongs to this call alone, while the compiled schema behind it is shared and
    // only read.
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema);
    if (!context)
        return {QStringLiteral("Schema-Prüfung: nicht möglich, kein Speicher")};
    // The handler writes into the local `errors`, which must exist until validation has ended.
    xmlSchemaSetValidStructuredErrors(context, collect_schema_error, &errors);
    xmlSchemaValidateDoc(context, doc);
    xmlSchemaFreeValidCtxt(context);
    return errors.messages;
}

enum class Root { None, UblInvoice, UblCreditNote, Cii };

// Name and namespace must both fit. A null root gives None, because `is` accepts null.
Root root_kind(xmlNode* root)
{
    if (is(root, kUblInvoice, "Invoice"))
        return Root::UblInvoice;
    if (is(root, kUblCreditNote, "CreditNote"))
        return Root::UblCreditNote;
    if (is(root, kRsm, "CrossIndustryInvoice"))
        return Root::Cii;
    return Root::None;
}

} // namespace

// Has three outcomes: an invoice, a reason in `skipped`, or neither if the file is well-formed XML
// of another kind.
Reading read_xml(const QByteArray& xml, const ExtractionLimits& limits)
{
    Reading reading;
    Parsed parsed = parse(xml, limits);
    if (!parsed.doc) {
        reading.skipped = parsed.problem;
        return reading;
    }
    xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
    const Root kind = root_kind(root);
    if (kind == Root::None)
        return reading; // some other XML
    // Comes after the check of the root, so that other XML is passed over without a message
    // however deep it is, and before the fields are read and the schema is applied.
    if (depth_of(root, limits.max_xml_depth) > limits.max_xml_depth) {
        reading.skipped = QStringLiteral("Die XML-Datei ist zu tief verschachtelt");
        return reading;
    }
    Invoice invoice = kind == Root::Cii ? read_cii(root) : read_ubl(root, kind == Root::UblCreditNote);
    // Needs the document, which is freed when this function returns. The invoice itself holds
    // copied text and no pointers into the tree. It is kept even when problems are found.
    invoice.problems = validate(parsed.doc.get());
    reading.invoice = std::move(invoice);
    return reading;
}

// Runs the schema check alone. Parse errors and excessive depth are returned as messages in the
// same list, so only an empty list is a pass. The root is not tested first; an unfamiliar one is
// left to the schema.
QStringList check_schema(const QByteArray& xml, const ExtractionLimits& limits)
{
    Parsed parsed = parse(xml, limits);
    if (!parsed.doc)
        return {QStringLiteral("Schema-Prüfung: ") + parsed.problem};
    xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
    if (depth_of(root, limits.max_xml_depth) > limits.max_xml_depth)
        return {QStringLiteral("Schema-Prüfung: Die XML-Datei ist zu tief verschachtelt")};
    return validate(parsed.doc.get());
}

} // namespace einvoice

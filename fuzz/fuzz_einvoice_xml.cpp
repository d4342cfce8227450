// Any bytes as the XML of an e-invoice: the reader, the structural check and
// everything made of an invoice (its view, search text and the comparison
// with a supplier) stay within their limits, never load anything from
// outside, and every schema message keeps its form.
#include "content/EInvoice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ExtractionLimits limits;
    limits.max_inflated_bytes = 1024 * 1024;
    limits.max_xml_depth = 64;
    const QByteArray xml(reinterpret_cast<const char*>(data), int(size));
    const einvoice::Reading reading = einvoice::read_xml(xml, limits);
    for (const QString& problem : einvoice::check_schema(xml, limits)) {
        if (!problem.startsWith(QStringLiteral("Schema-Prüfung: "))) {
            std::fprintf(stderr, "schema message without its prefix: %s\n", problem.toUtf8().constData());
            std::abort();
        }
    }
    if (!reading.invoice)
        return 0;
    einvoice::SupplierFacts facts;
    facts.steuernr = reading.invoice->seller_vat_id.left(8);
    facts.texts << QString::fromUtf8(xml.left(4096));
    const QStringList warnings = einvoice::supplier_warnings(*reading.invoice, facts);
    const QString html = einvoice::view_html(*reading.invoice, warnings);
    // Whatever the invoice holds is text in the view, never markup of its own.
    if (html.contains(QLatin1String("<script")) || html.contains(QLatin1String("<img"))) {
        std::fprintf(stderr, "markup from the invoice in the view\n");
        std::abort();
    }
    einvoice::search_text(*reading.invoice);
    return 0;
}

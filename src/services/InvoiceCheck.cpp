#include "services/InvoiceCheck.h"

#include "content/DocumentPreview.h"
#include "content/TextExtraction.h"
#include "services/RecordStore.h"

std::optional<einvoice::SupplierFacts> invoice_supplier_facts(RecordStore& store, qint64 supplier_id)
{
    const std::optional<SupplierRecord> supplier = store.get_supplier(supplier_id);
    if (!supplier)
        return std::nullopt;
    einvoice::SupplierFacts facts;
    facts.steuernr = supplier->text_or_empty(QStringLiteral("steuernr"));
    facts.texts << supplier->text_or_empty(QStringLiteral("zahlungskonditionen"))
                << supplier->text_or_empty(QStringLiteral("notizen"));
    return facts;
}

QStringList invoice_upload_warnings(const QString& path, const einvoice::SupplierFacts& facts)
{
    // As in the preview: a PDF this large is not searched for an e-invoice,
    // so that a big upload does not wait for its attachments to be looked at.
    ExtractionLimits limits;
    limits.max_file_bytes = DocumentPreview::max_invoice_pdf_bytes;
    const einvoice::Reading reading = einvoice::read_file(path, limits);
    if (!reading.invoice)
        return {};
    QStringList warnings;
    for (const QString& warning : einvoice::supplier_warnings(*reading.invoice, facts))
        if (warning.startsWith(QLatin1String("Achtung:")))
            warnings << warning;
    return warnings;
}

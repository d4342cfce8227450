#pragma once

#include "content/EInvoice.h"

#include <QString>
#include <QStringList>

#include <optional>

class RecordStore;

// What an e-invoice of a supplier is compared with: the stored VAT ID and the
// texts an IBAN is written in (payment terms, notes); suppliers have no field
// of their own for it. None for a supplier that is not there (any more).
std::optional<einvoice::SupplierFacts> invoice_supplier_facts(RecordStore& store, qint64 supplier_id);

// The warnings ("Achtung: …") of the e-invoice in the file at `path` against
// the supplier's data; empty for a file that is no e-invoice or agrees with it.
// The milder note about a supplier without a stored IBAN is left to the preview,
// and a PDF larger than the preview looks into is not read.
QStringList invoice_upload_warnings(const QString& path, const einvoice::SupplierFacts& facts);

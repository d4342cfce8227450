#pragma once

// What the library lieferantenregister-pdf.so gives: qpdf brings libraries of
// its own that a start without e-invoices need not load.
#include "content/EInvoice.h"

namespace einvoice {

using ReadXml = Reading (*)(const QByteArray& xml, const ExtractionLimits& limits);
using ReadPdf = Reading (*)(const QByteArray& pdf, const ExtractionLimits& limits, ReadXml read_xml);

} // namespace einvoice

// The one symbol the library exports.
extern "C" einvoice::ReadPdf lr_einvoice_pdf_v1();

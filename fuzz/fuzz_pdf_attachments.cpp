// Any bytes as a PDF that may carry an e-invoice: the attachment reader
// stays within its limits and either finds an invoice or gives one of its
// known reasons. With the first byte's high bit set, the other bytes are
// attached as factur-x.xml to a valid PDF made here: mutated PDFs rarely keep
// their attachments readable.
#include "content/EInvoice.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray with_attachment(const QByteArray& xml)
{
    QPDF document;
    document.emptyPDF();
    QPDFEmbeddedFileDocumentHelper attachments(document);
    auto stream = QPDFEFStreamObjectHelper::createEFStream(document, xml.toStdString());
    attachments.replaceEmbeddedFile("factur-x.xml", QPDFFileSpecObjectHelper::createFileSpec(document, "factur-x.xml", stream));
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), int(out->getSize()));
}

bool known_reason(const QString& reason)
{
    return reason.isEmpty() || reason == QStringLiteral("Beschädigtes PDF") || reason == QStringLiteral("Verschlüsseltes PDF")
           || reason.contains(QStringLiteral("ist zu groß")) || reason.contains(QStringLiteral("Die XML-Datei"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    ExtractionLimits limits;
    limits.max_inflated_bytes = 1024 * 1024;
    limits.max_file_bytes = 4 * 1024 * 1024;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const QByteArray pdf = (data[0] & 0x80) ? with_attachment(rest)
                                            : QByteArray(reinterpret_cast<const char*>(data), int(size));
    const einvoice::Reading reading = einvoice::read_pdf(pdf, limits);
    if (reading.invoice && !reading.skipped.isEmpty()) {
        std::fprintf(stderr, "an invoice with a reason: %s\n", reading.skipped.toUtf8().constData());
        std::abort();
    }
    if (!known_reason(reading.skipped)) {
        std::fprintf(stderr, "unknown reason: %s\n", reading.skipped.toUtf8().constData());
        std::abort();
    }
    return 0;
}

// PDFs with an invoice attached; the reading itself is in EInvoicePdfModule.cpp.
#include "content/EInvoice.h"
#include "content/EInvoicePdfModule.h"
#include "content/ProgramModule.h"

#include <QFile>
#include <QFileInfo>

namespace einvoice {

// Passes the bytes to the entry point found on the first call. The function-local static keeps
// that result for the life of the process, null included, so a library that could not be loaded is
// not looked for again.
Reading read_pdf(const QByteArray& pdf, const ExtractionLimits& limits)
{
#ifdef LR_MODULES_LINKED
    // Built in (the fuzzers): there is no library to load.
    static const ReadPdf read = lr_einvoice_pdf_v1();
#else
    static const ReadPdf read =
        content::program_module_entry<ReadPdf>("lieferantenregister-pdf.so", "lr_einvoice_pdf_v1");
#endif
    if (!read) {
        Reading reading;
        reading.skipped = QStringLiteral("Programmteil lieferantenregister-pdf.so fehlt");
        return reading;
    }
    // read_xml goes along as a pointer, so the library can use the same XML reader that read_file
    // uses for plain XML.
    return read(pdf, limits, &read_xml);
}

Reading read_file(const QString& path, const ExtractionLimits& limits)
{
    Reading reading;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any other suffix gives an empty Reading without a reason. The comparison ignores case
    // because the suffix is lowercased above.
    if (suffix != QLatin1String("xml") && suffix != QLatin1String("pdf"))
        return reading;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.skipped = file.errorString();
        return reading;
    }
    // An XML file is not compressed, so its size on disk is held to the limit for inflated data; a
    // PDF has the file limit.
    const qint64 cap = suffix == QLatin1String("xml") ? limits.max_inflated_bytes : limits.max_file_bytes;
    if (file.size() > cap) {
        reading.skipped = QStringLiteral("Datei zu groß");
        return reading;
    }
    // The size check can be outdated if the file grows meanwhile. Asking for at most cap + 1 bytes
    // bounds the memory, and a file of exactly cap bytes is still read whole.
    const QByteArray bytes = file.read(cap + 1);
    return suffix == QLatin1String("xml") ? read_xml(bytes, limits) : read_pdf(bytes, limits);
}

} // namespace einvoice

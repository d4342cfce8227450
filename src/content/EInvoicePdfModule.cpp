// The invoice XML attached to a ZUGFeRD / Factur-X PDF, read with qpdf: the
// library lieferantenregister-pdf.so, loaded on the first PDF looked into.
#include "content/EInvoicePdfModule.h"
#include "content/EInvoice.h"

#include <QFile>
#include <QFileInfo>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>

#include <algorithm>
#include <stdexcept>

namespace einvoice {

namespace {

// An attachment is read into memory only up to this size.
constexpr qint64 kMaxAttachmentBytes = 16LL * 1024 * 1024;
// A PDF may list any number of attachments; more than this are not looked at.
constexpr int kMaxAttachments = 50;

// A type of its own, so that the reading loop can tell the cap from damage to the PDF.
struct TooLarge : std::runtime_error {
    TooLarge() : std::runtime_error("attachment too large") {}
};

// Collects a stream's decoded bytes and stops at the cap, so that a small
// compressed stream never inflates without bound.
class CappedBuffer final : public Pipeline {
public:
    // There is no next pipeline: the data ends in `bytes`, which is held by reference and must
    // outlive this object.
    CappedBuffer(QByteArray& bytes, qint64 cap) : Pipeline("attachment", nullptr), bytes_(bytes), cap_(cap) {}
    void write(unsigned char const* data, size_t len) override
    {
        // Checked before appending, so the buffer never exceeds the cap, not even for one block.
        if (qint64(bytes_.size()) + qint64(len) > cap_) {
            too_large = true; // qpdf catches the exception and only reports failure
            throw TooLarge();
        }
        bytes_.append(reinterpret_cast<const char*>(data), int(len));
    }
    void finish() override {}
    bool too_large = false;

private:
    QByteArray& bytes_;
    qint64 cap_;
};

// Lower ranks are tried first and -1 leaves the attachment out. Ranks below 3 are names set aside
// for invoices, and only for these does the caller pass on why the XML was not read.
int name_rank(const QString& name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("factur-x.xml"))
        return 0;
    if (lower == QLatin1String("zugferd-invoice.xml") || lower == QLatin1String("zugferd_invoice.xml"))
        return 1;
    if (lower == QLatin1String("xrechnung.xml"))
        return 2;
    if (lower.endsWith(QLatin1String(".xml")))
        return 3;
    return -1;
}

Reading read_attached_invoice(const QByteArray& pdf, const ExtractionLimits& limits, ReadXml read_invoice_xml)
{
    Reading reading;
    if (pdf.size() > limits.max_file_bytes) {
        reading.skipped = QStringLiteral("Datei zu groß");
        return reading;
    }
    // The stricter limit wins; callers can lower the built-in cap but not raise it.
    const qint64 cap = std::min(kMaxAttachmentBytes, limits.max_inflated_bytes);
    struct Candidate {
        int rank;
        QString name;
        QPDFObjectHandle stream;
    };
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        // qpdf reads from this memory without copying it, so `pdf` must stay unchanged as long as
        // `document` is in use.
        document.processMemoryFile("document.pdf", pdf.constData(), size_t(pdf.size()));
        QPDFEmbeddedFileDocumentHelper attachments(document);
        if (!attachments.hasEmbeddedFiles())
            return reading;
        // Declared after `document` and so destroyed before it; the stream handles inside depend
        // on it.
        QVector<Candidate> candidates;
        int seen = 0;
        for (auto& [key, entry] : attachments.getEmbeddedFiles()) {
            // Counts every attachment, not only XML ones; the 51st ends the search.
            if (++seen > kMaxAttachments)
                break;
            QString name = QString::fromStdString(entry->getFilename());
            if (name.isEmpty())
                name = QString::fromStdString(key);
            // Only the last part of the name is ranked, so "data/factur-x.xml" gets 0 as well.
            const int rank = name_rank(QFileInfo(name).fileName());
            if (rank < 0)
                continue;
            QPDFObjectHandle stream = entry->getEmbeddedFileStream();
            if (stream.isStream())
                candidates.push_back({rank, name, stream});
        }
        // Stable, so equal ranks keep the order in which they were listed, while a factur-x.xml
        // listed last still moves to the front.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
        for (Candidate& candidate : candidates) {
            // Buffer and sink are new for each candidate, so bytes of a failed attachment never
            // mix with the next.
            QByteArray xml;
            CappedBuffer sink(xml, cap);
            bool piped = false;
            try {
                piped = candidate.stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true);
            } catch (const TooLarge&) {
                // The cap can show in two ways: this exception, or a plain failure with the flag
                // set in write(). Both lead to the same check.
                sink.too_large = true;
            }
            if (sink.too_large) {
                // The first reason is kept and the search goes on, as a later attachment may still
                // hold the invoice.
                if (reading.skipped.isEmpty())
                    reading.skipped = QStringLiteral("Der Anhang %1 ist zu groß").arg(candidate.name);
                continue;
            }
            if (!piped)
                continue;
            Reading found = read_invoice_xml(xml, limits);
            // Returns the new Reading, so reasons noted for earlier attachments are dropped once
            // an invoice is found.
            if (found.invoice)
                return found;
            if (candidate.rank < 3 && reading.skipped.isEmpty() && !found.skipped.isEmpty())
                reading.skipped = candidate.name + QStringLiteral(": ") + found.skipped;
        }
    } catch (const QPDFExc& e) {
        // QPDFExc derives from std::exception, so its handler has to come first for encryption to
        // be told from damage. Either handler replaces a reason noted earlier.
        if (e.getErrorCode() == qpdf_e_password)
            reading.skipped = QStringLiteral("Verschlüsseltes PDF");
        else
            reading.skipped = QStringLiteral("Beschädigtes PDF");
    } catch (const std::exception&) {
        reading.skipped = QStringLiteral("Beschädigtes PDF");
    }
    return reading;
}

} // namespace

} // namespace einvoice

// C linkage keeps the symbol name as read_pdf looks it up. The cast there cannot check the type,
// so a changed ReadPdf signature needs both sides rebuilt together.
extern "C" Q_DECL_EXPORT einvoice::ReadPdf lr_einvoice_pdf_v1()
{
    return &einvoice::read_attached_invoice;
}

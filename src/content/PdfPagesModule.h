#pragma once

// What QtPdf gives: pages, their text and pictures. QtPdf brings QtNetwork
// with its Kerberos libraries; it lives in lieferantenregister-pdfpages.so,
// loaded on the first PDF, so that a start that shows none loads neither.
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

namespace content {

// One opened PDF, used on one thread (QtPdf serialises its own calls).
class PdfPages {
public:
    virtual ~PdfPages() = default;
    virtual int page_count() const = 0;
    // In points.
    virtual QSizeF page_size(int page) const = 0;
    // Transparent where the page is not painted.
    virtual QImage render(int page, const QSize& size) = 0;
    virtual QString text(int page) = 0;
};

enum class PdfOpened { Ok, NotFound, Encrypted, Damaged };

struct PdfPagesModule {
    // The document, or null with `opened` telling why.
    std::unique_ptr<PdfPages> (*open)(const QString& path, PdfOpened& opened);
};

// The loaded library, or null when it is not there.
const PdfPagesModule* pdf_pages_module();

// The reason given for a PDF when the library is missing.
QString pdf_pages_unavailable_reason();

} // namespace content

// The one symbol the library exports.
extern "C" const content::PdfPagesModule* lr_pdf_pages_module_v1();

// The PDF library (lieferantenregister-pdfpages.so): QtPdf.
#include "content/PdfPagesModule.h"

#include <QPdfDocument>
#include <QPdfSelection>

namespace {

// Hands each call on to the QPdfDocument it owns, so the document closes when the caller drops the
// pages. Page numbers count from 0, as QtPdf's do.
class QtPdfPages final : public content::PdfPages {
public:
    QPdfDocument document;

    int page_count() const override { return document.pageCount(); }
    QSizeF page_size(int page) const override { return document.pageSize(page); }
    QImage render(int page, const QSize& size) override { return document.render(page, size); }
    QString text(int page) override { return document.getAllText(page).text(); }
};

std::unique_ptr<content::PdfPages> open(const QString& path, content::PdfOpened& opened)
{
    auto pages = std::make_unique<QtPdfPages>();
    // No password is ever set, so a document that needs one and one with an unsupported security
    // scheme both end as Encrypted.
    switch (pages->document.load(path)) {
    case QPdfDocument::NoError:
        break;
    case QPdfDocument::FileNotFoundError:
        opened = content::PdfOpened::NotFound;
        return nullptr;
    case QPdfDocument::IncorrectPasswordError:
    case QPdfDocument::UnsupportedSecuritySchemeError:
        opened = content::PdfOpened::Encrypted;
        return nullptr;
    default:
        opened = content::PdfOpened::Damaged;
        return nullptr;
    }
    // Load without an error is not enough: pages are handed out only from a document that is
    // Ready.
    if (pages->document.status() != QPdfDocument::Ready) {
        opened = content::PdfOpened::Damaged;
        return nullptr;
    }
    opened = content::PdfOpened::Ok;
    return pages;
}

// Static, so the returned pointer stays valid while the library is loaded.
const content::PdfPagesModule kModule{&open};

} // namespace

extern "C" Q_DECL_EXPORT const content::PdfPagesModule* lr_pdf_pages_module_v1()
{
    return &kModule;
}

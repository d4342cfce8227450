// lieferantenregister-pdftext: reads the text of one PDF for the search index.
// Started by the program for each PDF; see run_pdf_text_helper.
#include "content/TextExtraction.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return run_pdf_text_helper();
}

// PDFs are read in a short-lived helper program: PDFium keeps memory of every
// page whose text it gave, and a hostile file may crash or hang it. The
// helper takes that with it; the indexer sees a skipped document.
#include "content/ProgramModule.h"
#include "content/TextExtraction.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr quint32 kReplyMark = 0x4c525054; // "LRPT"
const char* const kHelperName = "lieferantenregister-pdftext";

void write_request(QDataStream& out, const QString& path, const ExtractionLimits& limits)
{
    // read_request takes the fields in this same order and with the same widths, and
    // run_pdf_text_helper ends with 2 when they do not fit; change both together.
    out << path << limits.max_file_bytes << limits.max_text_chars << limits.max_image_pixels
        << qint32(limits.max_pages) << limits.allow_ocr;
}

bool read_request(QDataStream& in, QString& path, ExtractionLimits& limits)
{
    qint32 pages = 0;
    in >> path >> limits.max_file_bytes >> limits.max_text_chars >> limits.max_image_pixels >> pages
        >> limits.allow_ocr;
    limits.max_pages = pages;
    return in.status() == QDataStream::Ok;
}

ExtractedText stopped(const QString& why)
{
    ExtractedText result;
    result.skipped = QStringLiteral("PDF nicht lesbar (%1)").arg(why);
    return result;
}

} // namespace

QString pdf_text_helper_path()
{
    // The first folder with an executable file of that name wins; an empty string means there is
    // none, and extract_pdf_text then reads the PDF in its own process.
    const QStringList places = content::program_folders();
    for (const QString& place : places) {
        const QFileInfo helper(place + QLatin1Char('/') + QLatin1String(kHelperName));
        if (helper.isFile() && helper.isExecutable())
            return helper.absoluteFilePath();
    }
    return QString();
}

ExtractedText extract_pdf_text(const QString& path, const ExtractionLimits& limits)
{
    // A helper named in the limits goes before the search.
    const QString helper = limits.pdf_helper.isEmpty() ? pdf_text_helper_path() : limits.pdf_helper;
    if (helper.isEmpty())
        return extract_pdf_text_here(path, limits);

    QProcess process;
    process.setProgram(helper);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(30000))
        return extract_pdf_text_here(path, limits);
    QByteArray request;
    {
        QDataStream out(&request, QIODevice::WriteOnly);
        // The path goes over as an absolute one, so the helper does not depend on its working
        // directory.
        write_request(out, QFileInfo(path).absoluteFilePath(), limits);
    }
    process.write(request);
    // The helper reads its input to the end before it starts, so without this close both sides
    // would wait for each other.
    process.closeWriteChannel();

    // Waits while pages come; a helper that stays silent too long is stopped.
    while (!process.waitForFinished(limits.pdf_page_timeout_ms)) {
        // waitForFinished also returns false when the process has ended already, so the state
        // tells that apart from a timeout.
        if (process.state() == QProcess::NotRunning)
            break;
        // The helper writes one dot per page to standard error. Reading them empties the buffer,
        // so the timeout limits the silence between pages and not the whole run.
        if (process.readAllStandardError().isEmpty()) {
            process.kill();
            process.waitForFinished(5000);
            // Rounded up to whole seconds: 1500 ms is shown as 2 s.
            return stopped(QStringLiteral("keine Antwort nach %1 s").arg((limits.pdf_page_timeout_ms + 999) / 1000));
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return stopped(QStringLiteral("das Leseprogramm brach ab"));

    const QByteArray reply = process.readAllStandardOutput();
    QDataStream in(reply);
    quint32 mark = 0;
    qint32 pages = 0;
    ExtractedText result;
    in >> mark >> pages >> result.used_ocr >> result.skipped >> result.text;
    // The reply must be whole, carry the mark and end right after the last field; otherwise its
    // contents are dropped and the document counts as stopped.
    if (in.status() != QDataStream::Ok || mark != kReplyMark || !in.atEnd())
        return stopped(QStringLiteral("das Leseprogramm brach ab"));
    result.pages = pages;
    return result;
}

int run_pdf_text_helper()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QByteArray request = input.readAll();
    QDataStream in(request);
    QString path;
    ExtractionLimits limits;
    if (!read_request(in, path, limits))
        return 2;

    // The dot is the sign of life that extract_pdf_text waits for. A failed write is ignored,
    // since the text itself goes another way.
    const ExtractedText text = extract_pdf_text_here(path, limits, [] {
        const char dot = '.';
        (void)!::write(STDERR_FILENO, &dot, 1);
    });
    QByteArray reply;
    {
        QDataStream out(&reply, QIODevice::WriteOnly);
        out << kReplyMark << qint32(text.pages) << text.used_ocr << text.skipped << text.text;
    }
    QFile output;
    // The explicit flush brings a failed write to light here, so that the exit code can tell the
    // caller.
    if (!output.open(stdout, QIODevice::WriteOnly) || output.write(reply) != reply.size() || !output.flush())
        return 3;
    return 0;
}

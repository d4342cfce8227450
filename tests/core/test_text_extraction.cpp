// The text readers of the search index: text files, PDF text layers, office
// files, OCR of images and scanned pages, and hostile files of each kind.
#include "TestSupport.h"

#include "content/TextExtraction.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QtConcurrent>
#include <QElapsedTimer>
#include <QtTest>

#include <leptonica/allheaders.h>
#include <zip.h>
#include <zlib.h>

#include <map>

#include <sys/stat.h>

// Builds its sample documents at run time and compares what the extraction functions return with
// expected texts, page counts and German skip messages. Helpers in the unnamed namespace draw PDFs
// and images, pack ZIP files or assemble PNG and PDF bytes by hand. The _data slots turn these
// into rows, and Qt Test runs the slot of the same name once per row. Files land in the one work
// directory of the test object, so slots stay apart only by file name. Most samples carry the same
// few words, so one word check serves text layers, office files and OCR alike.
Q_DECLARE_METATYPE(ExtractionLimits)

namespace {

// An umlaut, a sharp s, a long compound and digits with a hyphen. Samples checked with
// has_all_words must contain all four, and office samples split the compound over two runs to
// prove that the runs are joined.
const QStringList kWords = {"Müller", "Straße", "Einkaufspreisliste", "4711-02"};

// A PDF with a text layer, one entry of `pages` per page.
void write_pdf(const QString& path, const QStringList& pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 300 units per inch the text box below starts half an inch in and measures about 169 × 254
    // mm, so it fits on A4.
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    painter.setFont(font);
    for (int i = 0; i < pages.size(); ++i) {
        // The writer opens its first page by itself. A new page is begun only before later
        // entries, so three entries give three pages and no blank one.
        if (i > 0)
            writer.newPage();
        painter.drawText(QRect(150, 150, 2000, 3000), Qt::AlignLeft | Qt::AlignTop, pages.at(i));
    }
}

// One short line of large black text.
QImage text_image(const QString& line, QImage::Format format, QColor background)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the image the same whatever the screen resolution.
    font.setPixelSize(40);
    const QFontMetrics metrics(font);
    // Leaves 30 pixels left and right and 20 above and below the text. drawText takes the
    // baseline, hence the 20 plus ascent further down.
    QImage image(metrics.horizontalAdvance(line) + 60, metrics.height() + 40, format);
    // A new QImage holds uninitialised memory, so it must be filled before painting. With a
    // transparent background this also sets the alpha channel.
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(30, 20 + metrics.ascent(), line);
    return image;
}

// A PDF whose only page is an image: no text layer.
void write_image_pdf(const QString& path, const QImage& image)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    // Converts pixels to millimetres at 300 dpi: 600 pixels become 50.8 mm. One writer unit is
    // then one image pixel, and the picture fills the page exactly.
    writer.setPageSize(
        QPageSize(QSizeF(image.width() * 25.4 / 300, image.height() * 25.4 / 300), QPageSize::Millimeter));
    // With margins the origin would move inwards and the right and bottom edges of the image would
    // fall off the page.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.drawImage(QRect(QPoint(0, 0), image.size()), image);
}

// Goes through Leptonica, so it needs no TIFF plugin for Qt. The image is stored as 8-bit grey.
void write_tiff(const QString& path, const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    Pix* pix = pixCreate(gray.width(), gray.height(), 8);
    for (int y = 0; y < gray.height(); ++y) {
        // Leptonica counts a row in 32-bit words, so the row offset is added to the word pointer
        // before the cast to bytes.
        auto* line = reinterpret_cast<uchar*>(pixGetData(pix) + qint64(y) * pixGetWpl(pix));
        // Leptonica keeps the leftmost pixel in the most significant byte of each word. On a
        // little-endian machine x ^ 3 mirrors the index within the word: 0 goes to 3, 1 to 2, 4 to
        // 7. Without it, each group of four pixels would come out reversed.
        for (int x = 0; x < gray.width(); ++x)
            line[Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? x ^ 3 : x] = gray.constScanLine(y)[x];
    }
    pixWrite(QFile::encodeName(path).constData(), pix, IFF_TIFF_ZIP);
    pixDestroy(&pix);
}

using Parts = std::map<QByteArray, QByteArray>;

// A ZIP of the given parts, deflated.
QByteArray make_zip(const QString& path, const Parts& parts)
{
    int error = 0;
    // ZIP_TRUNCATE drops the content of an existing file, so no old entries survive when a name is
    // used again.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        qFatal("zip_open failed");
    for (const auto& part : parts) {
        // The final 0 tells libzip not to free the buffer. It does not copy the bytes either and
        // reads them only in zip_close, so `parts` has to stay alive until then.
        zip_source_t* source = zip_source_buffer(za, part.second.constData(), zip_uint64_t(part.second.size()), 0);
        if (zip_file_add(za, part.first.constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            qFatal("zip_file_add failed");
    }
    // libzip compresses and writes here, not in zip_file_add, so errors of the disk or of a source
    // show up only now.
    if (zip_close(za) != 0)
        qFatal("zip_close failed");
    // Read back after closing. Callers put the bytes in a test row and write them again under a
    // name whose extension selects the reader.
    return read_file(path);
}

const QByteArray kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Two sheets that cover the ways a cell holds text. Shared string 1 joins two runs and leaves out
// the phonetic <rPh> text. Sheet 1 gives "Einkaufspreisliste\tMüller" from indexes 1 and 0, then
// "4711-02\t12.5": the boolean cell and index 99, beyond the three strings, add neither text nor
// tab. Sheet 2 gives "Straße & Co" and the stored formula result "Formel", not the formula A1.
Parts xlsx_parts()
{
    return {
        {"[Content_Types].xml",
         kXml + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"xl/workbook.xml", kXml + "<workbook/>"},
        {"xl/sharedStrings.xml",
         kXml +
             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"3\" uniqueCount=\"3\">"
             "<si><t>Müller</t></si>"
             "<si><r><rPr><b/></rPr><t>Einkaufs</t></r><r><t>preisliste</t></r><rPh><t>ignored</t></rPh></si>"
             "<si><t xml:space=\"preserve\">Straße &amp; Co</t></si></sst>"},
        {"xl/worksheets/sheet1.xml",
         kXml + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>"
                "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>4711-02</t></is></c><c r=\"B2\"><v>12.5</v></c>"
                "<c r=\"C2\" t=\"b\"><v>1</v></c><c r=\"D2\" t=\"s\"><v>99</v></c></row>"
                "</sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml",
         kXml + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c><c r=\"B1\" t=\"str\"><f>A1</f><v>Formel</v></c></row>"
                "</sheetData></worksheet>"},
    };
}

// The body goes in as raw XML without escaping, which lets hostile_data pass in unbalanced tags.
Parts docx_parts(const QByteArray& body)
{
    return {
        {"[Content_Types].xml",
         kXml + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"word/document.xml",
         kXml + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
             "</w:body></w:document>"},
    };
}

// The <w:tab> inside <w:tabs> defines a tab stop and must not yield a character, while the one
// inside the run is a real tab. The expected text is "Einkaufspreisliste", then "Müller \tStraße"
// with its preserved blank, then "4711-02" after the <w:br/>.
const QByteArray kDocxBody = "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                             "<w:r><w:t>Einkaufs</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>preisliste</w:t></w:r></w:p>"
                             "<w:p><w:r><w:t xml:space=\"preserve\">Müller </w:t><w:tab/><w:t>Straße</w:t>"
                             "<w:br/><w:t>4711-02</w:t></w:r></w:p>";

// Begins with a blank because it is appended directly to an element name.
const QByteArray kOdfNamespaces = " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                                  " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                                  " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"";

Parts odf_parts(const QByteArray& mimetype, const QByteArray& body)
{
    return {
        {"mimetype", mimetype},
        {"content.xml", kXml + "<office:document-content" + kOdfNamespaces + "><office:body>" + body +
                            "</office:body></office:document-content>"},
    };
}

// The repeat counts claim a million empty cells and a million empty rows. The expected text is
// "Müller\tStraße Nord\n4711-02": the empty cells shrink to a single tab, the empty rows vanish,
// and two paragraphs in one cell are joined by a blank. The last cell must give its displayed text
// 4711-02, not its value 4711.
const QByteArray kOdsBody =
    "<office:spreadsheet><table:table table:name=\"Preise\">"
    "<table:table-row><table:table-cell><text:p>Müller</text:p></table:table-cell>"
    "<table:table-cell table:number-columns-repeated=\"1000000\"/>"
    "<table:table-cell><text:p>Straße</text:p><text:p>Nord</text:p></table:table-cell></table:table-row>"
    "<table:table-row table:number-rows-repeated=\"1000000\"><table:table-cell/></table:table-row>"
    "</table:table><table:table table:name=\"Zwei\"><table:table-row>"
    "<table:table-cell office:value-type=\"float\" office:value=\"4711\"><text:p>4711-02</text:p></table:table-cell>"
    "</table:table-row></table:table></office:spreadsheet>";

// The span continues the heading without a gap, <text:s text:c="3"/> stands for three blanks, and
// the tab and line break elements become "\t" and "\n".
const QByteArray kOdtBody =
    "<office:text><text:h text:outline-level=\"1\">Einkaufs<text:span>preisliste</text:span></text:h>"
    "<text:p>Müller<text:s text:c=\"3\"/>Straße<text:tab/>4711-02<text:line-break/>Ende</text:p>"
    "</office:text>";

// Lays out a chunk as length, type, data and checksum. QDataStream writes big-endian by default,
// which is the order PNG uses. The 13 data bytes of an IHDR make a chunk of 4 + 4 + 13 + 4 = 25
// bytes.
QByteArray png_chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    QDataStream out(&chunk, QIODevice::WriteOnly);
    out << quint32(data.size());
    // writeRawData adds nothing, whereas streaming a QByteArray with << would put its length in
    // front.
    out.writeRawData(type.constData(), type.size());
    out.writeRawData(data.constData(), data.size());
    // The checksum covers type and data but not the length field.
    const QByteArray crc_input = type + data;
    out << quint32(crc32(0, reinterpret_cast<const Bytef*>(crc_input.constData()), uInt(crc_input.size())));
    return chunk;
}

// A valid PNG signature and header for width × height pixels, no image data.
QByteArray png_header(quint32 width, quint32 height)
{
    QByteArray ihdr;
    QDataStream out(&ihdr, QIODevice::WriteOnly);
    // Thirteen bytes: width, height, bit depth 8, colour type 0 for grey, then compression, filter
    // and interlace methods, all 0.
    out << width << height << quint8(8) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    // Sixteen zero bytes are no zlib stream, so the header is well formed but there are no pixels
    // to decode.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", QByteArray(16, '\0'));
}

// A small PDF written by hand, with its cross-reference table.
QByteArray hand_pdf(const QList<QByteArray>& objects, const QByteArray& trailer_extra)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    // Objects are numbered from 1 in list order. The trailer names object 1 as root, so the
    // catalog must come first in the list.
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position of its number. The first
        // object starts at 9, right after the header line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = pdf.size();
    // The count is one above the number of objects because entry 0 is the head of the free list.
    // Four objects give "0 5".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref must hold the position of the word xref, which is why that was saved before the
    // table was appended.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailer_extra +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Standard security with a user password nobody knows.
QByteArray encrypted_pdf()
{
    // The 64 hex digits of /O and /U make 32 bytes each and derive from no password, so the empty
    // password that readers try first does not match. /Encrypt points to the fourth object, so the
    // order of the list matters.
    return hand_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         "<< /Filter /Standard /V 1 /R 2 /P -44 /O <" + QByteArray(64, 'a') + "> /U <" + QByteArray(64, 'b') + "> >>"},
        "/Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]");
}

// Gives QtConcurrent a function with one argument that returns only the text.
QString text_of(const QString& path)
{
    return extract_text(path).text;
}

// Ignores case, order and spacing, so OCR results pass without matching the sample character by
// character.
bool has_all_words(const QString& text)
{
    for (const QString& word : kWords)
        if (!text.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data
// first to fill the rows of its partner.
class TestTextExtraction : public QObject {
    Q_OBJECT

private slots:
    void decode_text_data();
    void decode_text();
    void text_files_data();
    void text_files();
    void pdf_text_layer();
    void pdf_page_limit();
    void pdf_helper_reads_as_this_process_does();
    void pdf_helper_faults_data();
    void pdf_helper_faults();
    void office_files_data();
    void office_files();
    void office_bytes_match_files();
    void ocr_data();
    void ocr();
    void ocr_switched_off();
    void hostile_data();
    void hostile();
    void not_a_regular_file();
    void parallel_calls();

private:
    // Shared by all slots. Files written in a _data slot must still exist when the rows run, as
    // ocr_data passes on only paths.
    TempWorkdir work_;
};

void TestTextExtraction::decode_text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The literal is split before the e because a hex escape takes in all hex digits that follow,
    // so \x9Fe would be read as one escape.
    QTest::newRow("utf-8") << QByteArray("M\xC3\xBCller;Stra\xC3\x9F"
                                         "e")
                           << "Müller;Straße";
    QTest::newRow("utf-8 with BOM") << QByteArray("\xEF\xBB\xBFM\xC3\xBCller") << "Müller";
    // 0xFC followed by a letter is not valid UTF-8, which forces the fallback. 0x80 is the euro
    // sign in windows-1252 but a control character in Latin-1, so the row tells the two apart.
    QTest::newRow("windows-1252") << QByteArray("M\xFCller;Stra\xDF"
                                                "e;5 \x80")
                                  << "Müller;Straße;5 €";
    // A lone UTF-8 lead byte at the very end is no UTF-8.
    QTest::newRow("windows-1252 ending in a lead byte") << QByteArray("Caf\xE9") << "Café";
    // The length is given because the text contains zero bytes, at which the constructor would
    // otherwise stop. Two bytes of BOM and six characters of two bytes make 14.
    QTest::newRow("utf-16le with BOM") << QByteArray("\xFF\xFEM\0\xFC\0l\0l\0"
                                                     "e\0r\0",
                                                     14)
                                       << "Müller";
    QTest::newRow("utf-16be with BOM") << QByteArray("\xFE\xFF\0M\0\xFC", 6) << "Mü";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestTextExtraction::decode_text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The leading :: is needed because inside the class the plain name means the test slot, which
    // hides the function under test.
    QCOMPARE(::decode_text(bytes), text);
}

void TestTextExtraction::text_files_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("max_chars");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("skipped");
    QTest::newRow("csv in windows-1252") << "preise.csv" << QByteArray("Artikel;Preis\r\nSch\xE4lmesser;4,50 \x80\r\n")
                                         << qint64(1000) << "Artikel;Preis\r\nSchälmesser;4,50 €\r\n"
                                         << "";
    // The extension in capitals checks that the file type is found regardless of case.
    QTest::newRow("txt in utf-8 with BOM") << "notiz.TXT"
                                           << QByteArray("\xEF\xBB\xBFGr\xC3\xB6\xC3\x9F"
                                                         "e")
                                           << qint64(1000) << "Größe"
                                           << "";
    QTest::newRow("cut to the limit") << "lang.txt" << QByteArray("abcdefghij") << qint64(4) << "abcd"
                                      << "Text gekürzt";
    // Only the start of the file is read; it ends inside a character and is still UTF-8.
    QTest::newRow("cut inside a character") << "lang.csv" << QByteArray(400, '\0').replace('\0', "\xC3\xA4")
                                            << qint64(10) << QString(10, QChar(0xE4)) << "Text gekürzt";
}

void TestTextExtraction::text_files()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, max_chars);
    QFETCH(QString, text);
    QFETCH(QString, skipped);
    ExtractionLimits limits;
    limits.max_text_chars = max_chars;
    const ExtractedText result = extract_text(write_file(work_.file(name), bytes), limits);
    QCOMPARE(result.text, text);
    QCOMPARE(result.skipped, skipped);
    // Page counts apply to PDFs and spreadsheets here; plain text reports 0.
    QCOMPARE(result.pages, 0);
    QVERIFY(!result.used_ocr);
}

void TestTextExtraction::pdf_text_layer()
{
    const QString path = work_.file("liste.pdf");
    // Each page holds a word that the others lack, so the word check passes only if all three were
    // read.
    write_pdf(path, {"Einkaufspreisliste 2025", "Müller GmbH\nHauptstraße 1", "Artikel 4711-02\nStraße"});
    const ExtractedText result = extract_text(path);
    QVERIFY2(has_all_words(result.text), qPrintable(result.text));
    QCOMPARE(result.pages, 3);
    QVERIFY(!result.used_ocr);
    QCOMPARE(result.skipped, QString());
    // Page order is kept.
    QVERIFY(result.text.indexOf("Einkaufspreisliste") < result.text.indexOf("Müller"));
    QVERIFY(result.text.indexOf("Müller") < result.text.indexOf("4711-02"));
}

void TestTextExtraction::pdf_page_limit()
{
    const QString path = work_.file("seiten.pdf");
    write_pdf(path, {"Seite eins", "Seite zwei", "Seite drei"});
    ExtractionLimits limits;
    limits.max_pages = 2;
    const ExtractedText result = extract_text(path, limits);
    // The count is that of the pages read, not the three in the document.
    QCOMPARE(result.pages, 2);
    QVERIFY(result.text.contains("zwei"));
    QVERIFY(!result.text.contains("drei"));
    QCOMPARE(result.skipped, QString("Nur die ersten 2 Seiten gelesen"));
}

void TestTextExtraction::pdf_helper_reads_as_this_process_does()
{
    // Without a helper extract_pdf_text reads the file itself, as the "missing" row below expects.
    // The comparison would then hold without the helper ever running.
    QVERIFY(!pdf_text_helper_path().isEmpty());
    const QString path = work_.file("helfer.pdf");
    write_pdf(path, {"Einkaufspreisliste 2025", "Müller GmbH\nHauptstraße 1", "Artikel 4711-02\nStraße"});
    ExtractionLimits limits;
    // A limit below the three pages makes the skip message non-empty, so the comparison also
    // covers the limit on its way in and the message on its way back.
    limits.max_pages = 2;
    const ExtractedText here = extract_pdf_text_here(path, limits);
    const ExtractedText helped = extract_pdf_text(path, limits);
    // Two empty results would be equal too, so make sure there is text to compare.
    QVERIFY(here.text.contains("Müller"));
    QCOMPARE(helped.text, here.text);
    QCOMPARE(helped.pages, here.pages);
    QCOMPARE(helped.used_ocr, here.used_ocr);
    QCOMPARE(helped.skipped, here.skipped);
}

// Whatever becomes of the helper, the caller gets a skipped document in
// good time, never a crash or a hang; without a helper it reads itself.
void TestTextExtraction::pdf_helper_faults_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("skipped");
    const QString broke = "PDF nicht lesbar (das Leseprogramm brach ab)";
    // The scripts first read their input to the end, so the fault comes only after all of it was
    // taken. Here the shell then kills itself, which ends it by a signal instead of an exit code.
    QTest::newRow("crashes") << QByteArray("cat >/dev/null\nkill -SEGV $$\n") << broke;
    QTest::newRow("fails") << QByteArray("cat >/dev/null\nexit 3\n") << broke;
    QTest::newRow("answers nonsense") << QByteArray("cat >/dev/null\necho hallo\n") << broke;
    // This script ends with status 0, so success alone must not count as an answer.
    QTest::newRow("answers nothing") << QByteArray("cat >/dev/null\n") << broke;
    // exec replaces the shell with sleep, so ending the helper process leaves no sleeping child
    // behind. The limit of 400 ms set in pdf_helper_faults appears as 1 s in the message.
    QTest::newRow("hangs") << QByteArray("cat >/dev/null\nexec sleep 60\n") << "PDF nicht lesbar (keine Antwort nach 1 s)";
    QTest::newRow("hangs after a page") << QByteArray("cat >/dev/null\nprintf . >&2\nexec sleep 60\n")
                                        << "PDF nicht lesbar (keine Antwort nach 1 s)";
    // An empty script tells pdf_helper_faults to create no helper at all.
    QTest::newRow("missing: read here") << QByteArray() << QString();
}

void TestTextExtraction::pdf_helper_faults()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, skipped);
    const QString path = work_.file("fehler.pdf");
    write_pdf(path, {"Einkaufspreisliste"});
    ExtractionLimits limits;
    limits.pdf_page_timeout_ms = 400;
    // Its directory does not exist, so starting this helper must fail unless a script replaces the
    // path below.
    limits.pdf_helper = work_.file("fehlt/helfer");
    if (!script.isEmpty()) {
        limits.pdf_helper = work_.file("helfer.sh");
        write_file(limits.pdf_helper, "#!/bin/sh\n" + script);
        QVERIFY(QFile::setPermissions(limits.pdf_helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QElapsedTimer timer;
    timer.start();
    const ExtractedText result = extract_pdf_text(path, limits);
    // Ten seconds is far above the 400 ms limit, to tolerate slow machines, and far below the 60
    // seconds of the sleeping scripts, so waiting one out fails the test.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(result.skipped, skipped);
    // The text must be there exactly when no skip message is expected, which is only the case for
    // the missing helper.
    QCOMPARE(result.text.contains("Einkaufspreisliste"), skipped.isEmpty());
}

void TestTextExtraction::office_files_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pages");
    // The sheets count as pages, hence 2 here and for the ods row; the two text documents expect
    // 0.
    QTest::newRow("xlsx") << "preise.xlsx" << make_zip(work_.file("x.zip"), xlsx_parts())
                          << "Einkaufspreisliste\tMüller\n4711-02\t12.5\nStraße & Co\tFormel" << 2;
    QTest::newRow("docx") << "brief.docx" << make_zip(work_.file("d.zip"), docx_parts(kDocxBody))
                          << "Einkaufspreisliste\nMüller \tStraße\n4711-02" << 0;
    QTest::newRow("ods") << "preise.ods"
                         << make_zip(work_.file("s.zip"),
                                     odf_parts("application/vnd.oasis.opendocument.spreadsheet", kOdsBody))
                         << "Müller\tStraße Nord\n4711-02" << 2;
    QTest::newRow("odt") << "brief.odt"
                         << make_zip(work_.file("t.zip"),
                                     odf_parts("application/vnd.oasis.opendocument.text", kOdtBody))
                         << "Einkaufspreisliste\nMüller   Straße\t4711-02\nEnde" << 0;
}

void TestTextExtraction::office_files()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, zip);
    QFETCH(QString, text);
    QFETCH(int, pages);
    const ExtractedText result = extract_text(write_file(work_.file(name), zip));
    // Blanks and line ends at the edges of the text are left open; everything between must match
    // exactly.
    QCOMPARE(result.text.trimmed(), text);
    QCOMPARE(result.pages, pages);
    QCOMPARE(result.skipped, QString());
    QVERIFY(!result.used_ocr);
}

void TestTextExtraction::office_bytes_match_files()
{
    const QByteArray zip = make_zip(work_.file("same.zip"), xlsx_parts());
    // Bytes have no file name to tell the format, so the caller names the kind.
    const ExtractedText from_bytes = extract_office_text(zip, OfficeKind::Xlsx);
    const ExtractedText from_file = extract_text(write_file(work_.file("same.xlsx"), zip));
    QCOMPARE(from_bytes.text, from_file.text);
    QCOMPARE(from_bytes.pages, from_file.pages);
    QVERIFY(has_all_words(from_bytes.text));
}

void TestTextExtraction::ocr_data()
{
    QTest::addColumn<QString>("path");
    const QString line = kWords.join(' ');
    const QImage plain = text_image(line, QImage::Format_RGB32, Qt::white);
    plain.save(work_.file("scan.png"));
    QTest::newRow("png") << work_.file("scan.png");
    // Transparent paper must not turn black.
    text_image(line, QImage::Format_ARGB32, Qt::transparent).save(work_.file("transparent.png"));
    // Qt::transparent is black with zero alpha. If the alpha channel were simply dropped, the
    // black letters would stand on black.
    QTest::newRow("png, transparent") << work_.file("transparent.png");
    // Quality 95 keeps compression artefacts around the letters small.
    plain.save(work_.file("scan.jpg"), "JPEG", 95);
    QTest::newRow("jpeg") << work_.file("scan.jpg");
    write_tiff(work_.file("scan.tif"), plain);
    QTest::newRow("tiff") << work_.file("scan.tif");
    write_image_pdf(work_.file("scan.pdf"), plain);
    QTest::newRow("pdf without text layer") << work_.file("scan.pdf");
}

void TestTextExtraction::ocr()
{
    QFETCH(QString, path);
    const ExtractedText result = extract_text(path);
    QVERIFY2(has_all_words(result.text), qPrintable(result.text));
    QVERIFY(result.used_ocr);
    QCOMPARE(result.skipped, QString());
}

// The PDF has no text layer, so only recognition could yield text. Both inputs must come back
// empty with the reason, not as if they had been read.
void TestTextExtraction::ocr_switched_off()
{
    ExtractionLimits limits;
    limits.allow_ocr = false;
    const QImage image = text_image("Straße", QImage::Format_RGB32, Qt::white);
    image.save(work_.file("aus.png"));
    write_image_pdf(work_.file("aus.pdf"), image);
    for (const QString name : {"aus.png", "aus.pdf"}) {
        const ExtractedText result = extract_text(work_.file(name), limits);
        QCOMPARE(result.text, QString());
        QVERIFY(!result.used_ocr);
        QCOMPARE(result.skipped, QString("Texterkennung ausgeschaltet"));
    }
}

void TestTextExtraction::hostile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("skipped");

    write_pdf(work_.file("ganz.pdf"), {"Einkaufspreisliste"});
    const QByteArray pdf = read_file(work_.file("ganz.pdf"));
    // The first 300 bytes keep the PDF header but lose the cross-reference data at the end of the
    // file.
    QTest::newRow("pdf cut after its header") << "kaputt.pdf" << pdf.left(300) << "Beschädigtes PDF";
    QTest::newRow("pdf with garbage inside")
        << "wirr.pdf" << QByteArray("%PDF-1.4\n").append(QByteArray(5000, '\x9c')) << "Beschädigtes PDF";
    QTest::newRow("not a pdf") << "brief.pdf" << QByteArray("Sehr geehrte Damen und Herren") << "Beschädigtes PDF";
    QTest::newRow("encrypted pdf") << "geheim.pdf" << encrypted_pdf() << "Verschlüsseltes PDF";

    // 80 MiB of blanks in one worksheet deflate to about 80 KiB.
    Parts bomb = xlsx_parts();
    // Only the first sheet is replaced. The shared strings and second sheet stay readable, yet
    // hostile expects no text at all.
    bomb["xl/worksheets/sheet1.xml"] = kXml + "<worksheet>" + QByteArray(80 << 20, ' ') + "</worksheet>";
    QTest::newRow("zip bomb xlsx") << "bombe.xlsx" << make_zip(work_.file("bomb.zip"), bomb) << "Entpackt zu groß";
    QTest::newRow("xlsx not a zip") << "alt.xlsx" << QByteArray("PK\x03\x04 und dann nichts mehr")
                                    << "Beschädigtes Dokument";
    // These eight bytes open a compound file, the container in which Office stores a
    // password-protected docx instead of a ZIP.
    QTest::newRow("encrypted docx") << "geheim.docx" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1").append(512, '\0')
                                    << "Verschlüsseltes Dokument";
    QTest::newRow("docx without document")
        << "leer.docx" << make_zip(work_.file("e.zip"), {{"word/x.xml", "<x/>"}}) << "Beschädigtes Dokument";
    QByteArray deep;
    // The tags are never closed, so a streaming parser goes through all 5000 levels before it
    // meets the first wrong end tag.
    for (int i = 0; i < 5000; ++i)
        deep += "<w:p>";
    QTest::newRow("docx nested too deep")
        << "tief.docx" << make_zip(work_.file("deep.zip"), docx_parts(deep)) << "Beschädigtes Dokument";
    // Each entity repeats the one before ten times: a is 10 characters, b 100, and so on up to g
    // with 10 million. Ten times g makes 100 million characters from a file of less than a
    // kilobyte.
    QTest::newRow("billion laughs odt")
        << "lachen.odt"
        << make_zip(work_.file("laughs.zip"),
                    {{"content.xml",
                      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                      "<d>&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;</d>"}})
        << "Beschädigtes Dokument";

    // 100000 × 100000 is 10 billion pixels, or 10.000 megapixels with the German thousands point.
    // With no pixel data in the file, the size can come only from the header.
    QTest::newRow("png claiming 100000 × 100000 pixels")
        << "riesig.png" << png_header(100000, 100000) << "Bild zu groß (10.000 Megapixel)";
    // Signature and IHDR take 8 + 25 = 33 bytes, so 40 bytes end inside the type of the next
    // chunk. The small size keeps the limit on pixels out of play.
    QTest::newRow("png cut after its header") << "halb.png" << png_header(20, 20).left(40) << "Bild nicht lesbar";
    QTest::newRow("not an image") << "foto.jpg" << QByteArray("kein Bild") << "Bild nicht lesbar";

    // Emptiness is expected to win over the format, so all five types give the same message.
    for (const char* name : {"leer.pdf", "leer.xlsx", "leer.png", "leer.txt", "leer.tif"})
        QTest::newRow(name) << QString(name) << QByteArray() << "Leere Datei";
    // The same signature as in the docx row above, but here the extension decides and the content
    // does not matter.
    QTest::newRow("old excel") << "preise.xls" << QByteArray("\xD0\xCF\x11\xE0") << "Format wird nicht gelesen";
    QTest::newRow("outlook message") << "mail.msg" << QByteArray("x") << "Format wird nicht gelesen";
}

void TestTextExtraction::hostile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, skipped);
    const ExtractedText result = extract_text(write_file(work_.file(name), bytes));
    QCOMPARE(result.text, QString());
    QCOMPARE(result.skipped, skipped);
    // Pages must be 0 as well, so a failed document does not report partial progress.
    QCOMPARE(result.pages, 0);
}

void TestTextExtraction::not_a_regular_file()
{
    QVERIFY(QDir().mkpath(work_.file("ordner.pdf")));
    // The result is checked because without the pipe its row would test a missing file instead.
    QCOMPARE(::mkfifo(QFile::encodeName(work_.file("pipe.txt")).constData(), 0600), 0);
    // A pipe nobody writes to must not block the reader.
    const std::pair<const char*, QString> cases[] = {{"ordner.pdf", "Keine reguläre Datei"},
                                                     {"pipe.txt", "Keine reguläre Datei"},
                                                     {"fehlt.csv", "No such file or directory"}};
    // The message for the missing file is the system's own error text, so it depends on the
    // wording and language of the C library.
    for (const auto& c : cases) {
        const ExtractedText result = extract_text(work_.file(c.first));
        QCOMPARE(result.text, QString());
        QCOMPARE(result.skipped, c.second);
    }
}

void TestTextExtraction::parallel_calls()
{
    QStringList paths;
    write_pdf(work_.file("p1.pdf"), {"Einkaufspreisliste Müller", "Straße 4711-02"});
    write_pdf(work_.file("p2.pdf"), {"Müller Straße", "Einkaufspreisliste 4711-02", "Ende"});
    text_image(kWords.join(' '), QImage::Format_RGB32, Qt::white).save(work_.file("p3.png"));
    paths << work_.file("p1.pdf") << work_.file("p2.pdf") << work_.file("p3.png")
          << write_file(work_.file("p4.xlsx"), make_zip(work_.file("p4.zip"), xlsx_parts()))
          << write_file(work_.file("p5.docx"), make_zip(work_.file("p5.zip"), docx_parts(kDocxBody)));
    // Reading one after the other first gives the reference for the parallel results.
    QStringList sequential;
    for (const QString& path : paths)
        sequential << extract_text(path).text;
    // Listing each path twice makes separate calls read the same file, possibly at the same time.
    QStringList twice = paths + paths;
    const QList<QString> parallel = QtConcurrent::blockingMapped(twice, text_of);
    // blockingMapped keeps the order of its input, so the first five results and the last five
    // must each equal the sequential ones.
    QCOMPARE(parallel.mid(0, paths.size()), sequential);
    QCOMPARE(parallel.mid(paths.size()), sequential);
    // Equal results could still be equally empty, so the texts themselves are checked too.
    for (const QString& text : sequential)
        QVERIFY2(has_all_words(text), qPrintable(text));
}

// Creates the application object before the slots run, which drawing text with QFont and QPainter
// requires. The moc output is included after the class because Q_OBJECT is used in a source file.
QTEST_MAIN(TestTextExtraction)
#include "test_text_extraction.moc"

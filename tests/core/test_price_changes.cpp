// Price lists read by their headers, from tables and from a PDF's text, and
// the comparison of a list with the one that was current before it.
#include "SheetSupport.h"
#include "TestSupport.h"

#include "services/PriceChanges.h"
#include "services/SupplierService.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QtTest>

namespace {

// Writes a sheet as text: a line per row, "|" between cells. An empty line becomes a row without
// cells, not one with a single empty cell, and it still counts, so header_row in the expectations
// includes blank lines. Rows may differ in length.
QVector<QStringList> table(const QString& text)
{
    QVector<QStringList> rows;
    for (const QString& line : text.split(QLatin1Char('\n')))
        rows << (line.isEmpty() ? QStringList() : line.split(QLatin1Char('|')));
    return rows;
}

// "article=price" per item, "?" for a price not read.
QString items_of(const PriceList& list)
{
    // Ten significant digits hide binary rounding, so 7/100 prints as 0.07.
    QStringList out;
    for (const PriceItem& item : list.items)
        out << item.article + QLatin1Char('=') +
                   (item.price ? QString::number(*item.price, 'g', 10) : QStringLiteral("?"));
    return out.join(QLatin1Char(' '));
}

PriceList list_of(const QString& items)
{
    PriceList list;
    for (const QString& pair : items.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        PriceItem item;
        item.article = pair.section(QLatin1Char('='), 0, 0);
        const QString price = pair.section(QLatin1Char('='), 1);
        if (price != QLatin1String("?"))
            item.price = price.toDouble();
        list.items << item;
    }
    return list;
}

// Draws each string as a line of real text on one A4 page, so that the extraction finds a text
// layer. No second page is started, so the list has to stay short.
void write_pdf(const QString& path, const QStringList& lines)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    // Declared after the writer and therefore destroyed first: painting ends before the writer
    // goes away, and the file is complete when the function returns.
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    painter.setFont(font);
    // Positions are in dots at 300 per inch. A step of 60 is 14.4 points, enough to keep lines of
    // a 10-point font apart.
    int y = 150;
    for (const QString& line : lines) {
        painter.drawText(QPoint(150, y), line);
        y += 60;
    }
}

// The build must define the macro as a string literal, since QStringLiteral takes nothing else.
const QString kAdminPassword = QStringLiteral(LR_INITIAL_ADMIN_PASSWORD);

} // namespace

// Follows a price list through its stages: guess_columns() finds the columns, from_rows() or
// from_text() reads the items, compare() sets two lists side by side. One test runs the whole way
// through SupplierService with stored files; the others feed single stages with short text tables.
class TestPriceChanges : public QObject {
    Q_OBJECT

private slots:
    void prices_data();
    void prices();
    void columns_data();
    void columns();
    void comparison_data();
    void comparison();
    void pdf_price_list();
    void stored_lists_and_their_predecessor();
    void texts_data();
    void texts();
};

// Expected items use the notation of items_of(). A row with an article number but no readable
// price stays in the list as "?".
void TestPriceChanges::prices_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("items");

    const QString head = QStringLiteral("Artikelnummer|Bezeichnung|Preis|PE\n");
    // 1.234,56 and 1234.56 can share a column because each is clear by itself. "ca. 5" is not
    // taken for 5, since an approximate price is no price.
    QTest::newRow("german, english, currency, negative, unreadable")
        << head + "1|a|1.234,56\n2|b|1234.56\n3|c|EUR 3,20\n4|d|3,20 €\n5|e|-4,00\n6|f|auf Anfrage\n7|g|\n8|h|ca. 5"
        << "1=1234.56 2=1234.56 3=3.2 4=3.2 5=-4 6=? 7=? 8=?";
    // PE is the quantity the price applies to: 12,50 per 100 gives 0.125. An empty cell counts as
    // 1 and "100 Stk" as 100, but "viele" makes the price unreadable instead of falling back to 1.
    QTest::newRow("price per 100 normalised")
        << head + "1|Schraube|12,50|100\n2|Mutter|3,00|1\n3|Scheibe|4,00|\n4|Stift|1,00|viele\n5|Niete|7,00|100 Stk"
        << "1=0.125 2=3 3=4 4=? 5=0.07";
    // Without a PE column the quantity in the header applies to each row: 8,00 / 100 = 0.08.
    QTest::newRow("price per 100 in the header")
        << QStringLiteral("Art.-Nr.|Bezeichnung|Preis per 100 Stück\n1|Kabelbinder|8,00\n2|Dübel|12,00")
        << "1=0.08 2=0.12";
    // One dot followed by three digits is ambiguous. The decimal commas in 12,50 and 0,99 settle
    // it as a thousands separator, giving 1234; in the next row decimal points make it 1.234.
    QTest::newRow("1.234 is a thousand where the column writes German") << head + "1|a|1.234\n2|b|12,50\n3|c|0,99"
                                                                        << "1=1234 2=12.5 3=0.99";
    QTest::newRow("1.234 is one and a bit where the column writes English") << head + "1|a|1.234\n2|b|12.50\n3|c|0.99"
                                                                            << "1=1.234 2=12.5 3=0.99";
    // No other cell shows which notation is in use, and a wrong guess would be off by a factor of
    // 1000, so both prices stay unread.
    QTest::newRow("1.234 alone is not guessed") << head + "1|a|1.234\n2|b|2.000"
                                                << "1=? 2=?";
    // Group titles have no article number and are skipped. Article 1 comes twice and keeps 1,00,
    // not the later 9,00. The rows also end before the PE column, which reads like an empty cell.
    QTest::newRow("blank lines and group titles between, first of doubles counts")
        << head + "\n|Schrauben\n1|a|1,00\n\n|Muttern|\n2|b|2,00\n1|a again|9,00"
        << "1=1 2=2";
}

// Uses the guessed columns directly, so these tables must have headers clear enough not to be
// unsure.
void TestPriceChanges::prices()
{
    QFETCH(QString, rows);
    QFETCH(QString, items);
    const QVector<QStringList> cells = table(rows);
    const PriceColumnGuess guess = PriceLists::guess_columns(cells);
    QVERIFY(!guess.unsure);
    QCOMPARE(items_of(PriceLists::from_rows(cells, guess.columns)), items);
}

// Row and column numbers count from 0, and -1 stands for not found. "unsure" means that the user
// has to be asked; columns that were found are still returned as a suggestion.
void TestPriceChanges::columns_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<bool>("purchase");
    QTest::addColumn<bool>("unsure");
    QTest::addColumn<QString>("columns"); // header row, article, name, price, unit, per

    QTest::newRow("plain header") << "Artikelnummer|Bezeichnung|Einheit|Preis\n1|a|Stk|1,00" << true << false
                                  << "0 0 1 3 2 -1";
    // The title contains "Preis" as well but is no header. With the blank line counted, the header
    // is row 3; "VE" is taken as the unit and "PE" as the quantity per price.
    QTest::newRow("header below a title and an address")
        << "Preisliste 2027|\nMüller GmbH, Hauptstr. 1|\n\nBestellnummer|Artikelbezeichnung|VE|EK "
           "netto|PE\n1|a|10|1,00|1"
        << true << false << "3 0 1 3 2 4";
    // header_row names the lower of the two lines, so the data starts right after it. Of the two
    // prices below "Preis", netto in column 2 is taken.
    QTest::newRow("header merged over two lines")
        << "Art.-Nr.|Bezeichnung|Preis|\n||netto|brutto\n1|a|1,00|1,19" << true << false << "1 0 1 2 -1 -1";
    QTest::newRow("EK and VK: a purchase list takes EK")
        << "Artikel|EK|VK\n1|1,00|2,00" << true << false << "0 0 -1 1 -1 -1";
    // Same table as before; only the purchase flag differs, and the price moves from column 1 to
    // column 2.
    QTest::newRow("EK and VK: a sales list takes VK")
        << "Artikel|EK|VK\n1|1,00|2,00" << false << false << "0 0 -1 2 -1 -1";
    // Nothing tells the two prices apart, so the first is suggested and the guess is marked
    // unsure.
    QTest::newRow("two prices alike: ask")
        << "Artikel|Preis 2026|Preis 2027\n1|1,00|2,00" << true << true << "0 0 -1 1 -1 -1";
    QTest::newRow("no article column: ask") << "Bezeichnung|Preis\na|1,00" << true << true << "0 -1 0 1 -1 -1";
    QTest::newRow("no header at all: ask") << "1|a|1,00\n2|b|2,00" << true << true << "-1 -1 -1 -1 -1 -1";
    QTest::newRow("two article columns: ask")
        << "Art.-Nr.|Bestellnummer|Preis\n1|A1|1,00" << true << true << "0 0 -1 2 -1 -1";
    // "Artikel" inside the word must not make this a second article column, which would turn the
    // guess unsure. A bare "€" is enough for a price header.
    QTest::newRow("Artikelbezeichnung is a name")
        << "Art.-Nr.|Artikelbezeichnung|€\n1|a|1,00" << true << false << "0 0 1 2 -1 -1";
}

void TestPriceChanges::columns()
{
    QFETCH(QString, rows);
    QFETCH(bool, purchase);
    QFETCH(bool, unsure);
    QFETCH(QString, columns);
    const PriceColumnGuess guess = PriceLists::guess_columns(table(rows), purchase);
    const PriceColumns& c = guess.columns;
    // All six numbers are compared as one string, so a failure shows the complete guess at once.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(c.header_row)
                 .arg(c.article)
                 .arg(c.name)
                 .arg(c.price)
                 .arg(c.unit)
                 .arg(c.per),
             columns);
    QCOMPARE(guess.unsure, unsure);
}

// Rows come in the order of the new list, followed by dropped articles. An empty percent, median
// or weighted value means that there is none, which differs from 0.
void TestPriceChanges::comparison_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("rows"); // article:status:percent
    QTest::addColumn<QString>("median");
    QTest::addColumn<QString>("weighted");
    QTest::addColumn<bool>("changes");

    // Median of 10, 0 and -10 is 0. Weighted: A, B and C cost 35 before and 35.5 now, so 0.5 / 35
    // = 1.43 %. D and E have no counterpart and stay out of both figures.
    QTest::newRow("new, dropped, changed and the same") << "A=10 B=20 C=5 D=1"
                                                        << "A=11 B=20 E=3 C=4.5"
                                                        << "A:changed:10 B:same:0 E:new: C:changed:-10 D:dropped:"
                                                        << "0"
                                                        << "1.428571429" << true;
    // Median: (100 + 1) / 2 = 50.5. Weighted: the sum rises from 101 to 103, which is 1.98 %, so
    // the cheap article hardly counts.
    QTest::newRow("median of an even count, weighted by the old price") << "A=1 B=100"
                                                                        << "A=2 B=101"
                                                                        << "A:changed:100 B:changed:1"
                                                                        << "50.5"
                                                                        << "1.98019802" << true;
    // One missing price on either side is enough for "unreadable". That also goes before "new": D
    // is not in the old list but has no price to show.
    QTest::newRow("missing prices are listed, not counted") << "A=10 B=? C=5"
                                                            << "A=12 B=3 C=? D=?"
                                                            << "A:changed:20 B:unreadable: C:unreadable: D:unreadable:"
                                                            << "20"
                                                            << "20" << true;
    QTest::newRow("nothing changed") << "A=1 B=2"
                                     << "B=2 A=1"
                                     << "B:same:0 A:same:0"
                                     << "0"
                                     << "0" << false;
    // The result shows the article number as the new list spells it.
    QTest::newRow("article numbers match regardless of case") << "ab-1=2"
                                                              << "AB-1=3"
                                                              << "AB-1:changed:50"
                                                              << "50"
                                                              << "50" << true;
    // A change from 0 would divide by zero, so A is listed without a percent and left out of both
    // figures; counting it in the sums would give 10 % instead of 0.
    QTest::newRow("an old price of zero has no percent") << "A=0 B=10"
                                                         << "A=1 B=10"
                                                         << "A:changed: B:same:0"
                                                         << "0"
                                                         << "0" << true;
    // Without a common article there is no median, yet a new article alone counts as a change.
    QTest::newRow("nothing to compare") << ""
                                        << "A=1"
                                        << "A:new:"
                                        << ""
                                        << "" << true;
}

void TestPriceChanges::comparison()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, rows);
    QFETCH(QString, median);
    QFETCH(QString, weighted);
    QFETCH(bool, changes);
    const PriceComparison result = PriceChanges::compare(list_of(before), list_of(after));
    QStringList shown;
    for (const PriceChange& row : result.rows) {
        // Indexed by the numeric value of the status, so the order must match the enum; a status
        // added or moved there needs the same change here.
        static const char* const names[] = {"changed", "same", "new", "dropped", "unreadable"};
        shown << row.article + QLatin1Char(':') + QLatin1String(names[int(row.status)]) + QLatin1Char(':') +
                     (row.percent ? QString::number(*row.percent, 'g', 10) : QString());
    }
    QCOMPARE(shown.join(QLatin1Char(' ')), rows);
    QCOMPARE(result.median ? QString::number(*result.median, 'g', 10) : QString(), median);
    QCOMPARE(result.weighted ? QString::number(*result.weighted, 'g', 10) : QString(), weighted);
    QCOMPARE(result.has_changes(), changes);
}

void TestPriceChanges::pdf_price_list()
{
    TempWorkdir work;
    const QString path = work.file("preise.pdf");
    // Each line puts the article number first and the price last, with the currency behind, before
    // or absent. Numbers in the names, such as "M4" and "6 mm", must not be taken for the price.
    write_pdf(path, {QStringLiteral("Preisliste 2027 – Müller GmbH"), QStringLiteral("Art.-Nr. Bezeichnung Preis"),
                     QStringLiteral("4711 Schraube M4 verzinkt 1,25 €"), QStringLiteral("A-100 Dübel 6 mm 0,10"),
                     QStringLiteral("B-7 Winkel EUR 12,00"), QStringLiteral("C-9 Kabel auf Anfrage"),
                     QStringLiteral("Seite 1 von 1")});
    ExtractionLimits limits;
    // With OCR off, the result rests on the PDF's own text and not on image recognition.
    limits.allow_ocr = false;
    const ExtractedText text = extract_pdf_text(path, limits);
    QCOMPARE(text.skipped, QString());
    const PriceList list = PriceLists::from_text(text.text);
    // C-9 is missing here, unlike in a table, where an unread price stays as "?"; from text it is
    // counted in unreadable_lines instead.
    QCOMPARE(items_of(list), QStringLiteral("4711=1.25 A-100=0.1 B-7=12"));
    QCOMPARE(list.items.first().name, QStringLiteral("Schraube M4 verzinkt"));
    // "C-9 … auf Anfrage": an article number without a price. Title and
    // page lines have no article number and are no list lines at all.
    QCOMPARE(list.unreadable_lines, 1);
}

// Three lists of one supplier and one category: old, in between, new. The old one is CSV with
// decimal commas and the new one a workbook, so the comparison also crosses formats.
void TestPriceChanges::stored_lists_and_their_predecessor()
{
    TempWorkdir work;
    SupplierService service;
    QVERIFY(service.login(QStringLiteral("admin"), kAdminPassword));
    const qint64 supplier = service.create_supplier(QStringLiteral("Müller"));
    const QString einkauf = QStringLiteral("preisliste_einkauf");
    write_file(work.file("alt.csv"), "Artikelnummer;Bezeichnung;Preis\n1;a;10,00\n2;b;20,00\n");
    write_file(
        work.file("neu.xlsx"),
        xlsx_of({{"P", xlsx_rows({{"Artikelnummer", "Bezeichnung", "Preis"}, {"1", "a", "11"}, {"3", "c", "5"}})}}));
    write_file(work.file("andere.csv"), "Artikelnummer;Preis\n1;99\n");
    const FileRecord old_list = service.upload_file(supplier, einkauf, work.file("alt.csv"),
                                                    QStringLiteral("2026-01-01"), {}, QStringLiteral("Standard"));
    // Nearer in date to the new list than alt.csv, but uploaded as "Aktion". Choosing the
    // predecessor by date alone would pick this one.
    service.upload_file(supplier, einkauf, work.file("andere.csv"), QStringLiteral("2026-06-01"), {},
                        QStringLiteral("Aktion"));
    const FileRecord new_list = service.upload_file(supplier, einkauf, work.file("neu.xlsx"),
                                                    QStringLiteral("2027-01-01"), {}, QStringLiteral("Standard"));
    const QVector<FileRecord> files = service.all_files(supplier);
    const std::optional<FileRecord> before = PriceChanges::predecessor(files, new_list);
    QVERIFY(before.has_value());
    QCOMPARE(before->id(), old_list.id());
    // The oldest list has nothing before it, and the later ones must not be offered.
    QVERIFY(!PriceChanges::predecessor(files, old_list).has_value());

    const PriceSource now = PriceChanges::load(service, new_list);
    const PriceSource then = PriceChanges::load(service, *before);
    QVERIFY(now.table && !now.guess.unsure);
    // The old list goes first; swapped, added and dropped would change places.
    const PriceComparison result = PriceChanges::compare(then.list, now.list);
    // Article 1 goes from 10 to 11, article 3 is added and article 2 dropped. The single change of
    // 10 % is therefore the median. Against the 99 of andere.csv it would be a fall.
    QCOMPARE(result.changed, 1);
    QCOMPARE(result.added, 1);
    QCOMPARE(result.dropped, 1);
    QCOMPARE(*result.median, 10.0);
}

// The same number is formatted once as a percentage and once as a price, both in German notation.
void TestPriceChanges::texts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("price");

    QTest::newRow("rise") << 3.24 << "+3,2 %"
                          << "3,24";
    // One decimal for the percentage, rounded away from zero: -0,55 becomes -0,6. The price keeps
    // both decimals.
    QTest::newRow("fall") << -0.55 << "-0,6 %"
                          << "-0,55";
    // The sign follows the rounded value, so 0.04 shows as "0,0 %" without a plus.
    QTest::newRow("rounds to nothing") << 0.04 << "0,0 %"
                                       << "0,04";
    QTest::newRow("thousands") << 1234.5 << "+1.234,5 %"
                               << "1.234,50";
    // Two decimals would distort a price per piece worked out from a price per 100, so the third
    // is kept.
    QTest::newRow("a price per piece of a hundred") << 0.125 << "+0,1 %"
                                                    << "0,125";
}

void TestPriceChanges::texts()
{
    QFETCH(double, value);
    QFETCH(QString, percent);
    QFETCH(QString, price);
    QCOMPARE(PriceChanges::percent_text(value), percent);
    QCOMPARE(PriceChanges::price_text(value), price);
}

// QFont and QPainter in write_pdf() need a GUI application object, which QTEST_GUILESS_MAIN would
// not create.
QTEST_MAIN(TestPriceChanges)
#include "test_price_changes.moc"

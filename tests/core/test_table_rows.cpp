// Rows read from CSV, XLSX and ODS as suppliers send them, hostile tables,
// and amounts in German and English writing.
#include "SheetSupport.h"
#include "TestSupport.h"

#include "content/TableRows.h"

#include <QTextCodec>
#include <QtTest>

// Drives read_table_rows and parse_amount with tables of cases: a slot ending in _data fills typed
// columns, and Qt Test then runs its partner once per named row, where QFETCH takes the values out
// again. Most input documents are built in memory; from_file writes them to disk first. Expected
// tables are written as one short string, which rows_of turns into cells and shown turns back into
// text, so that a failure prints readable lines. The slots share no state. The metatype
// declaration lets hostile_data hand over a whole ExtractionLimits as one column.
Q_DECLARE_METATYPE(ExtractionLimits)

namespace {

// "a|b\nc" -> rows {a, b}, {c}; an empty line is an empty row, "¶" a line
// break inside a cell.
QVector<QStringList> rows_of(const QString& text)
{
    QVector<QStringList> rows;
    // Splitting an empty string would give one empty line and so one empty row, where no rows at
    // all are meant.
    if (text.isEmpty())
        return rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Stays without cells for an empty line, as splitting "" would give one empty cell.
        // Otherwise empty parts count: "a||b" gives three cells, the middle one empty.
        QStringList cells;
        if (!line.isEmpty())
            for (QString cell : line.split(QLatin1Char('|')))
                cells << cell.replace(QStringLiteral("¶"), QStringLiteral("\n"));
        rows << cells;
    }
    return rows;
}

// The reverse of rows_of. Empty cells at the end stay visible as bars: {"Kopf", "", ""} gives
// "Kopf||" and so differs from "Kopf". No rows and one empty row both give "", so tests that
// depend on the number of rows look at rows.size() or isEmpty().
QString shown(const QVector<QStringList>& rows)
{
    // The loop copies each row before the replacement, because replaceInStrings changes the list
    // it is called on and the rows are const here.
    QStringList lines;
    for (const QStringList& row : rows)
        lines << QStringList(row).replaceInStrings(QStringLiteral("\n"), QStringLiteral("¶")).join(QLatin1Char('|'));
    return lines.join(QLatin1Char('\n'));
}

// Gives one byte per character: "ü" becomes FC and "€" becomes 80. In "für" the FC stands alone
// between ASCII letters, which is not valid UTF-8.
QByteArray cp1252(const QString& text)
{
    return QTextCodec::codecForName("Windows-1252")->fromUnicode(text);
}

// A merged cell takes two elements in ODS: the cell with the text and a covered cell that holds
// the place of the second column. Without the covered one, cells that follow in the row would move
// one column to the left. The text goes in through arg().
const QString kOdsSpan = QStringLiteral("<table:table-cell table:number-columns-spanned=\"2\" "
                                        "office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>"
                                        "<table:covered-table-cell/>");

} // namespace

// Qt Test finds the slots through the meta object and pairs them by name alone, so a test and its
// _data slot must be renamed together. A new test has to be declared under private slots, or it
// will not run.
class TestTableRows : public QObject {
    Q_OBJECT

private slots:
    void csv_data();
    void csv();
    void xlsx_data();
    void xlsx();
    void ods_data();
    void ods();
    void sheet_with_most_rows_data();
    void sheet_with_most_rows();
    void hostile_data();
    void hostile();
    void from_file_data();
    void from_file();
    void amounts_data();
    void amounts();
};

// The values streamed into a row must follow the order and types of the columns added first.
void TestTableRows::csv_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");

    // The byte order mark must not end up in the first cell, and the commas in the text and the
    // prices must not split. The literal is broken after \xBF because a hex escape takes in each
    // hex digit that follows, and the "A" of "Art.-Nr." is one.
    QTest::newRow("semicolon, UTF-8 with BOM, decimal commas")
        << QByteArray("\xEF\xBB\xBF"
                      "Art.-Nr.;Bezeichnung;Preis\r\n4711;Schraube M4, verzinkt;1,25\r\n4712;Mutter;0,10\r\n")
        << QStringLiteral("Art.-Nr.|Bezeichnung|Preis\n4711|Schraube M4, verzinkt|1,25\n4712|Mutter|0,10");
    QTest::newRow("semicolon, Windows-1252")
        << cp1252(QStringLiteral("Artikel;Bezeichnung;EK\n100;Dübel für Gasbeton;3,20 €\n"))
        << QStringLiteral("Artikel|Bezeichnung|EK\n100|Dübel für Gasbeton|3,20 €");
    // Inside quotes a comma and a line break belong to the cell, and a doubled quote stands for
    // one. CSV cells stay text as written: "1,234.50" is not turned into a number.
    QTest::newRow("comma, quoted separators, line breaks and quotes")
        << QByteArray("Item,Description,Price\n\"A-1\",\"Bolt, 8\"\" long\",\"1,234.50\"\n"
                      "A-2,\"two\nlines\",3.10\n")
        << QStringLiteral("Item|Description|Price\nA-1|Bolt, 8\" long|1,234.50\nA-2|two¶lines|3.10");
    // Semicolon and decimal commas are plain text once the tab is the separator.
    QTest::newRow("tab") << QByteArray("Artikel\tName\tPreis\n1\tKabel; 3 m\t4,99\n2\tStecker\t1,05\n")
                         << QStringLiteral("Artikel|Name|Preis\n1|Kabel; 3 m|4,99\n2|Stecker|1,05");
    // Both signs occur four times here, the comma once in the title and three times in prices, so
    // counting them over the whole text would not decide. The title must also stay in one cell.
    QTest::newRow("commas in a title line do not beat the semicolons")
        << QByteArray("Preisliste 2027, gültig ab 1. Januar\nArtikel;Preis\n1;2,50\n2;3,50\n3;4,50\n")
        << QStringLiteral("Preisliste 2027, gültig ab 1. Januar\nArtikel|Preis\n1|2,50\n2|3,50\n3|4,50");
    // The first line names the separator and is not returned as a row. The semicolon in "A;1" is
    // then text.
    QTest::newRow("excel's separator line") << QByteArray("sep=,\r\nA;1,B\r\nC,D\r\n") << QStringLiteral("A;1|B\nC|D");
    // The empty line in the middle stays as an empty row, so later rows keep their distance from
    // the heading. Only what is empty up to the end of a row or of the table is cut.
    QTest::newRow("empty lines between stay, trailing cells and lines go")
        << QByteArray("Kopf;;\n\nA;B;;\n\n\n") << QStringLiteral("Kopf\n\nA|B");
    QTest::newRow("empty cells keep their place") << QByteArray(";x;;y\n") << QStringLiteral("|x||y");
    QTest::newRow("no line break at the end, old Mac line ends")
        << QByteArray("a;b\rc;d") << QStringLiteral("a|b\nc|d");
    // The open cell takes in the line break and the semicolon too, which leaves one row of two
    // cells and loses no text.
    QTest::newRow("quote never closed takes the rest") << QByteArray("a;\"b\nc;d") << QStringLiteral("a|b¶c;d");
    // A quote opens a quoted cell only at the cell's start; here it follows the 5.
    QTest::newRow("quote inside an unquoted cell is text")
        << QByteArray("5\" Rohr;2,00\n") << QStringLiteral("5\" Rohr|2,00");
}

void TestTableRows::csv()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    // No limits are passed, so the defaults apply.
    const TableRows result = read_table_rows(bytes, QStringLiteral("csv"));
    QCOMPARE(shown(result.rows), shown(rows_of(rows)));
    QCOMPARE(result.skipped, QString());
    QCOMPARE(result.sheet, QString());
}

void TestTableRows::xlsx_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");

    // Cells with t="s" hold a position in this list, counted from 0: 3 is "Schraube", 5 is
    // "netto". Changing the order changes the expected rows below.
    const QStringList shared = {"Artikel", "Bezeichnung", "Preis", "Schraube", "Art.-Nr.", "netto"};
    // For a formula the stored result in <v> counts, and the formula's text is left out. The two
    // runs of A3 are joined to "A-12". Numbers come out with a decimal comma and no thousands
    // sign, 1234.5 as "1234,5", a form that amounts_data expects parse_amount to read.
    QTest::newRow("shared, inline and formula cells")
        << xlsx_of(
               {
                   {"Preise",
                    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                    "<c r=\"C1\" t=\"s\"><v>2</v></c></row>"
                    "<row r=\"2\"><c r=\"A2\"><v>4711</v></c><c r=\"B2\" t=\"s\"><v>3</v></c>"
                    "<c r=\"C2\"><f>ROUND(1.1*D2,2)</f><v>1234.5</v></c><c r=\"D2\"><v>1122.2727</v></c></row>"
                    "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><r><t>A-</t></r><r><t>12</t></r></is></c>"
                    "<c r=\"B3\" t=\"str\"><f>B2&amp;\" lang\"</f><v>Schraube lang</v></c>"
                    "<c r=\"C3\"><v>0.1</v></c></row>"},
               },
               shared)
        << QStringLiteral("Artikel|Bezeichnung|Preis\n4711|Schraube|1234,5|1122,2727\nA-12|Schraube lang|0,1");
    // The reference decides the place, not the order in the file: C2 comes before A2 here. Rows 1,
    // 3 and 4 are missing and become empty rows. AA is column 26 + 1 = 27, so 26 empty cells stand
    // before the value.
    QTest::newRow("cell references place cells over gaps")
        << xlsx_of({{"T", "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>rechts</t></is></c>"
                          "<c r=\"A2\" t=\"inlineStr\"><is><t>links</t></is></c></row>"
                          "<row r=\"5\"><c r=\"AA5\"><v>27</v></c></row>"}})
        << QStringLiteral("\nlinks||rechts\n\n\n||||||||||||||||||||||||||27");
    // Only the first cell of the merged C1:D1 holds text; it is not copied to D1, which then falls
    // away as a trailing empty cell. "00815" is a string cell and keeps its zeros.
    QTest::newRow("header merged over two lines")
        << xlsx_of(
               {{"Liste",
                 "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>4</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                 "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\"/></row>"
                 "<row r=\"2\"><c r=\"A2\"/><c r=\"B2\"/><c r=\"C2\" t=\"s\"><v>5</v></c>"
                 "<c r=\"D2\" t=\"inlineStr\"><is><t>brutto</t></is></c></row>"
                 "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>00815</t></is></c>"
                 "<c r=\"B3\" t=\"s\"><v>3</v></c><c r=\"C3\"><v>1999.9</v></c><c r=\"D3\"><v>2379.881</v></c></row>"
                 "<mergeCells count=\"1\"><mergeCell ref=\"C1:D1\"/></mergeCells>"}},
               shared)
        << QStringLiteral("Art.-Nr.|Bezeichnung|Preis\n||netto|brutto\n00815|Schraube|1999,9|2379,881");
    // The s attribute counts into cellXfs, not cellStyleXfs: s="1" is format 14, a built-in date,
    // and s="2" the custom format 164. Day 46387 is 31.12.2026, and the half day of B1 is dropped.
    // Format 165 has quoted letters but is no date, so 0.25 stays a number.
    QTest::newRow("dates, booleans and errors as shown")
        << xlsx_of({{"D", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>46387</v></c><c r=\"B1\" s=\"2\"><v>46387.5</v></c>"
                          "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\" t=\"e\"><v>#NV</v></c>"
                          "<c r=\"E1\" s=\"3\"><v>0.25</v></c><c r=\"F1\"><v>1E-3</v></c></row>"}},
                   {},
                   "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
                   "<numFmt numFmtId=\"165\" formatCode=\"0.00\\ &quot;Tage&quot;\"/></numFmts>"
                   "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
                   "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
                   "<xf numFmtId=\"165\"/></cellXfs>")
        << QStringLiteral("31.12.2026|31.12.2026|WAHR|#NV|0,25|0,001");
    // The 1904 system starts 1462 days later: 44925 + 1462 = 46387, the same day as in the case
    // above.
    QTest::newRow("dates of the 1904 system")
        << xlsx_of({{"D", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44925</v></c></row>"}}, {},
                   "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>", true)
        << QStringLiteral("31.12.2026");
    // Neither 99 nor -1 points into the six strings. Such cells come out empty but keep their
    // columns, and the rest of the sheet is still read.
    QTest::newRow("shared string index out of range is empty")
        << xlsx_of({{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99</v></c><c r=\"B1\" t=\"s\"><v>-1</v></c>"
                          "<c r=\"C1\" t=\"s\"><v>0</v></c></row>"}},
                   shared)
        << QStringLiteral("||Artikel");
}

void TestTableRows::xlsx()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    const TableRows result = read_table_rows(bytes, QStringLiteral("xlsx"));
    // Checked before the rows, so that a refused document fails with its reason and not with a
    // difference in the table.
    QCOMPARE(result.skipped, QString());
    QCOMPARE(shown(result.rows), shown(rows_of(rows)));
}

// These cases run under the limits set in ods(), 5 rows and 6 columns. A new case must fit into
// them or expect the notice in skipped.
void TestTableRows::ods_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("skipped");

    // The display "4.711" would be unclear to parse_amount, while office:value says 4711. Likewise
    // the currency sign is dropped, 5 % comes out as 0,05, and the date has its full year and no
    // time.
    QTest::newRow("numbers by their value, not their display")
        << ods_of("<table:table table:name=\"Preise\"><table:table-row>"
                  "<table:table-cell office:value-type=\"string\"><text:p>Art.-Nr.</text:p></table:table-cell>"
                  "<table:table-cell "
                  "office:value-type=\"string\"><text:p>Preis</text:p></table:table-cell></table:table-row>"
                  "<table:table-row><table:table-cell office:value-type=\"float\" "
                  "office:value=\"4711\"><text:p>4.711</text:p>"
                  "</table:table-cell><table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" "
                  "office:value=\"1234.5\"><text:p>1.234,50 €</text:p></table:table-cell>"
                  "<table:table-cell office:value-type=\"date\" office:date-value=\"2026-12-31T00:00:00\">"
                  "<text:p>31.12.26</text:p></table:table-cell>"
                  "<table:table-cell office:value-type=\"percentage\" office:value=\"0.05\"><text:p>5 %</text:p>"
                  "</table:table-cell></table:table-row></table:table>")
        << QStringLiteral("Art.-Nr.|Preis\n4711|1234,5|31.12.2026|0,05") << QString();
    QTest::newRow("header merged over two lines, covered cells empty")
        << ods_of("<table:table table:name=\"Liste\"><table:table-row>"
                  "<table:table-cell office:value-type=\"string\"><text:p>Artikel</text:p></table:table-cell>" +
                  kOdsSpan.arg("Preis") +
                  "</table:table-row><table:table-row><table:table-cell/>"
                  "<table:table-cell office:value-type=\"string\"><text:p>netto</text:p></table:table-cell>"
                  "<table:table-cell office:value-type=\"string\"><text:p>brutto</text:p></table:table-cell>"
                  "</table:table-row></table:table>")
        << QStringLiteral("Artikel|Preis\n|netto|brutto") << QString();
    // Three cells, two empty ones and one more make six columns, just within the limit. Two
    // paragraphs become two lines of one cell, and text:s with a count of 2 gives two blanks.
    QTest::newRow("repeated cells and rows, paragraphs, notes left out")
        << ods_of(
               "<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"2\">"
               "<table:table-cell table:number-columns-repeated=\"3\" office:value-type=\"string\"><text:p>x</text:p>"
               "</table:table-cell><table:table-cell table:number-columns-repeated=\"2\"/>"
               "<table:table-cell office:value-type=\"string\"><office:annotation><text:p>Notiz</text:p>"
               "</office:annotation><text:p>zwei</text:p><text:p>Zeilen<text:s text:c=\"2\"/>!</text:p>"
               "</table:table-cell></table:table-row></table:table>")
        << QStringLiteral("x|x|x|||zwei¶Zeilen  !\nx|x|x|||zwei¶Zeilen  !") << QString();
    // The repeats fill the sheet up to 16384 columns and 1048576 rows, far over the limits. As
    // nothing but empty cells is cut, no notice is expected.
    QTest::newRow("a saved sheet's million empty rows and columns cost nothing")
        << ods_of("<table:table table:name=\"T\"><table:table-row>"
                  "<table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>"
                  "<table:table-cell table:number-columns-repeated=\"16383\"/></table:table-row>"
                  "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell "
                  "table:number-columns-repeated=\"16384\"/></table:table-row></table:table>")
        << QStringLiteral("a") << QString();
    // A notice in skipped does not mean that nothing was read: the rows up to the limit come back
    // with it.
    QTest::newRow("a hostile million repeated rows stop at the row limit")
        << ods_of("<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"1000000\">"
                  "<table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>"
                  "</table:table-row></table:table>")
        << QStringLiteral("a\na\na\na\na") << QStringLiteral("Nur die ersten 5 Zeilen gelesen");
    QTest::newRow("a hostile million repeated cells stop at the column limit")
        << ods_of("<table:table table:name=\"T\"><table:table-row>"
                  "<table:table-cell table:number-columns-repeated=\"1000000\" office:value-type=\"string\">"
                  "<text:p>a</text:p></table:table-cell></table:table-row></table:table>")
        << QStringLiteral("a|a|a|a|a|a") << QStringLiteral("Nur die ersten 6 Spalten gelesen");
    // Unlike the empty repeats above, text is lost here, so the notice is due. The first row
    // remains as an empty one, which keeps "b" in the second.
    QTest::newRow("a cell far behind empty repeats is beyond the columns")
        << ods_of("<table:table table:name=\"T\"><table:table-row><table:table-cell "
                  "table:number-columns-repeated=\"2000000000\"/><table:table-cell office:value-type=\"string\">"
                  "<text:p>weit</text:p></table:table-cell></table:table-row>"
                  "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>b</text:p>"
                  "</table:table-cell></table:table-row></table:table>")
        << QStringLiteral("\nb") << QStringLiteral("Nur die ersten 6 Spalten gelesen");
}

void TestTableRows::ods()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QFETCH(QString, skipped);
    // Small enough that the expected rows of a cut table can be written out in full.
    ExtractionLimits limits;
    limits.max_table_rows = 5;
    limits.max_table_columns = 6;
    const TableRows result = read_table_rows(bytes, QStringLiteral("ods"), limits);
    QCOMPARE(result.skipped, skipped);
    QCOMPARE(shown(result.rows), shown(rows_of(rows)));
}

void TestTableRows::sheet_with_most_rows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("first");

    // Two rows against the four of the list below, so the row count alone decides between the
    // sheets.
    const QVector<QStringList> cover = {{"Preisliste 2027"}, {"Firma Müller"}};
    const QVector<QStringList> list = {{"Artikel", "Preis"}, {"1", "2.5"}, {"2", "3.5"}, {"3", "4.5"}};
    QTest::newRow("xlsx: the list after a cover sheet")
        << xlsx_of({{"Deckblatt", xlsx_rows(cover)}, {"Preise 2027", xlsx_rows(list)}}) << "Preise 2027"
        << "Artikel";
    // With two rows each the earlier sheet is kept; a later one would need more rows to win.
    QTest::newRow("xlsx: the first of equals")
        << xlsx_of({{"Eins", xlsx_rows(cover)}, {"Zwei", xlsx_rows(cover)}}) << "Eins"
        << "Preisliste 2027";
    // The list stands in the middle, so taking simply the first or the last sheet would fail.
    QTest::newRow("ods: the list before a notes sheet")
        << ods_of(ods_table("Übersicht", cover) + ods_table("Preise", list) + ods_table("Hinweise", cover)) << "Preise"
        << "Artikel";
}

void TestTableRows::sheet_with_most_rows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sheet);
    QFETCH(QString, first);
    // The tag's first letter chooses the format: a new case for xlsx must start with "x", as any
    // other tag is read as ods.
    const TableRows result = read_table_rows(bytes, QTest::currentDataTag()[0] == 'x' ? "xlsx" : "ods");
    QCOMPARE(result.sheet, sheet);
    // first() must not be called on an empty vector, so this check has to stand before it.
    // value(0) in turn gives an empty string if the first row has no cells.
    QVERIFY(!result.rows.isEmpty());
    QCOMPARE(result.rows.first().value(0), first);
    QCOMPARE(result.skipped, QString());
}

void TestTableRows::hostile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<ExtractionLimits>("limits");
    // Only the number of rows is compared here, not what is in them.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("skipped");

    // Each limit is low enough to be passed by a small input. The 50 cells are five full rows of
    // ten columns.
    ExtractionLimits small;
    small.max_table_rows = 100;
    small.max_table_columns = 10;
    small.max_table_cells = 50;
    small.max_inflated_bytes = 64 * 1024;
    // Filling the gap down to row 1048576 would create over a million empty rows. The far row is
    // dropped before that, and row 1 alone remains.
    QTest::newRow("xlsx: a row number far down")
        << xlsx_of(
               {{"T",
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"A1048576\"><v>2</v></c></row>"}})
        << "xlsx" << small << 1 << "Nur die ersten 100 Zeilen gelesen";
    // XFD is column 16384. The nine letters after it stand for a number above five trillion, more
    // than a 32-bit integer can hold, and must count as too far right as well.
    QTest::newRow("xlsx: a column far right")
        << xlsx_of({{"T", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c><c "
                          "r=\"ZZZZZZZZZ1\"><v>3</v></c></row>"}})
        << "xlsx" << small << 1 << "Nur die ersten 10 Spalten gelesen";
    // Twenty lines of ten cells make 200. The fifth line reaches the 50 cells allowed, and the
    // notice gives the rows read up to there, not the cells.
    QTest::newRow("csv: more cells than allowed")
        << QByteArray("a;b;c;d;e;f;g;h;i;j\n").repeated(20) << "csv" << small << 5 << "Nur die ersten 5 Zeilen gelesen";
    // Lowers only the row limit, so that the low cell limit of the other set plays no part.
    ExtractionLimits few_rows;
    few_rows.max_table_rows = 100;
    QTest::newRow("csv: more rows than allowed")
        << QByteArray("a\n").repeated(500) << "csv" << few_rows << 100 << "Nur die ersten 100 Zeilen gelesen";
    QTest::newRow("csv: empty lines up to the limit, then a row")
        << QByteArray("a\n").repeated(95) + QByteArray("\n").repeated(5) + "b\n" << "csv" << few_rows << 95
        << "Nur die ersten 100 Zeilen gelesen";
    // 200000 blanks pack into very little but exceed the 65536 bytes allowed once unpacked. Unlike
    // the row and column limits this one gives no partial table: the good first row is not
    // returned either.
    QTest::newRow("xlsx: a sheet that inflates too far")
        << xlsx_of({{"T", QString("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>") + QString(200000, ' ')}}) << "xlsx"
        << small << 0 << "Entpackt zu groß";
    // The tags are balanced, so it is the depth of 300 alone that makes the document count as
    // damaged.
    QTest::newRow("xlsx: nesting deeper than allowed")
        << xlsx_of({{"T", QString("<x>").repeated(300) + QString("</x>").repeated(300)}}) << "xlsx"
        << ExtractionLimits() << 0 << "Beschädigtes Dokument";
    QTest::newRow("ods: broken XML") << ods_of("<table:table table:name=\"T\"><table:table-row>") << "ods"
                                     << ExtractionLimits() << 0 << "Beschädigtes Dokument";
    QTest::newRow("ods: no table at all")
        << ods_of(QString()) << "ods" << ExtractionLimits() << 0 << "Beschädigtes Dokument";
    // The suffix decides how the bytes are read; there is no second try as CSV, although the text
    // would be valid there.
    QTest::newRow("xlsx: not a zip") << QByteArray("Artikel;Preis\n1;2\n") << "xlsx" << ExtractionLimits() << 0
                                     << "Beschädigtes Dokument";
    // An encrypted workbook is not a zip but sits in a compound file, which starts with these
    // eight bytes. It gets its own message instead of the one for damaged documents.
    QTest::newRow("xlsx: encrypted") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8).append(QByteArray(500, '\0'))
                                     << "xlsx" << ExtractionLimits() << 0 << "Verschlüsseltes Dokument";
    QTest::newRow("xlsx: no sheets") << zip_of({{"xl/workbook.xml", "<workbook/>"}}) << "xlsx" << ExtractionLimits()
                                     << 0 << "Beschädigtes Dokument";
    // An empty input is reported as such, not as damaged; from_file_data expects the same for an
    // empty .ods.
    QTest::newRow("empty csv") << QByteArray() << "csv" << ExtractionLimits() << 0 << "Leere Datei";
    QTest::newRow("a format not read") << QByteArray("%PDF-1.4") << "pdf" << ExtractionLimits() << 0
                                       << "Format wird nicht gelesen";
    // The bytes start like those of the encrypted case, but the suffix "xls" is refused first.
    QTest::newRow("old excel is no table here")
        << QByteArray("\xD0\xCF\x11\xE0", 4) << "xls" << ExtractionLimits() << 0 << "Format wird nicht gelesen";
}

void TestTableRows::hostile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, suffix);
    QFETCH(ExtractionLimits, limits);
    QFETCH(int, rows);
    QFETCH(QString, skipped);
    const TableRows result = read_table_rows(bytes, suffix, limits);
    QCOMPARE(result.skipped, skipped);
    QCOMPARE(result.rows.size(), rows);
    // The row count says nothing about width, so each row is held against the column limit too.
    for (const QStringList& row : result.rows)
        QVERIFY(row.size() <= limits.max_table_columns);
}

void TestTableRows::from_file_data()
{
    // The path is all that read_table_rows gets in this test, so the name's suffix has to tell the
    // format.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("skipped");

    QTest::newRow("csv by its suffix, any case")
        << "PREISE.CSV" << cp1252(QStringLiteral("Maß;€\n1;2\n")) << QStringLiteral("Maß|€\n1|2") << QString();
    QTest::newRow("txt as csv") << "preise.txt" << QByteArray("a\tb\n") << "a|b" << QString();
    // The value goes in as 1.5 and comes out as "1,5", as in the tests that read from memory.
    QTest::newRow("xlsx") << "preise.xlsx" << xlsx_of({{"P", xlsx_rows({{"a", "1.5"}})}}) << "a|1,5" << QString();
    QTest::newRow("ods") << "preise.ods" << ods_of(ods_table("P", {{"a", "1.5"}})) << "a|1,5" << QString();
    QTest::newRow("empty file") << "leer.ods" << QByteArray() << QString() << "Leere Datei";
}

void TestTableRows::from_file()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QFETCH(QString, skipped);
    TempWorkdir work;
    const TableRows result = read_table_rows(write_file(work.file(name), bytes));
    QCOMPARE(result.skipped, skipped);
    QCOMPARE(shown(result.rows), shown(rows_of(rows)));
    // The name has a suffix that is read, yet a folder must be refused with a reason of its own.
    // This runs again for each data row.
    QDir().mkpath(work.file("ordner.csv"));
    QCOMPARE(read_table_rows(work.file("ordner.csv")).skipped, QStringLiteral("Keine reguläre Datei"));
}

void TestTableRows::amounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    // Where readable is false the 0.0 only fills the column and is not compared.
    QTest::addColumn<double>("value");

    // If both signs occur, the last one is the decimal sign: "1.234,56" and "1,234.56" are the
    // same amount.
    QTest::newRow("german thousands") << "1.234,56" << true << 1234.56;
    QTest::newRow("english decimal") << "1234.56" << true << 1234.56;
    QTest::newRow("english thousands") << "1,234.56" << true << 1234.56;
    QTest::newRow("german decimal") << "12,5" << true << 12.5;
    QTest::newRow("a spreadsheet's number") << "1234,5" << true << 1234.5;
    QTest::newRow("currency before") << "EUR 3,20" << true << 3.2;
    QTest::newRow("euro sign after") << "3,20 €" << true << 3.2;
    QTest::newRow("euro sign no blank") << "€3.20" << true << 3.2;
    QTest::newRow("negative") << "-4,00" << true << -4.0;
    QTest::newRow("minus sign") << QStringLiteral("−4,00 EUR") << true << -4.0;
    QTest::newRow("trailing minus") << "4,00-" << true << -4.0;
    // A dash after the comma stands for no cents and is not a minus, while the dash after the
    // digits in "4,00-" is one.
    QTest::newRow("whole euros dash") << "12,-" << true << 12.0;
    QTest::newRow("whole euros en dash") << QStringLiteral("1.200,–") << true << 1200.0;
    QTest::newRow("blank thousands") << QStringLiteral("1\u00A0234,56") << true << 1234.56;
    // A point that occurs twice can only separate thousands.
    QTest::newRow("several thousands") << "1.234.567" << true << 1234567.0;
    // No thousands group starts with a lone 0, so the point must be decimal here, unlike in
    // "1.234".
    QTest::newRow("three decimals with leading zero") << "0.125" << true << 0.125;
    // A single comma is read as decimal even before three digits. The single point in "1.234"
    // further down is left undecided.
    QTest::newRow("three german decimals") << "1,234" << true << 1.234;
    QTest::newRow("integer") << " 42 " << true << 42.0;
    // Could be 1234 or 1.234, and a wrong guess would be off by a factor of 1000, so no amount is
    // returned.
    QTest::newRow("thousand or one: not clear") << "1.234" << false << 0.0;
    QTest::newRow("about") << "ca. 5" << false << 0.0;
    QTest::newRow("on request") << "auf Anfrage" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("range") << "5-10" << false << 0.0;
    // The group between point and comma has two digits instead of three.
    QTest::newRow("bad grouping") << "1.23,45" << false << 0.0;
    QTest::newRow("two decimal commas") << "1,2,3" << false << 0.0;
    QTest::newRow("two numbers") << "3,20 4,10" << false << 0.0;
    QTest::newRow("percent") << "5%" << false << 0.0;
    // A general number parser would accept this as 100000.
    QTest::newRow("exponent") << "1e5" << false << 0.0;
    QTest::newRow("other currency") << "USD 3.20" << false << 0.0;
    QTest::newRow("separator only") << "," << false << 0.0;
    QTest::newRow("ends in separator") << "12." << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
}

void TestTableRows::amounts()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(double, value);
    const std::optional<double> amount = parse_amount(text);
    QCOMPARE(amount.has_value(), readable);
    // An unreadable text gives an empty optional, which must not be dereferenced. For doubles
    // QCOMPARE allows a tiny relative difference, so rounding in the last digits does not fail a
    // row.
    if (readable)
        QCOMPARE(*amount, value);
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestTableRows)
#include "test_table_rows.moc"

// Reading documents for the preview: CSV rows, cut UTF-8, sizes and formats.
#include "TestSupport.h"

#include "content/DocumentPreview.h"

#include <QtTest>

using DocumentPreview::Kind;

// Lets the row type be used as a test column and read back with QFETCH.
Q_DECLARE_METATYPE(QVector<QStringList>)

class TestDocumentPreview : public QObject {
    Q_OBJECT

private slots:
    void csv_rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<QStringList>>("rows");
        using Rows = QVector<QStringList>;
        QTest::newRow("semicolons, CRLF") << "a;b\r\n1;2\r\n" << Rows{{"a", "b"}, {"1", "2"}};
        QTest::newRow("commas, no newline at the end") << "a,b\n1,2" << Rows{{"a", "b"}, {"1", "2"}};
        // Two tabs against one semicolon: the more frequent character becomes the separator, so
        // "c;d" stays one field.
        QTest::newRow("tabs, more than semicolons") << "a\tb\tc;d\n" << Rows{{"a", "b", "c;d"}};
        // One comma and one semicolon: the semicolon wins, and the comma stays in the text.
        QTest::newRow("a tie goes to semicolons") << "a,b;c\n" << Rows{{"a,b", "c"}};
        // Inside quotes the separator and the newline are plain text, and a doubled quote stands
        // for one. Of the three quotes at the end, the first two give the quote after the 2 and
        // the third closes the field.
        QTest::newRow("quoted separator, quote and newline")
            << "x;y\n\"2,50; netto\";\"Zeile 1\nZeile \"\"2\"\"\"\n" << Rows{{"x", "y"}, {"2,50; netto", "Zeile 1\nZeile \"2\""}};
        // A quote opens a quoted field only at the field's start; further in, it is kept as a
        // character.
        QTest::newRow("quote inside a field stays text") << "Äpfel \"Boskop\";1\n" << Rows{{"Äpfel \"Boskop\"", "1"}};
        // Two separators make three empty fields. A blank line is not dropped but gives a row with
        // one empty field.
        QTest::newRow("empty fields and empty line") << ";;\n\nz\n" << Rows{{"", "", ""}, {""}, {"z"}};
        // Without a closing quote the field runs to the end of the text, semicolon included, and
        // the opening quote is removed.
        QTest::newRow("quote never closed") << "\"offen;bis zum Ende" << Rows{{"offen;bis zum Ende"}};
        // Empty text gives no row at all, unlike the blank line above.
        QTest::newRow("nothing") << "" << Rows{};
    }

    void csv_rows()
    {
        QFETCH(QString, text);
        QFETCH(QVector<QStringList>, rows);
        // Starts as true so that the test fails unless parse_csv resets the flag itself.
        bool cut = true;
        QCOMPARE(DocumentPreview::parse_csv(text, 100, &cut), rows);
        QVERIFY(!cut);
    }

    void csv_rows_stop_at_the_limit()
    {
        bool cut = false;
        // Four rows with a limit of two: the first two are returned and cut reports the rest.
        const QVector<QStringList> rows = DocumentPreview::parse_csv(QStringLiteral("1\n2\n3\n4"), 2, &cut);
        QCOMPARE(rows, (QVector<QStringList>{{"1"}, {"2"}}));
        QVERIFY(cut);
        // Exactly as many rows as allowed is not cut.
        DocumentPreview::parse_csv(QStringLiteral("1\n2\n"), 2, &cut);
        // The flag was true from the call before, so this also shows that it is cleared. The
        // newline after the second row does not count as a third.
        QVERIFY(!cut);
    }

    void partial_utf8_is_cut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("ASCII") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("whole ü") << QByteArray("a\xC3\xBC") << QByteArray("a\xC3\xBC");
        // C3 announces two bytes but only one is there, so the started character is dropped and
        // "a" remains.
        QTest::newRow("half ü") << QByteArray("a\xC3") << QByteArray("a");
        QTest::newRow("two of three bytes of €") << QByteArray("a\xE2\x82") << QByteArray("a");
        QTest::newRow("whole €") << QByteArray("a\xE2\x82\xAC") << QByteArray("a\xE2\x82\xAC");
        QTest::newRow("three of four bytes of an emoji") << QByteArray("a\xF0\x9F\x98") << QByteArray("a");
        // FC cannot start a UTF-8 character, so it is no cut sequence and has to stay. Otherwise
        // text in the older encoding would lose its last letter.
        QTest::newRow("Windows-1252 ü at the end") << QByteArray("M\xFC") << QByteArray("M\xFC");
        // With no lead byte before them, continuation bytes are not taken for a cut character and
        // stay.
        QTest::newRow("only continuation bytes") << QByteArray("\x80\x80") << QByteArray("\x80\x80");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void partial_utf8_is_cut()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, kept);
        QCOMPARE(DocumentPreview::without_partial_utf8(bytes), kept);
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 Bytes";
        QTest::newRow("1023") << qint64(1023) << "1023 Bytes";
        // 1536 / 1024 = 1.5, shown with one decimal and a decimal comma. Below 1024 the plain byte
        // count is shown.
        QTest::newRow("1536") << qint64(1536) << "1,5 KB";
        QTest::newRow("5 MiB") << qint64(5) * 1024 * 1024 << "5,0 MB";
        // The qint64 comes first so that the product is computed in 64 bits: 3 GiB is 3221225472,
        // more than a 32-bit int holds.
        QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024 << "3,0 GB";
    }

    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DocumentPreview::format_size(bytes), text);
    }

    void formats_by_name_and_content_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // The kind travels as an int, so the enum needs no meta type of its own.
        QTest::addColumn<int>("kind");
        QTest::newRow("text") << "a.txt" << QByteArray("Hallo") << int(Kind::Text);
        QTest::newRow("CSV") << "a.csv" << QByteArray("a;b") << int(Kind::Table);
        QTest::newRow("CSV in capitals") << "A.CSV" << QByteArray("a;b") << int(Kind::Table);
        // The length is given because the data starts with a zero byte, which would otherwise end
        // the string at once.
        QTest::newRow("binary") << "a.bin" << QByteArray("\x00\x01\x02", 3) << int(Kind::Other);
        // The name alone does not decide: without PDF content behind it, the result is a note
        // instead of a preview.
        QTest::newRow("no PDF behind the name") << "a.pdf" << QByteArray("Hallo") << int(Kind::Note);
    }

    void formats_by_name_and_content()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        TempWorkdir dir;
        DocumentPreview::Request request;
        request.path = write_file(dir.file(name), content);
        QCOMPARE(int(DocumentPreview::load(request).kind), kind);
    }

    void missing_file_and_folder_give_notes()
    {
        TempWorkdir dir;
        DocumentPreview::Request request;
        request.path = dir.file(QStringLiteral("fehlt.pdf"));
        QCOMPARE(DocumentPreview::load(request).note,
                 QStringLiteral("Vorschau nicht möglich: Die Datei ist nicht mehr vorhanden."));
        // The same request now points to an existing folder, which gets a different note from a
        // missing file.
        request.path = dir.path();
        QCOMPARE(DocumentPreview::load(request).note, QStringLiteral("Vorschau nicht möglich: Das ist keine Datei."));
    }
};

// Runs without a GUI application, so load() has to manage without one for the formats tested here.
QTEST_GUILESS_MAIN(TestDocumentPreview)
#include "test_document_preview.moc"

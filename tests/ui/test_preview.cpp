// The preview of the selected document: start state, menu, PDF pages, images,
// text and CSV, other files, damaged files and what empties the pane.
#include "PgTestSupport.h"
#include "WindowParts.h"
#include "WindowSupport.h"

#include "ui/PreviewPane.h"
#include "workspace/SettingsFile.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTextCodec>
#include <QToolButton>
#include <QtTest>

#include <zlib.h>

namespace {

// Document type handed to the service by upload_bytes(). The info page test reads it back as "Typ:
// Allgemein".
const QString kAllgemein = QStringLiteral("allgemein");

// A PDF with `pages` pages, each with its number written large.
QByteArray pdf_bytes(int pages)
{
    // The folder goes away when the function returns, so the bytes are read into memory first and
    // no file is left behind.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    {
        // The inner block is needed: at its end the painter and then the writer are destroyed, and
        // only then is the PDF complete on disk. Reading inside the block would miss the end of
        // the file, which encrypted_pdf() relies on.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(48);
        painter.setFont(font);
        for (int page = 1; page <= pages; ++page) {
            // The writer begins with a page already open. Three pages therefore take two newPage()
            // calls; a call before the first text would put an empty sheet in front.
            if (page > 1)
                writer.newPage();
            // The text is centred in the upper half and the lower half stays blank. The white
            // sheet test depends on this: it samples paper at nine tenths of the height and looks
            // for dark text above the middle.
            painter.drawText(QRect(0, 0, writer.width(), writer.height() / 2), Qt::AlignCenter,
                             QStringLiteral("Seite %1").arg(page));
        }
    }
    return read_file(path);
}

// One colour throughout and a lossless format, so a test may compare whichever pixel it likes with
// dark cyan after decoding.
QByteArray png_bytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one PNG chunk: length, type, data, checksum. QDataStream writes big-endian by default,
// which is the byte order PNG requires, so the numbers need no swapping.
QByteArray png_chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    QDataStream out(&chunk, QIODevice::WriteOnly);
    // The length counts the data alone, without type and checksum. The header chunk built in
    // png_claiming() has two 4-byte sizes and five single bytes, so 13 is written here.
    out << quint32(data.size());
    // Appended past the stream, whose own position stays at byte 4. Writing through `out` after
    // this line would overwrite the type, which is why the checksum gets an array and a stream of
    // its own.
    chunk += type + data;
    // PNG computes the checksum over type and data but not over the length, so the finished chunk
    // cannot be used as input.
    const QByteArray checked = type + data;
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(checked.constData()), uInt(checked.size())));
    QByteArray tail;
    QDataStream crc_out(&tail, QIODevice::WriteOnly);
    crc_out << crc;
    return chunk + tail;
}

// A PNG whose header claims `width` × `height` pixels, with almost no data behind it.
QByteArray png_claiming(quint32 width, quint32 height)
{
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    // The fields of a PNG header in their fixed order: size, 8 bits per channel, colour type 2 for
    // RGB, then compression, filter and interlace at 0. The casts matter, since a plain int would
    // be streamed as four bytes.
    out << width << height << quint8(8) << quint8(2) << quint8(0) << quint8(0) << quint8(0);
    // Signature, lengths and checksums are correct, so a reader gets as far as the claimed size.
    // The sixteen zero bytes are no valid zlib stream and hold no picture; the size named in the
    // pane's note can come only from the header.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", QByteArray(16, '\0'))
           + png_chunk("IEND", QByteArray());
}

// A PDF that asks for a password: an encryption dictionary added to a plain one.
QByteArray encrypted_pdf()
{
    QByteArray bytes = pdf_bytes(1);
    // Searches from the end for the trailer and then for the first "<<" behind it, which opens the
    // trailer dictionary. Dictionaries of earlier objects are passed over that way.
    const int trailer = bytes.lastIndexOf("trailer");
    const int dict = bytes.indexOf("<<", trailer);
    // /O and /U are 64 hex digits, so 32 bytes each, the length the standard handler uses for
    // revision 3. They are filled with one letter instead of being derived from a password, so the
    // empty password does not open the file.
    const QByteArray object = "99 0 obj\n<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <"
                              + QByteArray(64, 'a') + "> /U <" + QByteArray(64, 'b') + "> >>\nendobj\n";
    // The later position is changed first: `dict` lies behind `trailer`, so this insertion leaves
    // `trailer` valid. The other way round, `dict` would be off by the length of the object.
    // Adding 2 puts the entries just inside the "<<".
    bytes.insert(dict + 2, " /Encrypt 99 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]");
    bytes.insert(trailer, object);
    return bytes;
}

// Stores the content through the service, without the upload dialog, and redraws the supplier's
// details so that the new row can be selected. The returned record holds the stored name and path,
// which differ from `name`. Tests that leave out the supplier work on supplier 1.
FileRecord upload_bytes(MainWindow& w, const QString& name, const QByteArray& content, qint64 supplier_id = 1)
{
    const QString source = write_file(QStringLiteral("sources/") + name, content);
    // The fixed date comes back as "Gültig ab: 01.03.2025" on the info page. The name is passed
    // again as the last argument, so two files with different names differ there as well.
    const FileRecord record = w.service->upload_file(supplier_id, kAllgemein, source, QStringLiteral("2025-03-01"),
                                                     QStringLiteral("admin"), name);
    w.render_details(supplier_id);
    return record;
}

// Selects the document's row in "Aktuelle Dateien", as a click would.
void select_current_row(MainWindow& w, const QString& name)
{
    // Compares the end of the text because stored names carry a prefix. Names used within one test
    // must therefore not end in one another: "a.txt" would also match "data.txt".
    for (int row = 0; row < w.current_table->rowCount(); ++row)
        if (w.current_table->item(row, 2)->text().endsWith(name)) {
            w.current_table->selectRow(row);
            return;
        }
    // QFAIL marks the test as failed but returns from this helper alone; the calling test runs on
    // with the selection it had before.
    QFAIL(qPrintable(QStringLiteral("no row for ") + name));
}

// The same search in the history, where the file name is in column 1 and just the top level is
// looked at. Making the entry current is what selects it.
void select_history_entry(MainWindow& w, const QString& name)
{
    for (int i = 0; i < w.history_tree->topLevelItemCount(); ++i)
        if (w.history_tree->topLevelItem(i)->text(1).endsWith(name)) {
            w.history_tree->setCurrentItem(w.history_tree->topLevelItem(i));
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no history entry for ") + name));
}

// The condition to wait for after a selection, a page change or a zoom, since the pane finishes
// these later through the event loop. The pane must have been opened once before, because it does
// not exist until then.
bool settled(const MainWindow& w)
{
    return !preview_of(w)->busy();
}

// The page in front of the pane's stack tells which kind of preview was chosen. This also works in
// tests that do not show the window, where isVisible() would be false for its widgets.
QWidget* current_page(const MainWindow& w)
{
    return preview_of(w)->preview_stack->currentWidget();
}

} // namespace

// The tests share no window or files. Each makes its working folder first and the window second,
// so the folder outlives the window. The usual path is upload, select, wait until settled() holds,
// then compare the page in front and its contents; checks before the wait would see the loading
// state.
class TestPreview : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so recording is
    // switched on before a window exists and messages do not stop the run.
    void init() { Prompt::start_recording(); }

    void starts_hidden_and_the_menu_entry_comes_last()
    {
        TempWorkdir dir;
        MainWindow w;
        // Not even made: a start that shows no document pays nothing for it.
        QVERIFY(!w.findChild<QWidget*>(QStringLiteral("preview")));
        // The window's own splitter still holds its two sides.
        QCOMPARE(w.main_splitter->count(), 2);
        QCOMPARE(w.main_splitter->sizes().size(), 2);
        // Just the details so far. The pane is added as index 1 when it first opens, which the
        // checks further down rely on.
        QCOMPARE(preview_splitter_of(w)->count(), 1);

        const QList<QAction*> entries = w.menu_button->menu()->actions();
        // Right after the supplier list export, before the later additions.
        QCOMPARE(entries.indexOf(preview_action_of(w)), entries.indexOf(w.export_csv_action) + 1);
        QCOMPARE(preview_action_of(w)->objectName(), QStringLiteral("preview_action"));
        QCOMPARE(preview_action_of(w)->text(), QStringLiteral("Vorschau"));
        QVERIFY(preview_action_of(w)->isCheckable());
        QVERIFY(!preview_action_of(w)->isChecked());

        // Opened, it is the splitter's second side; closed, it stays there hidden.
        w.show();
        // Needed before the visibility and width checks: isVisible() is false for children of a
        // window that is not shown, and widths are settled only by the layout.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        preview_action_of(w)->trigger();
        // Found by the same object name that gave nothing above, so the trigger is what created
        // the pane.
        auto* pane = w.findChild<QWidget*>(QStringLiteral("preview"));
        QVERIFY(qobject_cast<PreviewPane*>(pane));
        QVERIFY(pane->isVisible());
        QCOMPARE(preview_splitter_of(w)->count(), 2);
        QCOMPARE(preview_splitter_of(w)->widget(1), pane);
        QVERIFY(pane->width() >= PreviewPane::kMinimumWidth);
        QCOMPARE(qobject_cast<PreviewPane*>(pane)->preview_note->text(), QStringLiteral("Kein Dokument ausgewählt."));
        // The second trigger hides the pane without deleting it. The last check compares pointers,
        // so closing and opening again must keep the same object and not build a new one.
        preview_action_of(w)->trigger();
        QVERIFY(pane->isHidden());
        QCOMPARE(w.findChild<QWidget*>(QStringLiteral("preview")), pane);
    }

    // Without an earlier choice by the user, the first selected document opens the pane by itself
    // and ticks the menu entry. The next test covers the opposite case, where the user has closed
    // it.
    void first_selection_opens_the_pane()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        upload_bytes(w, QStringLiteral("notiz.txt"), "Liefertermin Mittwoch");
        // Uploading and redrawing the details must not open the pane; the selection below does.
        QVERIFY(preview_hidden(w));

        select_current_row(w, QStringLiteral("notiz.txt"));
        QVERIFY(!preview_hidden(w));
        QVERIFY(preview_action_of(w)->isChecked());
        QTRY_VERIFY(settled(w));
        // QCOMPARE needs the same type on both sides, so the text widget is cast to the QWidget
        // pointer that the stack returns.
        QCOMPARE(current_page(w), static_cast<QWidget*>(preview_of(w)->preview_text));
        QCOMPARE(preview_of(w)->preview_text->toPlainText(), QStringLiteral("Liefertermin Mittwoch"));
        QVERIFY(preview_of(w)->preview_title->text().endsWith(QStringLiteral("notiz.txt")));
    }

    void menu_entry_opens_and_closes_it()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        upload_bytes(w, QStringLiteral("a.txt"), "erste");
        upload_bytes(w, QStringLiteral("b.txt"), "zweite");

        // Opened and closed by hand before anything is selected. This is what makes the later
        // selection leave the pane closed, unlike in the test above.
        preview_action_of(w)->trigger();
        QVERIFY(!preview_hidden(w));
        QCOMPARE(preview_of(w)->preview_note->text(), QStringLiteral("Kein Dokument ausgewählt."));
        preview_action_of(w)->trigger();
        QVERIFY(preview_hidden(w));

        // Closed by the user: a selection leaves it closed, the menu brings it back with that document.
        select_history_entry(w, QStringLiteral("b.txt"));
        QVERIFY(preview_hidden(w));
        // The document was selected while the pane was hidden, so opening must pick up the present
        // selection. The text arrives later, hence the waiting comparison.
        preview_action_of(w)->trigger();
        QVERIFY(!preview_hidden(w));
        QTRY_COMPARE(preview_of(w)->preview_text->toPlainText(), QStringLiteral("zweite"));
    }

    void pdf_shows_page_one_and_navigates()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        upload_bytes(w, QStringLiteral("katalog.pdf"), pdf_bytes(3));

        // Opened first, so that the spy sees the first page too.
        preview_action_of(w)->trigger();
        QSignalSpy shown(preview_of(w), &PreviewPane::shown);
        select_history_entry(w, QStringLiteral("katalog.pdf"));
        QTRY_VERIFY(settled(w));
        QCOMPARE(current_page(w), preview_of(w)->preview_picture_page);
        QCOMPARE(preview_of(w)->preview_page_label->text(), QStringLiteral("Seite 1 von 3"));
        QVERIFY(!preview_of(w)->preview_image->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!preview_of(w)->preview_prev_btn->isEnabled());
        QVERIFY(preview_of(w)->preview_next_btn->isEnabled());
        // Kept to compare with page 3 later: the label alone would not show that the picture
        // changed too.
        const QImage first = preview_of(w)->preview_image->pixmap(Qt::ReturnByValue).toImage();

        // Two clicks with no wait between them. The page number must move on at once, although
        // page 2 may still be in the works; otherwise the pane would settle on "Seite 2 von 3".
        preview_of(w)->preview_next_btn->click();
        preview_of(w)->preview_next_btn->click();
        QTRY_VERIFY(settled(w));
        QCOMPARE(preview_of(w)->preview_page_label->text(), QStringLiteral("Seite 3 von 3"));
        QVERIFY(!preview_of(w)->preview_next_btn->isEnabled());
        QVERIFY(preview_of(w)->preview_prev_btn->isEnabled());
        QVERIFY(preview_of(w)->preview_image->pixmap(Qt::ReturnByValue).toImage() != first);

        preview_of(w)->preview_prev_btn->click();
        QTRY_VERIFY(settled(w));
        QCOMPARE(preview_of(w)->preview_page_label->text(), QStringLiteral("Seite 2 von 3"));
        // Pages 1, 3 and 2 were waited for, which makes three. Page 2 may also be reported between
        // the two quick clicks, so this is a lower bound and not an exact count.
        QVERIFY(shown.count() >= 3);
    }

    // QtPdf leaves the paper transparent; the pane shows a white sheet with a
    // darker edge in either theme, on the window's own ground.
    void pdf_page_is_a_white_sheet_in_both_themes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void pdf_page_is_a_white_sheet_in_both_themes()
    {
        QFETCH(QString, theme);
        TempWorkdir dir;
        MainWindow w;
        w.apply_theme(theme, false);
        login_admin(w);
        upload_bytes(w, QStringLiteral("katalog.pdf"), pdf_bytes(1));
        select_current_row(w, QStringLiteral("katalog.pdf"));
        QTRY_VERIFY(settled(w));
        const QImage sheet = preview_of(w)->preview_image->pixmap(Qt::ReturnByValue).toImage();
        // Rules out an empty or tiny picture, for which the fixed positions below, such as x = 7
        // or x = 10, would mean nothing.
        QVERIFY(sheet.width() > 100 && sheet.height() > 100);
        // Paper below the text, the edge left of it, nothing in the corner.
        QCOMPARE(QColor(sheet.pixel(sheet.width() / 2, sheet.height() * 9 / 10)), QColor(Qt::white));
        // Seven pixels from the left is still the drawn edge, well below the 255 of white paper.
        // The corner being transparent shows that the picture is larger than the sheet and lets
        // the window's ground through.
        QVERIFY(QColor(sheet.pixel(7, sheet.height() / 2)).lightness() < 160);
        QCOMPARE(qAlpha(sheet.pixel(0, 0)), 0);
        // The text is still black on it.
        bool dark_text = false;
        // Starts and ends ten pixels in, so the dark edge is not taken for text, and stops at the
        // first hit. The alpha check is needed because QColor drops transparency when made from a
        // pixel: a fully transparent one reads as black and would pass as text.
        for (int y = 0; y < sheet.height() / 2 && !dark_text; ++y)
            for (int x = 10; x < sheet.width() - 10 && !dark_text; ++x)
                dark_text = QColor(sheet.pixel(x, y)).lightness() < 60 && qAlpha(sheet.pixel(x, y)) == 255;
        QVERIFY(dark_text);
        // Both rows end on the light theme, so a style that outlives the window would not carry
        // the dark one into later tests.
        w.apply_theme(QStringLiteral("light"), false);
    }

    // The detail panel keeps its widest row: at the window's first size the
    // preview goes below it, in a wide window beside it, and gives way first.
    void opening_keeps_the_detail_panel_usable_data()
    {
        // The change from below to beside lies between 1400 and 1640: 1400 must still give a
        // vertical splitter, while the test narrows 1700 by 60 and expects it to stay horizontal.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("orientation");
        QTest::newRow("first size, 1100") << 1100 << int(Qt::Vertical);
        QTest::newRow("1400") << 1400 << int(Qt::Vertical);
        QTest::newRow("wide, 1700") << 1700 << int(Qt::Horizontal);
    }
    void opening_keeps_the_detail_panel_usable()
    {
        QFETCH(int, width);
        QFETCH(int, orientation);
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        upload_bytes(w, QStringLiteral("katalog.pdf"), pdf_bytes(1));
        // Sized before it is shown, so the pane opens into a window that already has the width
        // under test.
        w.resize(width, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        select_current_row(w, QStringLiteral("katalog.pdf"));
        QTRY_VERIFY(settled(w));
        // Opening the pane leaves layout requests in the queue. They must run before sizes are
        // read, here and after each later resize.
        QApplication::processEvents();
        // The pane has to find its room inside the window. If its minimum size pushed the window
        // wider, the comparisons below would hold for the wrong width.
        QCOMPARE(w.width(), width);
        QCOMPARE(int(preview_splitter_of(w)->orientation()), orientation);
        // A viewport narrower than the panel's minimum would cut off its widest row and bring up
        // the horizontal scroll bar. The message prints both widths on failure.
        QVERIFY2(w.detail_scroll->viewport()->width() >= w.detail_panel->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(w.detail_scroll->viewport()->width())
                                .arg(w.detail_panel->minimumSizeHint().width())));
        QVERIFY(!w.detail_scroll->horizontalScrollBar()->isVisible());
        QVERIFY(preview_of(w)->width() >= PreviewPane::kMinimumWidth);
        // The same constant serves as the least height, which is the side that gets tight when the
        // preview lies below the details.
        QVERIFY(preview_of(w)->height() >= PreviewPane::kMinimumWidth);

        // A narrower window takes from the preview beside the details, and
        // below a useful width puts it under them.
        if (orientation == Qt::Horizontal) {
            w.resize(width - 60, 720);
            QApplication::processEvents();
            QCOMPARE(preview_splitter_of(w)->orientation(), Qt::Horizontal);
            QVERIFY(w.detail_scroll->viewport()->width() >= w.detail_panel->minimumSizeHint().width());
        }
        // For the row with 1700 this is the move from beside to below. For the other two the
        // splitter is vertical already and has to stay so.
        w.resize(1100, 720);
        QApplication::processEvents();
        QCOMPARE(preview_splitter_of(w)->orientation(), Qt::Vertical);
        QVERIFY(w.detail_scroll->viewport()->width() >= w.detail_panel->minimumSizeHint().width());
    }

    void preview_size_is_kept_with_the_window()
    {
        TempWorkdir dir;
        // Declared outside the block so that it survives the first window. That window is closed
        // and destroyed before the second one starts and reads the settings.
        int chosen = 0;
        {
            MainWindow w;
            w.resize(1700, 900);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            preview_action_of(w)->trigger();
            QApplication::processEvents();
            QCOMPARE(preview_splitter_of(w)->orientation(), Qt::Horizontal);
            const QList<int> sizes = preview_splitter_of(w)->sizes();
            // Moves 100 pixels from the preview to the details, as dragging the handle would.
            preview_splitter_of(w)->setSizes({sizes.at(0) + 100, sizes.at(1) - 100});
            // setSizes() does not emit this signal, only a moved handle does, so it is sent by
            // hand with the new position and handle index 1. Without it the window would not learn
            // of a choice by the user.
            emit preview_splitter_of(w)->splitterMoved(sizes.at(0) + 100, 1);
            // Reads the width the splitter really gave, which can differ from the one asked for
            // because of minimum sizes.
            chosen = preview_of(w)->width();
            w.close();
        }
        QCOMPARE(SettingsFile::load(QStringLiteral("data/settings.json"))["preview_width"].get<int>(), chosen);
        MainWindow again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // The window's own width must come back first. In a narrow window the preview would go
        // below the details and its kept width could not be compared.
        QCOMPARE(again.width(), 1700);
        preview_action_of(again)->trigger();
        QApplication::processEvents();
        // To a few pixels: the window's own splitter settles after the pane appears.
        QVERIFY2(qAbs(preview_of(again)->width() - chosen) <= 8,
                 qPrintable(QStringLiteral("%1 instead of %2").arg(preview_of(again)->width()).arg(chosen)));
    }

    void zoom_leaves_fit_to_width_and_comes_back()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        upload_bytes(w, QStringLiteral("katalog.pdf"), pdf_bytes(1));
        select_current_row(w, QStringLiteral("katalog.pdf"));
        QTRY_VERIFY(settled(w));
        QVERIFY(preview_of(w)->preview_fit_btn->isChecked());
        // The width at fit is the yardstick for the three steps that follow: wider, narrower, and
        // exactly this again.
        const int fitted = preview_of(w)->preview_image->width();

        preview_of(w)->preview_zoom_in_btn->click();
        QTRY_VERIFY(settled(w));
        QVERIFY(!preview_of(w)->preview_fit_btn->isChecked());
        QVERIFY(preview_of(w)->preview_image->width() > fitted);

        // Two steps out after one step in, so the result lies a step below the start and not
        // merely back near it.
        preview_of(w)->preview_zoom_out_btn->click();
        preview_of(w)->preview_zoom_out_btn->click();
        QTRY_VERIFY(settled(w));
        QVERIFY(preview_of(w)->preview_image->width() < fitted);

        preview_of(w)->preview_fit_btn->click();
        QTRY_VERIFY(settled(w));
        QCOMPARE(preview_of(w)->preview_image->width(), fitted);
    }

    void broken_files_give_a_note_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("note");
        // One note for damaged and locked files alike. The name decides how a file is treated:
        // plain text called "kaputt.pdf" gets the PDF note instead of being shown as text.
        const QString pdf_note = QStringLiteral("Vorschau nicht möglich: Die PDF-Datei ist beschädigt oder verschlüsselt.");
        QTest::newRow("not a PDF") << "kaputt.pdf" << QByteArray("Das ist kein PDF.\n") << pdf_note;
        // The first 300 bytes keep the PDF header but lose the trailer at the end of the file,
        // without which the pages cannot be found in the regular way.
        QTest::newRow("PDF cut off") << "halb.pdf" << pdf_bytes(2).left(300) << pdf_note;
        QTest::newRow("PDF with password") << "geheim.pdf" << encrypted_pdf() << pdf_note;
        QTest::newRow("empty PDF") << "leer.pdf" << QByteArray() << pdf_note;
        // 100000 × 100000 are ten thousand million pixels, some 30 GB at three bytes each. The
        // pane has to refuse on the header, before memory is requested for the picture.
        QTest::newRow("PNG claiming 100000 x 100000") << "riesig.png" << png_claiming(100000, 100000)
                                                      << QStringLiteral("Vorschau nicht möglich: Das Bild ist zu groß "
                                                                        "(100000 × 100000 Pixel).");
        // The same rule for a format whose header is plain text: 600 million pixels claimed by a
        // file of a few bytes.
        QTest::newRow("PPM claiming 30000 x 20000") << "riesig.ppm" << QByteArray("P6\n30000 20000\n255\n")
                                                    << QStringLiteral("Vorschau nicht möglich: Das Bild ist zu groß "
                                                                      "(30000 × 20000 Pixel).");
        // The signature alone: no size can be read, so the note is the general one and not the one
        // about large pictures.
        QTest::newRow("PNG without its data") << "leer.png" << QByteArray("\x89PNG\r\n\x1a\n", 8)
                                              << QStringLiteral("Vorschau nicht möglich: Das Bild kann nicht "
                                                                "gelesen werden.");
    }

    void broken_files_give_a_note()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, note);
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        upload_bytes(w, name, content);
        select_current_row(w, name);
        // Waits up to ten seconds instead of the usual five. Broken files must also end the busy
        // state, or this wait fails.
        QTRY_VERIFY_WITH_TIMEOUT(settled(w), 10000);
        QCOMPARE(current_page(w), static_cast<QWidget*>(preview_of(w)->preview_note));
        QCOMPARE(preview_of(w)->preview_note->text(), note);
    }

    void png_shows_the_image()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        upload_bytes(w, QStringLiteral("foto.png"), png_bytes(40, 30));
        select_current_row(w, QStringLiteral("foto.png"));
        QTRY_VERIFY(settled(w));
        QCOMPARE(current_page(w), preview_of(w)->preview_picture_page);
        // Fit to width shrinks a large picture but must leave a small one at its own size, so 40 ×
        // 30 pixels stay 40 × 30.
        const QImage shown = preview_of(w)->preview_image->pixmap(Qt::ReturnByValue).toImage();
        // Not blown up to the pane's width.
        QCOMPARE(shown.size(), QSize(40, 30));
        QCOMPARE(QColor(shown.pixel(5, 5)), QColor(Qt::darkCyan));
        // A picture has no pages, so the page controls are hidden. isHidden() is asked because the
        // window itself is not shown here.
        QVERIFY(preview_of(w)->preview_next_btn->isHidden());
        QVERIFY(preview_of(w)->preview_page_label->isHidden());
    }

    void csv_shows_a_table_data()
    {
        QTest::addColumn<QByteArray>("content");
        // One quoted price with a comma inside, one name with quotes in the middle of an unquoted
        // field, and umlauts. In Windows-1252 "ü" is the single byte FC, which is not valid UTF-8,
        // so the encoding has to be recognised from the content.
        const QString text = QStringLiteral("Artikel;Preis\r\nMüsli;\"2,50\"\r\nÄpfel \"Boskop\";1,20\r\n");
        QTest::newRow("Windows-1252") << QTextCodec::codecForName("Windows-1252")->fromUnicode(text);
        QTest::newRow("UTF-8") << text.toUtf8();
        // The three leading bytes must be dropped; left in, they would become part of the first
        // header and the comparison with "Artikel" would fail.
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }

    void csv_shows_a_table()
    {
        QFETCH(QByteArray, content);
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        upload_bytes(w, QStringLiteral("preise.csv"), content);
        select_current_row(w, QStringLiteral("preise.csv"));
        QTRY_VERIFY(settled(w));
        QCOMPARE(current_page(w), static_cast<QWidget*>(preview_of(w)->preview_table));
        const QAbstractItemModel* model = preview_of(w)->preview_table->model();
        // Three lines give two rows, because the first becomes the header. The line break at the
        // end of the file must not add an empty third row.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->columnCount(), 2);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Artikel"));
        QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("Müsli"));
        QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("2,50"));
        // Quotes that do not open a field are ordinary characters and stay in the text.
        QCOMPARE(model->data(model->index(1, 0)).toString(), QStringLiteral("Äpfel \"Boskop\""));
        QVERIFY(preview_of(w)->preview_remark->isHidden());
    }

    void long_text_is_cut_at_one_mebibyte_and_stays_utf8()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        // "ü" is two bytes in UTF-8; the cut falls between them.
        QByteArray content(1024 * 1024 - 1, 'a');
        // Brings the file to 1048575 + 6 bytes. Byte 1048576, the last within the limit, is the
        // first half of the first "ü".
        content += QStringLiteral("üüü").toUtf8();
        upload_bytes(w, QStringLiteral("lang.txt"), content);
        select_current_row(w, QStringLiteral("lang.txt"));
        QTRY_VERIFY(settled(w));
        const QString shown = preview_of(w)->preview_text->toPlainText();
        // The torn half is dropped, which leaves the 1048575 letters before it.
        QCOMPARE(shown.size(), 1024 * 1024 - 1);
        // C3 is that first half. Had the cut made the text look like invalid UTF-8 and be read as
        // Windows-1252, it would appear here as "Ã".
        QVERIFY(!shown.contains(QChar(0xC3)));
        QVERIFY(!preview_of(w)->preview_remark->isHidden());
        QCOMPARE(preview_of(w)->preview_remark->text(), QStringLiteral("Angezeigt wird nur der Anfang der Datei (1 MiB)."));
    }

    void other_files_show_what_is_known_and_open()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        // 1536 bytes are one and a half times 1024, which the page must show as "1,5 KB" with a
        // decimal comma.
        QByteArray content(1536, '\0');
        content[0] = '\x07';
        const FileRecord record = upload_bytes(w, QStringLiteral("daten.bin"), content);
        select_current_row(w, QStringLiteral("daten.bin"));
        QTRY_VERIFY(settled(w));
        QCOMPARE(current_page(w), preview_of(w)->preview_info_page);
        const QStringList lines = preview_of(w)->preview_info->text().split(QLatin1Char('\n'));
        // Compared with the record's name and not with "daten.bin", since the stored name has a
        // prefix. The first and last lines are fixed; type and size may stand anywhere between.
        QCOMPARE(lines.first(), QStringLiteral("Name: ") + record.text_or_empty(QStringLiteral("filename")));
        QVERIFY(lines.contains(QStringLiteral("Typ: Allgemein")));
        QVERIFY(lines.contains(QStringLiteral("Größe: 1,5 KB")));
        QCOMPARE(lines.last(), QStringLiteral("Gültig ab: 01.03.2025"));
        QCOMPARE(preview_of(w)->preview_open_btn->text(), QStringLiteral("Öffnen"));

        // Emptied first so that the count of one below belongs to this click.
        Prompt::opened_urls().clear();
        preview_of(w)->preview_open_btn->click();
        QCOMPARE(Prompt::opened_urls().size(), 1);
        // The record's path is made absolute before the comparison, because the link has to work
        // independently of the working folder.
        QCOMPARE(Prompt::opened_urls().first(),
                 QUrl::fromLocalFile(QFileInfo(record.text_or_empty(QStringLiteral("path"))).absoluteFilePath()));

        // Gone from the disk: the window's own message.
        QFile::remove(record.text_or_empty(QStringLiteral("path")));
        preview_of(w)->preview_open_btn->click();
        QCOMPARE(shown_boxes().last(), QStringLiteral("warning|Nicht gefunden|Datei nicht mehr vorhanden."));
    }

    void a_newer_selection_wins()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        // Twenty pages and a click to page 2 give the pane work that may still be under way when
        // the picture is selected.
        upload_bytes(w, QStringLiteral("gross.pdf"), pdf_bytes(20));
        upload_bytes(w, QStringLiteral("foto.png"), png_bytes(20, 20));
        select_history_entry(w, QStringLiteral("gross.pdf"));
        preview_of(w)->preview_next_btn->click();
        select_history_entry(w, QStringLiteral("foto.png"));
        QTRY_VERIFY(settled(w));
        // The pane is already settled; the extra wait gives a late result of the PDF time to
        // arrive. If it were not discarded, it would replace the title, the picture or the page
        // label checked below.
        QTest::qWait(300);
        QVERIFY(preview_of(w)->preview_title->text().endsWith(QStringLiteral("foto.png")));
        QCOMPARE(preview_of(w)->preview_image->pixmap(Qt::ReturnByValue).size(), QSize(20, 20));
        QVERIFY(preview_of(w)->preview_page_label->isHidden());
    }

    void no_selection_another_supplier_or_deletion_empties_it_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("selection cleared") << "clear";
        QTest::newRow("another supplier") << "supplier";
        QTest::newRow("document deleted in its row") << "delete";
        QTest::newRow("document deleted in the history") << "history";
    }

    void no_selection_another_supplier_or_deletion_empties_it()
    {
        QFETCH(QString, what);
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        const qint64 other = w.service->create_supplier(QStringLiteral("Zweiter Lieferant"));
        // The new supplier was created behind the window's back, so its list is loaded again
        // before the test moves between the two.
        w.load_suppliers();
        w.select_supplier(1);
        upload_bytes(w, QStringLiteral("notiz.txt"), "Text");
        select_current_row(w, QStringLiteral("notiz.txt"));
        // The history case needs a selection in the history, since that is what
        // delete_history_selection() works on. The table row was selected before, as in the other
        // cases.
        if (what == QLatin1String("history"))
            select_history_entry(w, QStringLiteral("notiz.txt"));
        QTRY_VERIFY(settled(w));
        QCOMPARE(current_page(w), static_cast<QWidget*>(preview_of(w)->preview_text));

        if (what == QLatin1String("clear")) {
            w.current_table->clearSelection();
        } else if (what == QLatin1String("supplier")) {
            w.select_supplier(other);
            // Makes sure the switch took place; otherwise an empty pane could have some other
            // cause.
            QCOMPARE(w.current_supplier_id, std::optional<qint64>(other));
        } else if (what == QLatin1String("delete")) {
            // The answer must be queued before the click, because the question comes up inside it.
            // The single upload is in row 0, and column 6 holds its delete button.
            Prompt::queue_question(true);
            qobject_cast<QPushButton*>(w.current_table->cellWidget(0, 6))->click();
        } else {
            Prompt::queue_question(true);
            w.delete_history_selection();
        }
        // Checked without waiting: the pane has to be empty as soon as the action returns, so that
        // a deleted document does not linger. It stays open, though, with the note in place of the
        // text.
        QVERIFY(!preview_of(w)->document_id());
        QCOMPARE(current_page(w), static_cast<QWidget*>(preview_of(w)->preview_note));
        QCOMPARE(preview_of(w)->preview_note->text(), QStringLiteral("Kein Dokument ausgewählt."));
        QVERIFY(preview_of(w)->preview_title->text().isEmpty());
        QVERIFY(!preview_hidden(w));

        if (what == QLatin1String("supplier")) {
            // Back to the first supplier: the row can be chosen again.
            w.select_supplier(1);
            // The same document is chosen a second time. It must load again, so emptying the pane
            // also has to forget which document it held.
            select_current_row(w, QStringLiteral("notiz.txt"));
            QTRY_VERIFY(settled(w));
            QCOMPARE(preview_of(w)->preview_text->toPlainText(), QStringLiteral("Text"));
        }
    }

    // On a server the document is fetched into the cache first, on a worker:
    // the pane says so until the page is there. Skips without a server.
    void server_documents_are_fetched_first()
    {
        // Declared before the folder and the window, so it is destroyed after both and the server
        // outlasts the window's use of it.
        PgTestServer server;
        if (!server.available())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + server.why_not()));
        TempWorkdir dir;
        // Has to be written before the window is made, which takes the server from this file at
        // its start. The next check confirms that it did.
        write_file(QStringLiteral("data/settings.json"),
                   QStringLiteral("{\"server\": \"%1\"}").arg(server.conninfo()).toUtf8());
        MainWindow w;
        QVERIFY(w.service->is_on_server());
        login_admin(w);
        upload_bytes(w, QStringLiteral("katalog.pdf"), pdf_bytes(2));
        // C4 is "Ä" in Windows-1252, so this also checks that the bytes pass through the server
        // unchanged and are decoded afterwards.
        upload_bytes(w, QStringLiteral("preise.csv"), QByteArray("A;B\n\xC4pfel;1\n"));

        select_current_row(w, QStringLiteral("katalog.pdf"));
        // Read straight after the selection, before the event loop runs again, so the result
        // cannot have arrived yet.
        QCOMPARE(preview_of(w)->preview_note->text(), QStringLiteral("Vorschau wird geladen…"));
        QVERIFY(preview_of(w)->busy());
        QTRY_VERIFY(settled(w));
        QCOMPARE(preview_of(w)->preview_page_label->text(), QStringLiteral("Seite 1 von 2"));

        select_history_entry(w, QStringLiteral("preise.csv"));
        QTRY_VERIFY(settled(w));
        QCOMPARE(preview_of(w)->preview_table->model()->data(preview_of(w)->preview_table->model()->index(0, 0)).toString(),
                 QStringLiteral("Äpfel"));
    }

    void a_document_gone_from_the_disk_gives_a_note()
    {
        TempWorkdir dir;
        MainWindow w;
        login_admin(w);
        const FileRecord record = upload_bytes(w, QStringLiteral("weg.pdf"), pdf_bytes(1));
        // Only the file goes; its record stays, so the row can still be selected. The note must
        // name the missing file and not call the PDF damaged.
        QFile::remove(record.text_or_empty(QStringLiteral("path")));
        select_current_row(w, QStringLiteral("weg.pdf"));
        QTRY_VERIFY(settled(w));
        QCOMPARE(preview_of(w)->preview_note->text(),
                 QStringLiteral("Vorschau nicht möglich: Die Datei ist nicht mehr vorhanden."));
    }
};

// Creates the QApplication that the widgets need and runs the slots above. The moc output is
// included below because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestPreview)
#include "test_preview.moc"

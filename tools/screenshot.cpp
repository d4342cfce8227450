// Renders the window with a few sample documents, the price-list review, the
// preview of a PDF, the document search with hits, the server dialog and the
// conflict box, into PNG files for the README:
//   lr_screenshot OUT_DIR
// and checks what a reader of them would see: the preview's page is light in
// both themes, and the detail panel keeps its width beside the preview at the
// window's first size. A failed check is printed and ends with exit code 1.
// It works in a temporary folder and never touches a real data folder.
#include "WindowParts.h"

#include "services/PriceReview.h"
#include "ui/DocumentIndexer.h"
#include "ui/DocumentSearchPane.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"
#include "ui/PreviewPane.h"
#include "ui/dialogs/ConflictDialog.h"
#include "ui/dialogs/PriceReviewDialog.h"
#include "ui/dialogs/ServerDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTreeView>

#include <cstdio>
#include <functional>

namespace {

// Writes a small text file and returns its path. The path is relative, so the working directory
// must already be the temporary folder. The name may end in .pdf, but the content is plain text;
// sample_pdf() makes the one real PDF.
QString sample(const QString& name)
{
    QDir().mkpath(QStringLiteral("quellen"));
    const QString path = QStringLiteral("quellen/") + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("Beispielinhalt\n");
    return path;
}

// A price list as a real PDF, so that the preview has a page to draw.
QString sample_pdf(const QString& name)
{
    QDir().mkpath(QStringLiteral("quellen"));
    const QString path = QStringLiteral("quellen/") + name;
    QPdfWriter writer(path);
    // Set before painting starts, because the line height below is worked out from the size of the
    // page.
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Declared after the writer and so destroyed before it, which completes the file by the time
    // the caller uses the path.
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(20);
    painter.setFont(font);
    // A fortieth of the page's height, in the writer's own units, so the layout does not depend on
    // its resolution.
    const int line = writer.height() / 40;
    painter.drawText(QPoint(line * 2, line * 3), QStringLiteral("Preisliste 2025 – Frachtkosten frei Haus"));
    font.setPointSize(11);
    painter.setFont(font);
    for (int row = 0; row < 20; ++row)
        painter.drawText(QPoint(line * 2, line * (6 + row)),
                         QStringLiteral("Artikel %1    Karton %2 × %3 cm    %4,%5 EUR")
                             .arg(4711 + row)
                             .arg(20 + row)
                             .arg(30 + row)
                             .arg(3 + row % 7)
                             .arg(10 + row * 3 % 90));
    return path;
}

// Handles events until `done` holds, or returns false after `ms` milliseconds. The condition is
// tested first, so one that already holds returns without handling events. The time is looked at
// between rounds, so the wait can run slightly over.
bool wait_until(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        // Results of background work reach the window as events; without this the condition would
        // not change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents() returns at once when nothing is pending, so this pause keeps the loop
        // from using a whole processor core.
        QThread::msleep(10);
    }
    return true;
}

// Counted by check() and turned into the exit code at the end of main().
int failures = 0;

// Reports a failed check and goes on, so that the remaining pictures are still made and one run
// shows all failures.
void check(bool ok, const QString& what)
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
    }
}

// Mean lightness of the pixels of `image` inside `area`.
double lightness(const QImage& image, const QRect& area)
{
    double sum = 0;
    int count = 0;
    // Every third pixel in both directions, about one in nine, is enough for a mean. bottom() and
    // right() are still inside the rectangle, hence <=. The area must lie within the image.
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3) {
            // lightnessF() runs from 0 for black to 1 for white, and so does the mean.
            sum += QColor(image.pixel(x, y)).lightnessF();
            ++count;
        }
    // An empty area gives 0 instead of a division by zero, and so counts as dark.
    return count ? sum / count : 0;
}

// Whether some pixel of `image` is near `colour`.
bool has_colour(const QImage& image, const QColor& colour)
{
    // Looks at each pixel without steps, since a small widget may show the colour on few of them.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // Each channel may differ by up to 23, which allows for smoothed edges. For the blue
            // 0x2b7bff this means red 20 to 66, green 100 to 146 and blue from 232.
            if (qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24
                && qAbs(c.blue() - colour.blue()) < 24)
                return true;
        }
    return false;
}

// Selects the first row whose third column ends with `name`. Without a match the selection stays
// as it was. Cells without an item are null and are passed over.
void select_row_of(MainWindow& w, const QString& name)
{
    for (int row = 0; row < w.current_table->rowCount(); ++row)
        if (w.current_table->item(row, 2) && w.current_table->item(row, 2)->text().endsWith(name)) {
            w.current_table->selectRow(row);
            return;
        }
}

// The window at its first size with the preview of a PDF beside the details.
void preview_shot(QApplication& app, MainWindow& w, const QString& theme, const QString& out)
{
    w.resize(1100, 720);
    // Lets the layout take up the new size before something is opened or measured.
    app.processEvents();
    // The pane is made when it first opens.
    const PreviewPane* shown = w.findChild<PreviewPane*>(QStringLiteral("preview"));
    // The action switches the pane on and off. On the second theme the pane is already open, and
    // triggering again would close it.
    if (!shown || shown->isHidden())
        w.findChild<QAction*>(QStringLiteral("preview_action"))->trigger();
    // Looked up again, because the first search gives null when the pane was made just now.
    PreviewPane* const preview = w.findChild<PreviewPane*>(QStringLiteral("preview"));
    select_row_of(w, QStringLiteral("Preisliste 2025.pdf"));
    // Both conditions are needed: before loading starts the pane is not busy either, but then it
    // has no document.
    check(wait_until([preview] { return !preview->busy() && preview->document_id().has_value(); }),
          theme + QStringLiteral(": the preview shows the PDF"));
    app.processEvents();
    // An image without a page is null here; the checks below test for that before they measure.
    const QImage page = preview->preview_image->pixmap(Qt::ReturnByValue).toImage();
    check(!page.isNull() && page.width() > 40 && page.height() > 40, theme + QStringLiteral(": a page is drawn"));
    if (!page.isNull() && page.width() > 40) {
        // The lower part of the page is paper: white, whatever the theme.
        const QRect paper(page.width() / 4, page.height() * 3 / 4, page.width() / 2, page.height() / 6);
        // On a page of 400 × 560 pixels the area starts at x 100, y 420 and is 200 wide and 93
        // high, so it ends at y 512. That lies below the last line of text from sample_pdf(). The
        // mean must be above 0.9, which dark paper would miss by far.
        check(lightness(page, paper) > 0.9, theme + QStringLiteral(": the page of the preview is light"));
    }
    const int needed = w.detail_panel->minimumSizeHint().width();
    // The viewport is what is left for the panel beside the preview, without scroll bars. If it is
    // narrower than the panel's minimum, content is cut off or has to be scrolled.
    check(w.detail_scroll->viewport()->width() >= needed,
          theme + QStringLiteral(": the detail panel keeps its width beside the preview (%1 of %2 px)")
                      .arg(w.detail_scroll->viewport()->width())
                      .arg(needed));
    check(!w.detail_scroll->horizontalScrollBar()->isVisible(),
          theme + QStringLiteral(": the detail panel needs no horizontal scrolling"));
    // A window grows beyond the size asked for when its content needs more room, so the width is
    // checked after the preview has opened.
    check(w.width() == 1100, theme + QStringLiteral(": the window keeps its first width"));
    w.grab().save(QDir(out).filePath(QStringLiteral("screenshot-preview-%1.png").arg(theme)));
}

void search_shot(QApplication& app, MainWindow& w, const QString& theme, const QString& out)
{
    w.resize(1100, 720);
    // The samples were stored past the window: read them all, as the menu does.
    check(wait_until([&w] { return search_pane_of(w)->indexer()->is_ready() && search_pane_of(w)->index_open(); }),
          theme + QStringLiteral(": the search index opens"));
    search_pane_of(w)->rebuild_index();
    // A search before this point could miss documents that have not been read yet.
    check(wait_until([&w] { return !search_pane_of(w)->indexer()->busy(); }),
          theme + QStringLiteral(": the search index is ready"));
    // Of the sample documents only the PDF holds this word, in its heading, so a hit also shows
    // that text is read from PDFs.
    document_search_of(w)->setText(QStringLiteral("Frachtkosten"));
    // Started directly, so that the hits do not depend on when the field itself would begin to
    // search.
    search_pane_of(w)->run_search();
    app.processEvents();
    // Asks for visibility relative to the window, so the answer concerns the results list and not
    // whether the window is on the screen.
    check(document_results_of(w)->isVisibleTo(&w) && document_results_of(w)->model()->rowCount() > 0,
          theme + QStringLiteral(": the document search has hits"));
    w.grab().save(QDir(out).filePath(QStringLiteral("screenshot-search-%1.png").arg(theme)));
    // Empties the field so that the next theme starts from a window without hits.
    document_search_of(w)->clear();
    search_pane_of(w)->run_search(); // closes the hits again
}

void dialog_shots(QApplication& app, MainWindow& w, const QString& theme, const QString& out)
{
    ServerDialog server(QStringLiteral("Server verbinden"), &w);
    ServerDialog::Values values;
    values.address.host = QStringLiteral("srv-buero");
    values.address.database = QStringLiteral("lieferanten");
    values.address.user = QStringLiteral("m.berger");
    values.store_password = true;
    server.set_values(values);
    // show() and not exec(): the dialog must not wait for an answer, as it is only drawn and then
    // hidden.
    server.show();
    app.processEvents();
    if (theme == QLatin1String("dark")) {
        // The ticked box and the arrow of the drop-down stand out from the dark ground.
        check(has_colour(server.store_password_check->grab().toImage(), QColor(0x2b, 0x7b, 0xff)),
              theme + QStringLiteral(": the keyring check box is drawn"));
        // Drawn apart from the dialog, so that the positions below count from the edge of the
        // combo box.
        const QImage combo = server.sslmode_combo->grab().toImage();
        // The strip at the right edge where the arrow is drawn. With a width of 160 it covers x
        // 138 to 157, leaving out 4 pixels at the top and bottom.
        const QRect arrow(combo.width() - 22, 4, 20, combo.height() - 8);
        // Compared with a strip of the same size further left, x 100 to 119 at a width of 160. A
        // light arrow raises the mean of its strip; without one the two would be about equal, so a
        // lead of more than 0.02 is asked for.
        check(lightness(combo, arrow) > lightness(combo, QRect(combo.width() - 60, 4, 20, combo.height() - 8)) + 0.02,
              theme + QStringLiteral(": the drop-down shows its arrow"));
    }
    server.grab().save(QDir(out).filePath(QStringLiteral("screenshot-server-%1.png").arg(theme)));
    server.hide();

    // Each entry is a field's name and two texts that differ. The first pair has line breaks, so
    // the picture also shows how the dialog lays out longer notes.
    const QVector<SaveConflict::Field> fields = {
        {QStringLiteral("notizen"), QStringLiteral("Liefert Verpackungsmaterial.\nNeuer Ansprechpartner ab März: Frau Kühn."),
         QStringLiteral("Liefert Verpackungsmaterial.\nBitte nur noch per E-Mail bestellen.")},
        {QStringLiteral("zahlungskonditionen"), QStringLiteral("30 Tage netto"),
         QStringLiteral("14 Tage 2 % Skonto, 30 Tage netto")}};
    ConflictDialog conflict(fields, &w);
    conflict.show();
    app.processEvents();
    conflict.grab().save(QDir(out).filePath(QStringLiteral("screenshot-conflict-%1.png").arg(theme)));
    conflict.hide();
}

} // namespace

// Sets up a register in a temporary folder and takes the pictures in a fixed order: the window in
// both themes, then the review, then preview, search and dialogs once per theme. The samples go in
// through the service and not through the window, so the window has to be told to load and render
// them before a picture is taken.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Made absolute before the working directory changes. A relative folder would otherwise end up
    // inside the temporary one and be deleted with it.
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath();
    QDir().mkpath(out);
    // Deletes the folder at the end of main(). Declared before the window, it goes after it, when
    // the window has let go of its files.
    QTemporaryDir work;
    // Has to come before the window and the samples, which use paths relative to the working
    // directory.
    QDir::setCurrent(work.path());
    // Prompts are recorded from here on, so that no box waits for a click that nobody makes.
    Prompt::start_recording();

    MainWindow w;
    // The service and the window are told separately, because this login does not go through the
    // window's own dialog.
    w.service->login(QStringLiteral("admin"), default_admin_password());
    w.set_admin_mode(true, QStringLiteral("admin"));
    const QString admin = QStringLiteral("admin");
    // Supplier 1 is in a new register from the start, so it is filled here without being created.
    w.service->update_supplier_details(1, QStringLiteral("Liefert Verpackungsmaterial, Ansprechpartner siehe unten."),
                                       QStringLiteral("30 Tage netto, 2 % Skonto bei Zahlung binnen 10 Tagen"),
                                       QStringLiteral("Frei Haus ab 500 EUR"));
    w.service->upload_file(1, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("Preisliste 2024.pdf")),
                           QStringLiteral("2024-01-01"), admin, QStringLiteral("Standard"));
    // The one document with real pages. preview_shot() selects it by this name and search_shot()
    // finds it by its heading, so a change here must be made there too.
    w.service->upload_file(1, QStringLiteral("preisliste_einkauf"), sample_pdf(QStringLiteral("Preisliste 2025.pdf")),
                           QStringLiteral("2025-01-01"), admin, QStringLiteral("Standard"));
    w.service->upload_file(1, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("Aktion Fruehjahr.xlsx")),
                           QStringLiteral("2025-03-01"), admin, QStringLiteral("Aktion"));
    w.service->upload_file(1, QStringLiteral("preisliste_verkauf"), sample(QStringLiteral("VK-Liste.pdf")),
                           QStringLiteral("2025-02-15"), admin, QStringLiteral("Standard"));
    w.service->upload_file(1, QStringLiteral("allgemein"), sample(QStringLiteral("Rahmenvertrag.pdf")),
                           QStringLiteral("2023-06-01"), admin, QStringLiteral("Vertrag"));
    w.service->create_supplier(QStringLiteral("Nordlicht Verpackungen GmbH"), QStringLiteral("L-002"));
    w.service->create_supplier(QStringLiteral("Müller & Söhne KG"), QStringLiteral("L-003"));
    w.load_suppliers();
    // qAsConst keeps the loop from detaching the Qt container, that is, from copying it.
    for (QGroupBox* section : qAsConst(w.sections))
        section->setChecked(true);
    // After the uploads, so that the tables show the new files.
    w.render_details(1);

    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        w.apply_theme(theme, false);
        w.resize(1400, 1150);
        w.show();
        // Lets the theme and the new size take effect before the window is drawn into the picture.
        app.processEvents();
        w.grab().save(QDir(out).filePath(QStringLiteral("screenshot-%1.png").arg(theme)));
    }

    // The review, on a fixed day so the picture does not age.
    const qint64 nord = 2, mueller = 3;
    w.service->upload_file(nord, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("EK 2023.pdf")),
                           QStringLiteral("2023-10-01"), admin, QStringLiteral("Standard"));
    w.service->upload_file(nord, QStringLiteral("preisliste_verkauf"), sample(QStringLiteral("Grosshandel.pdf")),
                           QStringLiteral("2024-05-01"), admin, QStringLiteral("Großhandel"));
    w.service->upload_file(mueller, QStringLiteral("preisliste_verkauf"), sample(QStringLiteral("Export.pdf")),
                           QStringLiteral("2024-09-01"), admin, QStringLiteral("Export"));
    const qint64 alpen = w.service->create_supplier(QStringLiteral("Alpenkraft AG"), QStringLiteral("L-004"));
    w.service->upload_file(alpen, QStringLiteral("preisliste_einkauf"), sample(QStringLiteral("Preise.pdf")),
                           QStringLiteral("2025-06-01"), admin, QStringLiteral("Standard"));
    w.apply_theme(QStringLiteral("dark"), false);
    // The dialog gets a function instead of a list, so it can ask again for another number of
    // months. The day is fixed inside it: on that day the oldest list here is about 25 months old
    // and the newest of Alpenkraft between 5 and 6.
    PriceReviewDialog review(&w, PriceReview::default_months,
                             [&w](int months) { return PriceReview::due(*w.service, QDate(2025, 11, 20), months); });
    review.show();
    app.processEvents();
    review.grab().save(QDir(out).filePath(QStringLiteral("screenshot-review.png")));
    review.hide();

    // Back to the supplier that owns the PDF, because preview_shot() looks for it in the current
    // table.
    w.render_details(1);
    // Preview first, as it opens the pane; the search then leaves the field empty, and the dialogs
    // hide themselves, so the second theme finds the window ready.
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        w.apply_theme(theme, false);
        preview_shot(app, w, theme, out);
        search_shot(app, w, theme, out);
        dialog_shots(app, w, theme, out);
    }
    // A single failed check is enough for exit code 1, although the pictures were written all the
    // same.
    return failures == 0 ? 0 : 1;
}

/*
 * Measures how long a shown MainWindow takes from selecting a table row to painting page 1 of a
 * PDF in its preview pane, with QtPdf's own render of that page as the reference. A generated
 * price list is uploaded into a register below the work folder, its table row is looked up, and
 * one loop then clears the selection, waits, selects the row and lets a nested event loop run
 * until the pane reports back. The current directory has to change before the window is
 * constructed and stay until it is destroyed, because the window is given no path of its own.
 */
#include "PreviewBench.h"

#include "BenchTable.h"

#include "config.h"
#include "ui/MainWindow.h"
#include "ui/PreviewPane.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPixmap>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

using namespace bench;

// Brings the window to rest between steps. Its second use sits inside the timed span, so layout
// and paint count towards the figure.
void settle()
{
    // processEvents() leaves objects released with deleteLater() alive when no event loop is
    // running, so their DeferredDelete events are sent explicitly; nullptr means for all
    // receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A price list as suppliers send them: a heading and a table of 45 lines per page.
void write_price_list(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    // Declared after the writer and so destroyed before it: painting ends while the writer still
    // exists, and the PDF is complete when the function returns.
    QPainter painter(&writer);
    // With 52 steps per page the heading sits at step 2 and the rows at steps 5 to 49, so the rule
    // below the last row is still on the page.
    const int line = writer.height() / 52;
    QFont font = painter.font();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        font.setPointSize(16);
        painter.setFont(font);
        painter.drawText(0, line * 2, QStringLiteral("Preisliste 2025 – Seite %1 von %2").arg(page + 1).arg(pages));
        font.setPointSize(9);
        painter.setFont(font);
        for (int row = 0; row < 45; ++row) {
            const int y = line * (5 + row);
            // Numbers run on across pages: row 0 of the second page is article 46 and prints as
            // 100046.
            const int article = page * 45 + row + 1;
            painter.drawText(0, y, QStringLiteral("Art.-Nr. %1").arg(100000 + article));
            painter.drawText(writer.width() / 5, y, QStringLiteral("Schraube verzinkt M%1 × %2 mm, 100 Stück")
                                                        .arg(3 + row % 8)
                                                        .arg(10 + article % 90));
            // Cents are padded to two digits: article 90 gives 90 % 97 = 90 and 90 % 89 = 1,
            // printed as "90,01 €".
            painter.drawText(writer.width() * 4 / 5, y, QStringLiteral("%1,%2 €").arg(article % 97).arg(article % 89, 2, 10, QLatin1Char('0')));
            painter.drawLine(0, y + line / 4, writer.width(), y + line / 4);
        }
    }
}

int row_of(const MainWindow& w, const QString& name)
{
    // Compares only the end of the text in column 2, so a stored name with something put in front
    // still matches. The first match wins.
    for (int row = 0; row < w.current_table->rowCount(); ++row)
        if (w.current_table->item(row, 2)->text().endsWith(name))
            return row;
    throw std::runtime_error("the uploaded PDF has no row");
}

} // namespace

PreviewFigures measure_preview(const QString& work_dir, int reps)
{
    PreviewFigures figures;
    figures.pages = 20;
    QDir().mkpath(work_dir);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work_dir);
    // Restores the directory on a throw as well. It is declared before the window, so on an
    // exception the window is destroyed first.
    struct Back {
        QString dir;
        ~Back() { QDir::setCurrent(dir); }
    } back{previous};

    const QString source = QDir(work_dir).filePath(QStringLiteral("Preisliste 2025.pdf"));
    write_price_list(source, figures.pages);

    auto w = std::make_unique<MainWindow>();
    if (!w->service->login(QStringLiteral("admin"), QStringLiteral(LR_INITIAL_ADMIN_PASSWORD)))
        throw std::runtime_error("the admin login failed");
    w->set_admin_mode(true, QStringLiteral("admin"));
    w->service->upload_file(1, QStringLiteral("preisliste_einkauf"), source, QStringLiteral("2025-01-01"),
                            QStringLiteral("admin"), QStringLiteral("Gesamt"));
    w->show();
    w->render_details(1);
    settle();
    const int row = row_of(*w, QStringLiteral("Preisliste 2025.pdf"));
    // The pane is made when it first opens.
    w->findChild<QAction*>(QStringLiteral("preview_action"))->trigger();
    PreviewPane* const preview = w->findChild<PreviewPane*>(QStringLiteral("preview"));

    // Round -1 runs and is checked like the others, but its figures are dropped.
    for (int rep = -1; rep < reps; ++rep) {
        // Without this, selecting the row again would change nothing and the pane would have no
        // reason to report.
        w->current_table->clearSelection();
        // The pane settles (fit to its width) before the next run.
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        QEventLoop loop;
        bool shown = false;
        const auto connection = QObject::connect(preview, &PreviewPane::shown, &loop, [&] {
            shown = true;
            loop.quit();
        });
        StallProbe probe;
        QTimer give_up;
        give_up.setSingleShot(true);
        QObject::connect(&give_up, &QTimer::timeout, &loop, [&] { loop.quit(); });

        const Clock::time_point start = Clock::now();
        probe.start(start);
        give_up.start(10000);
        w->current_table->selectRow(row);
        // The signal may already have come during selectRow(). A quit() before exec() has no
        // effect, so entering the loop then would wait for the ten-second timer.
        if (!shown)
            loop.exec();
        settle(); // painted
        const double ms = ms_since(start);
        const double longest = probe.longest_ms();
        QObject::disconnect(connection);
        if (!shown || preview->preview_stack->currentWidget() != preview->preview_picture_page)
            throw std::runtime_error("the preview did not show the page");
        figures.width = preview->preview_image->width();
        if (rep < 0)
            continue;
        figures.shown_ms.push_back(ms);
        figures.stall_ms.push_back(longest);

        // The same page from QtPdf alone, at the size the pane showed it.
        const QSize size = preview->preview_image->pixmap(Qt::ReturnByValue).size();
        // Loading, rendering and destroying the document all fall into the reference time, so
        // nothing parsed earlier is reused.
        const Clock::time_point ref_start = Clock::now();
        {
            QPdfDocument document;
            document.load(source);
            const QImage image = document.render(0, size);
            if (image.isNull())
                throw std::runtime_error("QtPdf rendered nothing");
        }
        figures.reference_ms.push_back(ms_since(ref_start));
    }
    w->close();
    w.reset();
    settle();
    return figures;
}

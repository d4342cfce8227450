// Times the program at three data sizes and prints one Markdown table:
//   lr_bench [--quick] WORK_DIR
//   lr_bench --pdf-text WORK_DIR     only the row of PDF text extraction
//   lr_bench --start-only WORK_DIR   only the start rows and the stalls at M and L
// Everything is written below WORK_DIR (several GB); the caller removes it.
// --quick runs few repetitions on small files, to try the benchmark itself.
// Offscreen, with every message box recorded instead of shown.
#include "BenchTable.h"
#include "DocumentSearchBench.h"
#include "Generator.h"
#include "PreviewBench.h"

#include "content/TextExtraction.h"
#include "services/SupplierService.h"
#include "ui/AppStyle.h"
#include "ui/DocumentIndexer.h"
#include "ui/DocumentSearchPane.h"
#include "ui/MainWindow.h"
#include "ui/Prompt.h"
#include "ui/dialogs/ProgressDialog.h"
#include "workspace/DataBackup.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// run_program hands this to the child, which thereby inherits QT_QPA_PLATFORM as main() sets it,
// so spawned windows are offscreen too.
extern char** environ;

namespace {

using namespace bench;

// The longest time the event loop went without a tick of a 1 ms timer while
// `work` ran the way the window runs it: on a worker behind the progress dialog.
double longest_stall_ms(const QString& title, const QString& label, const std::function<void(const Progress&)>& work)
{
    // The probe ticks on this thread, so the result is how long the window could not react, not
    // how long the work took: an upload of several seconds may yield a gap of a few milliseconds.
    StallProbe probe;
    probe.start();
    ProgressDialog::run(nullptr, title, label, work);
    return probe.longest_ms();
}

// The defaults are those of the full run. The modes that measure a few rows use them too, because
// main() handles those modes before it looks for --quick. Repetitions count timed samples; untimed
// first runs come on top.
struct Options {
    bool quick = false;
    int startup_reps = 10;
    int key_reps = 4; // six keystrokes each
    int render_reps = 30;
    int process_reps = 10;
    int peak_reps = 1; // the same work gives the same peak
    int upload_reps = 5;
    int archive_reps = 3;
    int pdf_text_reps = 10;
    int stall_reps = 5;
    // 200 << 20 is 209,715,200 bytes. The table labels print the value shifted back by 20, so a
    // size that is not a whole number of MiB would be shown rounded down.
    qint64 upload_bytes = 200LL << 20;
    int archive_files = 2000;
    qint64 archive_bytes = 500LL << 20;
};

// Starts from the defaults and overwrites them one by one, so an option added to the struct keeps
// its full-run value in a quick run until it is set here as well.
Options quick_options()
{
    Options o;
    o.quick = true;
    o.startup_reps = 2;
    o.key_reps = 1;
    // The document search in the full run gets render_reps / 3 repetitions, so 3 is the smallest
    // value that still gives it one.
    o.render_reps = 3;
    o.process_reps = 2;
    o.peak_reps = 1;
    o.upload_reps = 1;
    o.archive_reps = 1;
    o.pdf_text_reps = 2;
    o.stall_reps = 2;
    o.upload_bytes = 20LL << 20;
    o.archive_files = 200;
    o.archive_bytes = 50LL << 20;
    return o;
}

// Set during static initialisation, before main() runs, so the times in the progress lines include
// the creation of the QApplication.
Clock::time_point g_start = Clock::now();

// Goes to stderr so that stdout carries nothing but the Markdown output and can be redirected into
// a file. The flush makes a line visible before the next long step begins.
void progress(const QString& text)
{
    std::fprintf(stderr, "[%6.1f s] %s\n", ms_since(g_start) / 1000, qUtf8Printable(text));
    std::fflush(stderr);
}

// --- child processes -----------------------------------------------------------

struct Run {
    // Stays -1 when the program could not be started. Callers compare with 0, so that case counts
    // as a failure just like a non-zero exit.
    int exit_code = -1;
    double ms = 0;
    long maxrss_kb = 0;
};

// Spawns, waits and times one program. posix_spawn does not copy this large
// process's page tables, so the figure is the child's own.
Run run_program(const QStringList& argv, const QString& cwd, bool quiet)
{
    // Owns the bytes that args points into. The pointers are taken in a second loop, after the
    // vector has stopped growing: a reallocation moves the strings, and the characters of a short
    // string move with it.
    std::vector<std::string> storage;
    for (const QString& a : argv)
        storage.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> args;
    for (std::string& s : storage)
        args.push_back(s.data());
    // The argument array has to end with a null pointer, as execv expects.
    args.push_back(nullptr);
    const std::string dir = QFile::encodeName(cwd).toStdString();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The directory changes in the child alone; this process keeps its own. Relative arguments,
    // such as the "data" given to zip, are resolved against it.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Sends the child's stdout and stderr to /dev/null. Without it the child writes into this
    // process's streams, so an error message of cp or zip appears on the terminal.
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    Run run;
    pid_t pid = 0;
    // Taken after the arguments and file actions are ready, so the time covers spawning, running
    // and reaping the child and nothing else.
    const Clock::time_point start = Clock::now();
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error instead of setting errno. The file actions are released just
    // before, so both outcomes free them.
    if (rc != 0) {
        progress(QStringLiteral("cannot start %1").arg(argv.first()));
        return run;
    }
    int status = 0;
    struct rusage usage {};
    // A signal may interrupt the wait, which is then repeated. wait4 reports the usage of this one
    // child; getrusage(RUSAGE_CHILDREN) would give the largest resident size among the children
    // waited for so far.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.ms = ms_since(start);
    // A child killed by a signal gets the number a shell would report: signal 9 becomes 137. It
    // can therefore not be mistaken for a clean exit with 0.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Linux counts ru_maxrss in units of 1024 bytes, which is why main() multiplies by 1024 before
    // it converts to MB.
    run.maxrss_kb = usage.ru_maxrss;
    return run;
}

// Looks along PATH, as posix_spawnp does for a name without a slash, so a name found here can be
// started by run_program.
bool have_program(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// --- window helpers ------------------------------------------------------------

void settle()
{
    // Deletes what was released with deleteLater(), which processEvents() outside a running loop
    // would leave alive, then handles pending layout and paint. Most timed steps call this inside
    // their span, so the figure includes the repaint and not just the method call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Finds the row by the id stored in its UserRole data, because rows move when the list is
// filtered. An id that is not in the list leaves the selection as it was, without any message, so
// the search field has to be empty, or match that supplier, beforehand.
void select_supplier(MainWindow& w, qint64 id)
{
    for (int i = 0; i < w.supplier_list->count(); ++i) {
        QListWidgetItem* item = w.supplier_list->item(i);
        if (item->data(Qt::UserRole).toLongLong() == id) {
            w.supplier_list->setCurrentItem(item);
            return;
        }
    }
}

// The work whose memory counts: open the register, show it, search and show the busiest supplier.
void exercise_window(const TierData& t)
{
    // The window takes no path: the current directory decides which register it opens, so this has
    // to come before the constructor.
    QDir::setCurrent(t.work_dir);
    MainWindow w;
    w.show();
    settle();
    select_supplier(w, t.busiest_id);
    settle();
    // Types the query as growing prefixes; "nordst" would be set as "n", "no", "nor" and so on,
    // with the list and the panel brought up to date after each.
    for (int k = 1; k <= t.query.size(); ++k) {
        w.supplier_search->setText(t.query.left(k));
        settle();
    }
    // Asked for explicitly, so the peak includes this supplier's full panel whichever supplier the
    // search left selected.
    w.render_details(t.busiest_id);
    settle();
}

// --- files for the disk figures ------------------------------------------------

void write_random(const QString& path, qint64 bytes, std::mt19937_64& rng)
{
    // Writes exactly `bytes` bytes that hardly compress. The caller's generator goes on from file
    // to file, so files differ from each other while the same seed repeats the whole set.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    // 1 << 17 values of 8 bytes make a block of 1 MiB.
    std::vector<quint64> block(1 << 17);
    while (bytes > 0) {
        for (quint64& v : block)
            v = rng();
        // The last block is cut to what is left: 2.5 MiB are written as 1, 1 and 0.5 MiB. The
        // block is filled anew each time, since repeating it would give the compressor something
        // to find.
        const qint64 n = std::min<qint64>(bytes, qint64(block.size() * sizeof(quint64)));
        f.write(reinterpret_cast<const char*>(block.data()), n);
        bytes -= n;
    }
}

// A price list as CSV: repetitive, but not trivially so.
void write_price_list(const QString& path, qint64 bytes, std::mt19937_64& rng)
{
    static const char* const kItems[] = {
        "Schälmesser Edelstahl", "Kühlbox 40 l",    "Gewürzmühle Eiche", "Bräter gusseisern",
        "Weißbierglas 0,5 l",    "Spülmittel 10 l", "Tortenheber",       "Größenmarkierung Etiketten"};
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    QByteArray chunk;
    chunk.reserve(1 << 20);
    qint64 written = 0;
    char line[160];
    while (written < bytes) {
        // One 64-bit draw supplies all seven fields through different shifts, which keeps
        // generating hundreds of megabytes cheap. The first field is r % 90000 + 10000 and so has
        // five digits in each line.
        const quint64 r = rng();
        // The result is the length in bytes, not characters, and goes to append() as it is. A
        // finished line therefore has to fit the 160-byte buffer; with the present item names the
        // longest is about 70 bytes.
        const int n =
            std::snprintf(line, sizeof line, "%05u-%03u;%s;Größe %u;%u,%02u €;%u Stück\n", unsigned(r % 90000 + 10000),
                          unsigned((r >> 17) % 1000), kItems[(r >> 27) % 8], unsigned((r >> 30) % 12 + 1),
                          unsigned((r >> 34) % 900 + 1), unsigned((r >> 44) % 100), unsigned((r >> 52) % 48 + 1));
        chunk.append(line, n);
        // Lines are collected up to 1 MiB per write. The second condition ends the file once the
        // collected text covers the rest.
        if (chunk.size() >= (1 << 20) || written + chunk.size() >= bytes) {
            // Cuts the final chunk so that the size is exact, even in the middle of a line: for
            // 100 bytes and lines of 60, two lines are collected and 100 of their 120 bytes are
            // written.
            const qint64 take = std::min<qint64>(chunk.size(), bytes - written);
            f.write(chunk.constData(), take);
            written += take;
            chunk.clear();
        }
    }
}

// A data folder of `count` documents summing to about `total` bytes: half of
// them random bytes (PDFs, scans), half CSV price lists.
qint64 make_archive_folder(const QString& data_dir, int count, qint64 total)
{
    {
        // Opened and closed again at once: the folder gets its app.db, and the connection is gone
        // before anything else works on the folder.
        Database db(data_dir + QStringLiteral("/app.db"));
    }
    std::mt19937_64 rng(4711);
    // `count` has to be at least 1, since it divides here. 500 MiB in 2000 files give a mean of
    // 262,144 bytes.
    const qint64 mean = total / count;
    qint64 sum = 0;
    for (int i = 0; i < count; ++i) {
        // The factor runs evenly from 0.2 to 1.8 and averages 1, so with a mean of 262,144 the
        // sizes lie between 52,428 and 471,859 bytes. The last file takes up the difference to
        // `total`. If the earlier ones already exceed it, that file gets 1 byte and the sum ends
        // above `total`, which is why the real sum is returned.
        const qint64 size = i == count - 1 ? std::max<qint64>(1, total - sum)
                                           : qint64(double(mean) * (0.2 + 1.6 * double(rng() % 1000) / 999.0));
        // Odd numbers are CSV and even ones random bytes. The supplier number is i % 100 + 1, so a
        // given supplier folder receives files of one kind only.
        const bool text = i % 2 == 1;
        // The second argument fills both places marked %2: i = 4 gives the folder "5_lieferant-5".
        const QString folder = QStringLiteral("%1/suppliers/%2_lieferant-%2/files/preislisten/%3")
                                   .arg(data_dir)
                                   .arg(i % 100 + 1)
                                   .arg(text ? QStringLiteral("einkauf") : QStringLiteral("verkauf"));
        QDir().mkpath(folder);
        // i % 9 + 1 stays a single digit, so the 0 in front of it always makes a valid month from
        // 01 to 09. The running number i keeps the names apart when folder and month repeat.
        const QString name = QStringLiteral("%1/2025-0%2-01_Preisliste Größe %3.%4")
                                 .arg(folder)
                                 .arg(i % 9 + 1)
                                 .arg(i)
                                 .arg(text ? QStringLiteral("csv") : QStringLiteral("pdf"));
        if (text)
            write_price_list(name, size, rng);
        else
            write_random(name, size, rng);
        sum += size;
    }
    return sum;
}

// --- table ---------------------------------------------------------------------

// Per-tier figure with its goals at M and L, and its growth from S to M to L.
void tiered(Table& table, const QString& figure, const Stats (&s)[3], std::optional<double> m_limit,
            std::optional<double> l_limit, std::optional<double> growth_limit)
{
    static const char* const names[] = {"S", "M", "L"};
    // Tier S has no goal; its figure is the base for the growth from S to M.
    const std::optional<double> limits[] = {std::nullopt, m_limit, l_limit};
    for (int i = 0; i < 3; ++i) {
        table.timed(QStringLiteral("%1, %2").arg(figure, QLatin1String(names[i])), s[i], limits[i]);
    }
    // Growth compares medians, so one slow sample does not move it. Both ratios are printed, but
    // only L/M is held against the limit: M at 5 ms and L at 20 ms give 4, which meets a limit of
    // 10.
    const double ms = s[1].median / s[0].median;
    const double lm = s[2].median / s[1].median;
    // The fields are filled by position, with the timing columns left empty because this row
    // states ratios and not samples. A new column in Row has to be added here too.
    Row growth{QStringLiteral("%1: growth").arg(figure),
               QString(),
               QString(),
               QString(),
               QString(),
               QStringLiteral("M/S %1 · L/M %2").arg(fmt_ratio(ms), fmt_ratio(lm)),
               QString(),
               QString()};
    if (growth_limit) {
        growth.goal = QStringLiteral("L/M ≤ %1").arg(*growth_limit);
        growth.result = verdict(lm <= *growth_limit);
    }
    table.rows.push_back(growth);
}

void preview_rows(Table& table, const PreviewFigures& pv)
{
    // The verdict depends on the median of the shown times alone. The QtPdf figure and the ratio
    // tell how much of the time is the render itself and do not decide the result.
    const Stats shown = stats_of(pv.shown_ms);
    const Stats ref = stats_of(pv.reference_ms);
    table.rows.push_back({QStringLiteral("First page of a %1-page PDF shown in the preview (selection to page painted)")
                              .arg(pv.pages),
                          QStringLiteral("%1 + %2").arg(shown.n).arg(ref.n), fmt_ms(shown.median), fmt_ms(shown.p95),
                          QStringLiteral("QtPdf alone: %1 (p95 %2)").arg(fmt_ms(ref.median), fmt_ms(ref.p95)),
                          fmt_ratio(shown.median / ref.median), QStringLiteral("≤ 100 ms"),
                          verdict(shown.median <= 100)});
    table.timed(QStringLiteral("Longest event-loop stall while that page is rendered"), stats_of(pv.stall_ms), 100);
}

// Page count and width come from the figures, while the 45 lines and the A4 format are written
// into the text, so they have to be changed together with the PDF that PreviewBench.cpp draws.
void preview_note(QTextStream& out, const PreviewFigures& pv)
{
    out << "- Preview: a shown window on a new data folder with one " << pv.pages
        << "-page price list (A4, 45 table lines a page); its row in \"Aktuelle Dateien\" selected, timed until the"
        << " pane has shown page 1 fitted to its width (" << pv.width << " px) and the event loop is idle; one"
        << " untimed run first, the selection cleared between runs. Reference: QPdfDocument loading the file and"
        << " rendering page 1 at the same size on the same thread.\n";
}

// The searches inside the documents at L: goal 50 ms for the median, the scan
// of every text as the reference.
void add_document_search_rows(Table& table, const DocumentSearchSamples& samples)
{
    // All three rows share one reference, the scan without the index, and the goal of 50 ms
    // applies to the median of each.
    const Stats s = stats_of(samples.indexed);
    const Stats ref = stats_of(samples.scan);
    table.rows.push_back({QStringLiteral("Search inside the documents' text, L (%1 documents, %2 M characters)")
                              .arg(samples.documents)
                              .arg(double(samples.text_chars) / 1e6, 0, 'f', 1),
                          QStringLiteral("%1 + %2").arg(s.n).arg(ref.n), fmt_ms(s.median), fmt_ms(s.p95),
                          QStringLiteral("scan of every text: %1 (p95 %2)").arg(fmt_ms(ref.median), fmt_ms(ref.p95)),
                          fmt_ratio(s.median / ref.median), QStringLiteral("≤ 50 ms"), verdict(s.median <= 50.0)});
    // Pointers, so that the sample vectors are not copied into the array. The order here is the
    // order of the rows.
    const std::pair<const char*, const std::vector<double>*> after[] = {
        {"a supplier was saved", &samples.after_change}, {"a document was added", &samples.after_upload}};
    for (const auto& [what, values] : after) {
        const Stats c = stats_of(*values);
        table.rows.push_back({QStringLiteral("Search inside the documents' text, L, first search after %1")
                                  .arg(QLatin1String(what)),
                              QStringLiteral("%1 + %2").arg(c.n).arg(ref.n), fmt_ms(c.median), fmt_ms(c.p95),
                              QStringLiteral("scan of every text: %1 (p95 %2)").arg(fmt_ms(ref.median), fmt_ms(ref.p95)),
                              fmt_ratio(c.median / ref.median), QStringLiteral("≤ 50 ms"), verdict(c.median <= 50.0)});
    }
}

// Installed as Qt's message handler, which replaces the default output; what is not dropped has to
// be printed here or it would be lost.
void quiet_offscreen_warnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The offscreen platform says this for every window shown.
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

// --- text of PDFs ----------------------------------------------------------------

constexpr int kPdfTextPages = 20;

// A price list of 20 A4 pages with a text layer, 50 lines each, as QPdfWriter writes it.
void write_price_list_pdf(const QString& path)
{
    static const char* const kItems[] = {"Schälmesser Edelstahl", "Kühlbox 40 l", "Gewürzmühle Eiche",
                                         "Bräter gusseisern", "Weißbierglas 0,5 l", "Spülmittel 10 l"};
    QPdfWriter writer(path);
    // Page size and resolution have to be set before the painter starts, because the coordinates
    // below are pixels at 300 dpi.
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    // Destroyed before the writer, which completes the file. The caller can read it as soon as the
    // function has returned.
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    painter.setFont(font);
    // A fixed seed puts the same text on the pages in each run, so extraction times of different
    // runs concern the same content.
    std::mt19937_64 rng(4711);
    for (int page = 0; page < kPdfTextPages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(150, 150, QStringLiteral("Einkaufspreisliste Müller GmbH, Seite %1").arg(page + 1));
        for (int line = 0; line < 50; ++line) {
            const quint64 r = rng();
            // The last of the 50 lines lies at 260 + 49 * 60 = 3200 pixels; an A4 page at 300 dpi
            // is about 3508 pixels high, so the lines stay on one page.
            painter.drawText(150, 260 + line * 60,
                             QStringLiteral("%1-%2   %3   Größe %4   %5,%6 €")
                                 .arg(r % 90000 + 10000)
                                 .arg((r >> 17) % 1000, 3, 10, QLatin1Char('0'))
                                 .arg(QString::fromUtf8(kItems[(r >> 27) % 6]))
                                 .arg((r >> 30) % 12 + 1)
                                 .arg((r >> 34) % 900 + 1)
                                 .arg((r >> 44) % 100, 2, 10, QLatin1Char('0')));
        }
    }
}

// extract_text of that PDF (through the helper program): one untimed call,
// then `reps` timed ones, each followed by the same read in this process.
void pdf_text_row(Table& table, const QString& work, int reps)
{
    const QString path = work + QStringLiteral("/text/Preisliste.pdf");
    QDir().mkpath(QFileInfo(path).path());
    write_price_list_pdf(path);
    // A result with pages missing, something skipped or text gained by OCR would be the time of
    // other work, so it ends the measurement instead of becoming a sample.
    const auto check = [](const ExtractedText& text) {
        if (text.pages != kPdfTextPages || !text.skipped.isEmpty() || text.used_ocr)
            throw std::runtime_error("PDF text extraction failed: " + text.skipped.toStdString());
    };
    // Asked before any timing, because this row is about extraction through the helper process.
    if (pdf_text_helper_path().isEmpty())
        throw std::runtime_error("the PDF helper program is not built");
    // The untimed call gets the helper and the PDF into the file cache, and shows that extraction
    // works before samples are taken.
    check(extract_text(path));
    std::vector<double> samples, here_samples;
    // Both readings are taken in each round, so a change in the machine's load meets the figure
    // and its reference alike.
    for (int rep = 0; rep < reps; ++rep) {
        samples.push_back(time_ms([&] { check(extract_text(path)); }));
        here_samples.push_back(time_ms([&] { check(extract_pdf_text_here(path, {})); }));
    }
    const Stats s = stats_of(samples);
    const Stats here = stats_of(here_samples);
    // Turns a time into a rate: 20 pages in 400 ms are 50 pages/s. A higher time is a lower rate,
    // so the p95 time yields the rate of a slow sample, not of a fast one.
    const auto rate = [](double ms) { return QStringLiteral("%1 pages/s").arg(kPdfTextPages / (ms / 1000), 0, 'f', 0); };
    // The ratio is one of times, so a value above 1 means that the helper takes longer than
    // reading in this process. The goal of 20 pages/s equals a median of at most 1000 ms for the
    // 20 pages.
    table.rows.push_back({QStringLiteral("Text of a %1-page PDF with a text layer (extract_text)").arg(kPdfTextPages),
                          QStringLiteral("%1 + %2").arg(s.n).arg(here.n), rate(s.median), rate(s.p95),
                          QStringLiteral("read in this process: %1").arg(rate(here.median)),
                          fmt_ratio(s.median / here.median), QStringLiteral("≥ 20 pages/s"),
                          verdict(kPdfTextPages / (s.median / 1000) >= 20)});
    QFile::remove(path);
    progress(QStringLiteral("PDF text done"));
}

const char* const kPdfTextNote = "- PDF text: a price list of 20 A4 pages written by QPdfWriter (50 lines each), read"
                                 " by extract_text (which starts the helper program lieferantenregister-pdftext for"
                                 " it) one untimed time, then timed; the p95 column holds the rate of the slowest"
                                 " sample, the reference the same PDF read in the benchmark's own process, where"
                                 " QtPdf keeps memory of every page.\n";

// --- start of the program ---------------------------------------------------------

struct StartFigures {
    // The arrays are indexed by tier in the order S, M, L, the same order as the tiers handed to
    // the measuring functions.
    std::vector<double> constructor[3];
    QString first_rendered[3];
    std::vector<double> app[3];
    std::vector<double> bare[3];
};

// The constructor until the first supplier is rendered, tiers interleaved,
// one untimed construction each first.
void measure_constructor(const TierData (&tiers)[3], int reps, StartFigures& f)
{
    // Going through the tiers within each round spreads a slow phase of the machine over all three
    // instead of charging it to one.
    for (int rep = -1; rep < reps; ++rep) {
        for (int i = 0; i < 3; ++i) {
            QDir::setCurrent(tiers[i].work_dir);
            std::unique_ptr<MainWindow> w;
            // Times the constructor alone: the window is not shown here, and its destruction comes
            // after the span.
            const double ms = time_ms([&] { w = std::make_unique<MainWindow>(); });
            if (rep >= 0)
                f.constructor[i].push_back(ms);
            else if (w->supplier_list->currentItem())
                f.first_rendered[i] = w->supplier_list->currentItem()->text();
            // The window is destroyed and its deferred deletions are done before the loop changes
            // the current directory for the next tier.
            w.reset();
            settle();
        }
    }
    progress(QStringLiteral("start-up done"));
}

// Spawn to exit, the window painted once: the program and a bare Qt window alternately.
void measure_whole_process(const TierData (&tiers)[3], int reps, StartFigures& f)
{
    // Both start programs are expected beside this executable.
    const QString bin_dir = QCoreApplication::applicationDirPath();
    const QString app_exe = bin_dir + QStringLiteral("/lr_bench_start_app");
    const QString bare_exe = bin_dir + QStringLiteral("/lr_bench_start_bare");
    for (int p = 0; p < 3; ++p) {
        const QString cwd = tiers[p].work_dir;
        for (int rep = -1; rep < reps; ++rep) {
            // Alternating, so that neither gets the warmer machine.
            for (int which = 0; which < 2; ++which) {
                // Even rounds start with the program, odd ones with bare Qt. In the untimed round,
                // -1 % 2 is -1 and not 0, so bare Qt goes first there too. Either way each of the
                // two runs once per round.
                const bool app_turn = (which == 0) == (rep % 2 == 0);
                const Run run = run_program({app_turn ? app_exe : bare_exe}, cwd, true);
                // A program that crashed or could not be started ends the measurement, since its
                // short run would otherwise look like a fast start.
                if (run.exit_code != 0)
                    throw std::runtime_error("a start run failed: " + (app_turn ? app_exe : bare_exe).toStdString());
                if (rep >= 0)
                    (app_turn ? f.app : f.bare)[p].push_back(run.ms);
            }
        }
    }
    progress(QStringLiteral("whole-process start done"));
}

void start_rows(Table& table, const StartFigures& f)
{
    const Stats st[3] = {stats_of(f.constructor[0]), stats_of(f.constructor[1]), stats_of(f.constructor[2])};
    tiered(table, QStringLiteral("Start-up: MainWindow constructor until the first supplier is rendered"), st,
           std::nullopt, std::nullopt, std::nullopt);
    // Start-up at L is judged by its distance from S and not by a fixed time: 40 ms at S and 56 ms
    // at L give 1.4 and meet the goal of 1.5.
    const double ratio = st[2].median / st[0].median;
    table.rows.push_back({QStringLiteral("Start-up at L against S"), QStringLiteral("%1 + %2").arg(st[2].n).arg(st[0].n),
                          fmt_ms(st[2].median), fmt_ms(st[2].p95),
                          QStringLiteral("S: %1 (p95 %2)").arg(fmt_ms(st[0].median), fmt_ms(st[0].p95)),
                          fmt_ratio(ratio), QStringLiteral("≤ 1.5 × S"), verdict(ratio <= 1.5)});
    static const char* const names[] = {"S", "M", "L"};
    for (int p = 0; p < 3; ++p)
        table.against(
            QStringLiteral("Whole process until the window is shown (spawn to exit), %1").arg(QLatin1String(names[p])),
            stats_of(f.app[p]), QStringLiteral("bare Qt"), stats_of(f.bare[p]), 2.0);
}

// The longest stalls of `reps` runs of each long operation on a tier's register,
// each through the window's path (worker and progress dialog): the upload of
// one large file, the backup of the tier's data folder and its restore into a new one.
struct TierStalls {
    std::vector<double> upload;
    std::vector<double> backup;
    std::vector<double> restore;
    // Holds the size of the finished archive in units of 10^6 bytes, not that of the folder's
    // files.
    double folder_mb = 0;
};

TierStalls measure_tier_stalls(const TierData& t, const QString& big_file, int reps)
{
    TierStalls result;
    const QString data = t.work_dir + QStringLiteral("/data");
    {
        // The surrounding block destroys the service, and with it the database and the storage it
        // owns, before the backup below reads the same folder.
        SupplierService service(std::make_unique<Database>(data + QStringLiteral("/app.db")),
                                std::make_unique<FileStorage>(data + QStringLiteral("/suppliers")));
        if (!service.login(QStringLiteral("admin"), default_admin_password()))
            throw std::runtime_error("admin login failed");
        // Any supplier will do, so the first one is taken; the register must hold at least one.
        const qint64 supplier = service.list_suppliers().value(0).id();
        for (int rep = 0; rep < reps; ++rep) {
            // Filled on the worker and read after the dialog has returned, so the two threads do
            // not use it at the same time.
            FileRecord stored;
            result.upload.push_back(longest_stall_ms(
                QStringLiteral("Datei hochladen"), QStringLiteral("Dateien werden hochgeladen…"), [&](const Progress& p) {
                    stored = service.upload_file(supplier, QStringLiteral("preisliste_einkauf"), big_file,
                                                 QStringLiteral("2025-01-01"), QStringLiteral("admin"),
                                                 QStringLiteral("Gesamt"), p);
                }));
            // Taken out again after each run, outside the measurement, so that each upload meets a
            // register of the same size and the disk does not fill with copies of the large file.
            service.delete_file(stored.id());
        }
    }
    // Archive and restored folder lie beside the tier's folder, not in it, so the backup does not
    // pack its own output.
    const QString zip = t.work_dir + QStringLiteral("/../stall-backup.zip");
    const QString restored = t.work_dir + QStringLiteral("/../stall-restore/data");
    // Each round restores the archive it has just made. Old archive and old target are removed
    // first, so neither operation meets the result of the round before.
    for (int rep = 0; rep < reps; ++rep) {
        QFile::remove(zip);
        result.backup.push_back(longest_stall_ms(QStringLiteral("Backup"), QStringLiteral("Backup wird erstellt…"),
                                                 [&](const Progress& p) { DataBackup::backup(data, zip, p); }));
        QDir(restored).removeRecursively();
        result.restore.push_back(
            longest_stall_ms(QStringLiteral("Restore"), QStringLiteral("Daten werden wiederhergestellt…"),
                             [&](const Progress& p) { DataBackup::restore(zip, restored, p); }));
    }
    // Read from the archive of the last round, and so before it is deleted.
    result.folder_mb = double(QFileInfo(zip).size()) / 1e6;
    QFile::remove(zip);
    // Goes one level up from "data", to remove the "stall-restore" folder as a whole.
    QDir(QFileInfo(restored).path()).removeRecursively();
    progress(QStringLiteral("stalls at tier %1 done").arg(tier_name(t.tier)));
    return result;
}

void tier_stall_rows(Table& table, const TierData& t, const TierStalls& s, qint64 upload_bytes)
{
    const QString tier = tier_name(t.tier);
    table.timed(QStringLiteral("Longest event-loop stall during the upload of one %1 MiB file into tier %2")
                    .arg(upload_bytes >> 20)
                    .arg(tier),
                stats_of(s.upload), 100);
    table.timed(QStringLiteral("Longest event-loop stall during the backup of tier %1's data folder (archive %2 MB)")
                    .arg(tier)
                    .arg(s.folder_mb, 0, 'f', 0),
                stats_of(s.backup), 100);
    table.timed(QStringLiteral("Longest event-loop stall during the restore of that backup, tier %1").arg(tier),
                stats_of(s.restore), 100);
}

// Tiers of an earlier run are used again; a missing one is written.
TierData tier_in(const QString& work, Tier t)
{
    // A tier counts as present when its app.db exists. For such a tier just the tier and its
    // folder are returned: ids, names, queries and counts keep their defaults, so code that needs
    // a supplier has to call tier_with_suppliers.
    const QString dir = QStringLiteral("%1/tier-%2").arg(work, tier_name(t));
    if (QFileInfo::exists(dir + QStringLiteral("/data/app.db"))) {
        TierData data;
        data.tier = t;
        data.work_dir = dir;
        return data;
    }
    TierData data = generate_tier(t, dir);
    // A new tier also gets its document texts, so that windows opened on it later do not spend the
    // measurement indexing. The sample struct is needed for the call alone.
    DocumentSearchSamples texts;
    fill_document_texts(data.work_dir, texts);
    return data;
}

// tier_in with the busiest and the typical supplier, which a folder of an
// earlier run does not record: chosen again from its records, as the generator does.
TierData tier_with_suppliers(const QString& work, Tier t)
{
    TierData data = tier_in(work, t);
    // A non-zero id means the tier was generated just now and came with its suppliers. For a
    // reused one only the two ids are worked out below; names and queries stay empty.
    if (data.busiest_id != 0)
        return data;
    // Read-only, so choosing the suppliers cannot change the register that is to be measured.
    SQLite::Database db(QString(data.work_dir + QStringLiteral("/data/app.db")).toStdString(), SQLite::OPEN_READONLY);
    std::vector<std::pair<qint64, int>> counts;
    // The subquery gives suppliers without files a count of 0 instead of leaving them out, which
    // would shift the median. The order by id settles ties below.
    SQLite::Statement q(db, "SELECT s.id, (SELECT count(*) FROM files f WHERE f.supplier_id = s.id) FROM suppliers s"
                            " ORDER BY s.id");
    while (q.executeStep())
        counts.emplace_back(q.getColumn(0).getInt64(), q.getColumn(1).getInt());
    if (counts.empty())
        throw std::runtime_error("tier without suppliers");
    // max_element returns the first of several equal maxima, so the lowest id wins a tie and
    // repeated runs pick the same supplier.
    const auto busiest = std::max_element(counts.begin(), counts.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    data.busiest_id = busiest->first;
    std::vector<int> others;
    for (const auto& c : counts)
        if (c.first != data.busiest_id)
            others.push_back(c.second);
    // Stands when the register has a single supplier, for then there are no others to take a
    // median from.
    data.typical_id = data.busiest_id;
    if (!others.empty()) {
        // Puts the middle count in its place without sorting the rest: for 1, 5, 5 and 9 files the
        // index is 4 / 2 = 2 and the median 5. The order of `others` is lost by this, so the
        // supplier is looked up in `counts` again, where the first id with that count is taken.
        std::nth_element(others.begin(), others.begin() + long(others.size() / 2), others.end());
        const int median = others[others.size() / 2];
        for (const auto& c : counts)
            if (c.first != data.busiest_id && c.second == median) {
                data.typical_id = c.first;
                break;
            }
    }
    return data;
}

const char* const kStallNote =
    "- Stalls: the largest gap between ticks of a 1 ms timer while the operation runs on its worker behind"
    " the progress dialog, as in the window (offscreen); the p95 column of a row of five samples holds the"
    " largest. Tiers M and L: the upload goes into the tier's register, the backup takes the tier's data folder"
    " (app.db; the search index stays out of backups), the restore unpacks it into a new folder.\n";

const char* const kStartNote =
    "- Whole process: one untimed run each first; the program's own start (start_gui) and a bare"
    " QApplication with an empty QMainWindow, both ending on the first paint of their window (offscreen).\n";

// A mode of its own: what `measure` prints goes to stdout, in UTF-8; a
// failure is said instead and makes the exit status 1.
int print_or_fail(const std::function<void(QTextStream&)>& measure)
{
    try {
        // The stream lives inside the try block and writes its buffer when it is destroyed. The
        // modes here build their table completely before printing, so a measurement that throws
        // leaves stdout empty.
        QTextStream out(stdout);
        // The rows contain umlauts, "≤" and "·", which the locale's own encoding may not be able
        // to express.
        out.setCodec("UTF-8");
        measure(out);
    } catch (const std::exception& e) {
        progress(QStringLiteral("failed: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}

// Receives folder, supplier id and query in the order in which main() passes them after
// --peak-child. Just these three fields are filled, because exercise_window reads no others.
int peak_child(const QStringList& args)
{
    TierData t;
    t.work_dir = args.at(0);
    t.busiest_id = args.at(1).toLongLong();
    t.query = args.at(2);
    exercise_window(t);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before the QApplication exists, as that is when the platform is chosen. A
    // value set by the caller is kept, so the benchmark can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet_offscreen_warnings);
    QApplication app(argc, argv);
    QApplication::setStyle(make_app_style());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Prompt::start_recording();

    // Taken from the application and not from argv, because QApplication removes the options meant
    // for Qt itself. mid(1) drops the program's name.
    QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args.first() == QLatin1String("--peak-child"))
        return peak_child(args.mid(1));
    // Only the preview rows: for a figure after a change of the preview alone.
    if (args.size() == 2 && args.first() == QLatin1String("--preview-only")) {
        return print_or_fail([&](QTextStream& out) {
            // The path is made absolute because measure_preview changes the current directory to
            // it and goes on using it afterwards; a relative one would then point elsewhere.
            const PreviewFigures pv = measure_preview(QDir(args.at(1)).absoluteFilePath(QStringLiteral("preview")), 30);
            Table table;
            preview_rows(table, pv);
            table.print(out);
            out << "\n";
            preview_note(out, pv);
        });
    }
    // Only the search inside the documents, at tier L: lr_bench --document-search WORK_DIR
    if (args.size() == 2 && args.first() == QLatin1String("--document-search")) {
        const QString dir = QDir(args.at(1)).absolutePath();
        // A folder of an earlier run is searched again, without writing it anew.
        const QString tier_dir = dir + QStringLiteral("/tier-L");
        DocumentSearchSamples samples;
        TierData l;
        l.work_dir = tier_dir;
        // The index file decides whether the folder is used again. In that case the documents and
        // characters still have to be counted, since the row's label states them.
        if (QFileInfo::exists(tier_dir + QStringLiteral("/data/suchindex.db"))) {
            count_document_texts(l.work_dir, samples);
        } else {
            l = generate_tier(Tier::L, tier_dir);
            fill_document_texts(l.work_dir, samples);
        }
        time_document_search(l.work_dir, 10, samples);
        Table table;
        add_document_search_rows(table, samples);
        QTextStream out(stdout);
        table.print(out);
        return 0;
    }
    // Declared before the remaining modes, which read their repetitions from it.
    Options opt;
    if (args.size() == 2 && args.first() == QLatin1String("--pdf-text")) {
        Table table;
        try {
            // Printing comes after the try block, so a failed extraction gives a message and exit
            // status 1 and no half table.
            pdf_text_row(table, QDir(args.at(1)).absolutePath(), opt.pdf_text_reps);
        } catch (const std::exception& e) {
            progress(QStringLiteral("failed: %1").arg(QString::fromUtf8(e.what())));
            return 1;
        }
        QTextStream out(stdout);
        out.setCodec("UTF-8");
        table.print(out);
        out << "\n" << kPdfTextNote;
        return 0;
    }
    // Only the renders and keystrokes of tier L, for a figure after a change of
    // the detail panel: lr_bench --render-only WORK_DIR (a tier of an earlier run is used again).
    if (args.size() == 2 && args.first() == QLatin1String("--render-only")) {
        return print_or_fail([&](QTextStream& out) {
            const QString work = QDir(args.at(1)).absolutePath();
            QDir().mkpath(work);
            const TierData l = tier_with_suppliers(work, Tier::L);
            QDir::setCurrent(l.work_dir);
            MainWindow w;
            w.show();
            settle();
            // Puts the busiest supplier on display first, so that the first loop below measures
            // showing the same supplier again from its first sample on.
            select_supplier(w, l.busiest_id);
            settle();
            std::vector<double> same, switched, typical;
            // As in the full run: the same supplier again, then right after another one, then the typical one.
            for (int rep = 0; rep < opt.render_reps; ++rep)
                same.push_back(time_ms([&] {
                    w.render_details(l.busiest_id);
                    settle();
                }));
            // The typical supplier is rendered outside the span, so each timed call has to replace
            // another supplier's panel.
            for (int rep = 0; rep < opt.render_reps; ++rep) {
                w.render_details(l.typical_id);
                settle();
                switched.push_back(time_ms([&] {
                    w.render_details(l.busiest_id);
                    settle();
                }));
            }
            // The loop before ends with the busiest supplier, so the first sample here includes
            // the change to another supplier and the later ones repeat the same.
            for (int rep = 0; rep < opt.render_reps; ++rep)
                typical.push_back(time_ms([&] {
                    w.render_details(l.typical_id);
                    settle();
                }));
            Table table;
            table.timed(QStringLiteral("render_details of the busiest supplier, L"), stats_of(same), 33.0);
            table.timed(QStringLiteral("render_details of the busiest supplier at L right after another supplier"),
                        stats_of(switched), 33.0);
            table.timed(QStringLiteral("render_details of a typical supplier at L"), stats_of(typical), 16.0);
            table.print(out);
        });
    }
    // Only the supplier list at L and XL, on local registers: the constructor
    // and the keystrokes of the busiest supplier's query, for a figure after a
    // change of the list: lr_bench --list-only WORK_DIR (tiers of an earlier run are used again).
    if (args.size() == 2 && args.first() == QLatin1String("--list-only")) {
        return print_or_fail([&](QTextStream& out) {
            const QString work = QDir(args.at(1)).absolutePath();
            QDir().mkpath(work);
            // Both tiers need the id of their busiest supplier, which a folder of an earlier run
            // does not supply by itself.
            const TierData tiers[2] = {tier_with_suppliers(work, Tier::L), tier_with_suppliers(work, Tier::XL)};
            std::vector<double> start[2], keys[2];
            // Both registers are opened in each round, with round -1 untimed, so L and XL are
            // compared under the same conditions.
            for (int rep = -1; rep < opt.startup_reps; ++rep)
                for (int i = 0; i < 2; ++i) {
                    QDir::setCurrent(tiers[i].work_dir);
                    std::unique_ptr<MainWindow> w;
                    const double ms = time_ms([&] { w = std::make_unique<MainWindow>(); });
                    if (rep >= 0)
                        start[i].push_back(ms);
                    w.reset();
                    settle();
                }
            // Written out because a reused tier carries no query of its own; both tiers thus get
            // the same six letters.
            const QString query = QStringLiteral("nordst");
            for (int i = 0; i < 2; ++i) {
                QDir::setCurrent(tiers[i].work_dir);
                MainWindow w;
                w.show();
                settle();
                // Its indexer's first round is not part of a keystroke.
                for (;;) {
                    // Without handling events here the indexer's results could not arrive and the
                    // loop would not end.
                    settle();
                    // Fetched anew on each pass. The wait is over when there is no indexer, or
                    // when it is not held back, not busy and ready, all three together: an indexer
                    // that has not begun yet is not busy either.
                    const DocumentIndexer* indexer = w.document_search_pane->indexer();
                    if (!indexer || (!w.document_search_pane->indexer_held() && !indexer->busy() && indexer->is_ready()))
                        break;
                    // Leaves the processor to the indexer between two looks instead of spinning.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                for (int rep = 0; rep < opt.key_reps; ++rep) {
                    // The field is emptied before the supplier is selected, because an entry
                    // filtered out of the list could not be found. Neither step is timed.
                    w.supplier_search->clear();
                    settle();
                    select_supplier(w, tiers[i].busiest_id);
                    settle();
                    // Each of the six prefixes is a sample of its own, so 4 rounds give 24 per
                    // tier.
                    for (int k = 1; k <= query.size(); ++k)
                        keys[i].push_back(time_ms([&] {
                            w.supplier_search->setText(query.left(k));
                            settle();
                        }));
                }
            }
            Table table;
            // XL is set against L: the register is ten times as large, and the factor handed over
            // is 2.
            table.against(QStringLiteral("Start-up: MainWindow constructor until the first supplier is rendered, XL"),
                          stats_of(start[1]), QStringLiteral("L"), stats_of(start[0]), 2.0);
            table.against(QStringLiteral("One keystroke in the supplier search, XL"), stats_of(keys[1]),
                          QStringLiteral("L"), stats_of(keys[0]), 2.0);
            table.print(out);
        });
    }
    // Only the start rows and the stalls of the long operations at M and L:
    // lr_bench --start-only WORK_DIR (tiers of an earlier run are used again).
    if (args.size() == 2 && args.first() == QLatin1String("--start-only")) {
        return print_or_fail([&](QTextStream& out) {
            const QString work = QDir(args.at(1)).absolutePath();
            QDir().mkpath(work);
            // tier_in is enough, since nothing below needs a particular supplier. S takes part in
            // the start figures but not in the stalls.
            const TierData tiers[3] = {tier_in(work, Tier::S), tier_in(work, Tier::M), tier_in(work, Tier::L)};
            StartFigures start;
            measure_constructor(tiers, opt.startup_reps, start);
            measure_whole_process(tiers, opt.process_reps, start);
            const QString big = work + QStringLiteral("/big/Preisliste Gesamt 2025.pdf");
            QDir().mkpath(QFileInfo(big).path());
            {
                // The fixed seed gives the same file contents in each run, and the block lets go
                // of the generator once the file is written.
                std::mt19937_64 rng(42);
                write_random(big, opt.upload_bytes, rng);
            }
            // Index 0 is M and index 1 is L, one behind the tiers array, hence tiers[i + 1] where
            // the rows are made. The large file serves both and is deleted after that.
            const TierStalls stalls[2] = {measure_tier_stalls(tiers[1], big, opt.stall_reps),
                                          measure_tier_stalls(tiers[2], big, opt.stall_reps)};
            QFile::remove(big);
            Table table;
            start_rows(table, start);
            for (int i = 0; i < 2; ++i)
                tier_stall_rows(table, tiers[i + 1], stalls[i], opt.upload_bytes);
            table.print(out);
            out << "\n" << kStartNote << kStallNote;
        });
    }
    // Recognised as the first argument only. It is removed, so that the check below finds the work
    // folder as the one argument left.
    if (!args.isEmpty() && args.first() == QLatin1String("--quick")) {
        opt = quick_options();
        args.removeFirst();
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: lr_bench [--quick] WORK_DIR | lr_bench --preview-only WORK_DIR | lr_bench "
                             "--start-only WORK_DIR | lr_bench --render-only WORK_DIR | lr_bench --list-only WORK_DIR\n");
        // 2 stands for a wrong call and 1 for a failed measurement, so a script can tell them
        // apart.
        return 2;
    }
    const QString work = QDir(args.first()).absolutePath();
    QDir().mkpath(work);
    try {
        // --- data -------------------------------------------------------------
        TierData tiers[3];
        // S, M and L have the enum values 0, 1 and 2 and serve as indexes of the arrays from here
        // on. XL would be 3, beyond their end. generate_tier fails on a folder that already holds
        // a database, so the full run needs a new work folder.
        for (Tier t : {Tier::S, Tier::M, Tier::L}) {
            const int i = int(t);
            const double ms =
                time_ms([&] { tiers[i] = generate_tier(t, QStringLiteral("%1/tier-%2").arg(work, tier_name(t))); });
            progress(QStringLiteral("tier %1 written in %2: %3 suppliers, %4 file records")
                         .arg(tier_name(t), fmt_ms(ms))
                         .arg(tiers[i].suppliers)
                         .arg(tiers[i].files));
        }

        // Every document with a text in the search index, as after reading them:
        // the windows below find nothing left to index.
        DocumentSearchSamples document_search[3];
        for (int i = 0; i < 3; ++i)
            fill_document_texts(tiers[i].work_dir, document_search[i]);
        progress(QStringLiteral("document texts indexed in %1 at L").arg(fmt_ms(document_search[2].fill_ms)));

        // --- start-up: the constructor ends with the first supplier rendered ----
        StartFigures start;
        measure_constructor(tiers, opt.startup_reps, start);

        // --- keystrokes and render: one shown window per tier -------------------
        std::unique_ptr<MainWindow> windows[3];
        for (int i = 0; i < 3; ++i) {
            // Three windows on three registers live in one process, which has a single current
            // directory. It is therefore set to the tier's folder before each window is created or
            // used.
            QDir::setCurrent(tiers[i].work_dir);
            windows[i] = std::make_unique<MainWindow>();
            windows[i]->show();
            settle();
            select_supplier(*windows[i], tiers[i].busiest_id);
            settle();
        }
        // A slow tier stops repeating once it has had its share of the run time.
        const double budget_ms = opt.quick ? 20000 : 90000;
        std::vector<double> keys[3];
        double keys_spent[3] = {0, 0, 0};
        // Rounds on the outside and tiers on the inside, so that the three are measured close
        // together in time.
        for (int rep = 0; rep < opt.key_reps; ++rep) {
            for (int i = 0; i < 3; ++i) {
                // Two rounds are guaranteed per tier. If a round at L takes 50 s, 100 s are spent
                // after the second; that is above the 90 s of a full run, and L is left out from
                // the third on while S and M go on.
                if (rep >= 2 && keys_spent[i] > budget_ms)
                    continue;
                QDir::setCurrent(tiers[i].work_dir);
                MainWindow& w = *windows[i];
                // Emptying the field is not timed. It gives each round the same start, so the
                // first letter is a change from the full list.
                w.supplier_search->setText(QString());
                settle();
                for (int k = 1; k <= tiers[i].query.size(); ++k) {
                    const QString typed = tiers[i].query.left(k);
                    keys[i].push_back(time_ms([&] {
                        w.supplier_search->setText(typed);
                        settle();
                    }));
                    keys_spent[i] += keys[i].back();
                }
                // Each prefix of the query matches the busiest supplier's name, so the selection
                // should survive the typing. If it does not, the samples contain the render of
                // some other supplier and mean something else; this is reported, and the run goes
                // on.
                if (w.current_supplier_id != tiers[i].busiest_id)
                    progress(QStringLiteral("warning: tier %1 search lost the busiest supplier").arg(i));
            }
        }
        // The same at L with a typical supplier selected: the list work without a large render.
        std::vector<double> typical_keys;
        {
            const TierData& l = tiers[2];
            MainWindow& w = *windows[2];
            QDir::setCurrent(l.work_dir);
            w.supplier_search->setText(QString());
            settle();
            // Comes after the field was emptied, since the query of the busiest supplier may have
            // filtered this one out.
            select_supplier(w, l.typical_id);
            settle();
            for (int rep = 0; rep < opt.key_reps; ++rep) {
                w.supplier_search->setText(QString());
                settle();
                for (int k = 1; k <= l.typical_query.size(); ++k) {
                    const QString typed = l.typical_query.left(k);
                    typical_keys.push_back(time_ms([&] {
                        w.supplier_search->setText(typed);
                        settle();
                    }));
                }
                if (w.current_supplier_id != l.typical_id)
                    progress(QStringLiteral("warning: the search lost the typical supplier"));
            }
        }
        progress(QStringLiteral("keystrokes done"));
        std::vector<double> render[3];
        double render_spent[3] = {0, 0, 0};
        for (int rep = 0; rep < opt.render_reps; ++rep) {
            for (int i = 0; i < 3; ++i) {
                // Works like the limit for keystrokes, but with ten guaranteed calls, as a single
                // render is a smaller step than a query of six letters.
                if (rep >= 10 && render_spent[i] > budget_ms)
                    continue;
                QDir::setCurrent(tiers[i].work_dir);
                render[i].push_back(time_ms([&] {
                    windows[i]->render_details(tiers[i].busiest_id);
                    settle();
                }));
                render_spent[i] += render[i].back();
            }
        }
        // The busiest supplier shown right after another one: its records are read anew.
        std::vector<double> switched_render;
        QDir::setCurrent(tiers[2].work_dir);
        for (int rep = 0; rep < opt.render_reps; ++rep) {
            // Not timed. It makes the busiest supplier's records stale on the panel, which the
            // loop before, showing one supplier over and over, did not do.
            windows[2]->render_details(tiers[2].typical_id);
            settle();
            switched_render.push_back(time_ms([&] {
                windows[2]->render_details(tiers[2].busiest_id);
                settle();
            }));
        }
        std::vector<double> typical_render;
        for (int rep = 0; rep < opt.render_reps; ++rep)
            typical_render.push_back(time_ms([&] {
                windows[2]->render_details(tiers[2].typical_id);
                settle();
            }));
        // The windows go before the following steps, so that their timers and memory do not take
        // part in them. settle() then carries out the deletions they have posted.
        for (auto& w : windows)
            w.reset();
        settle();
        // Leaves the folder of tier L, which was still the current directory, for the common work
        // folder.
        QDir::setCurrent(work);
        progress(QStringLiteral("render done"));
        const PreviewFigures preview = measure_preview(work + QStringLiteral("/preview"), opt.render_reps);
        progress(QStringLiteral("preview done"));

        // A third of the render repetitions: 10 in a full run and 1 in a quick one.
        time_document_search(tiers[2].work_dir, opt.render_reps / 3, document_search[2]);
        progress(QStringLiteral("document search done"));

        // --- peak memory: a fresh process doing the tier L work -------------------
        std::vector<double> peak_mb;
        // The resident peak is a high-water mark that never falls during a process's life. This
        // process has had three registers open, so the work at L needs a process of its own.
        for (int rep = 0; rep < opt.peak_reps; ++rep) {
            const TierData& l = tiers[2];
            // Starts this same executable again; the arguments are in the order peak_child reads
            // them. Its output is silenced to keep it out of the table on stdout.
            const Run run = run_program({QCoreApplication::applicationFilePath(), QStringLiteral("--peak-child"),
                                         l.work_dir, QString::number(l.busiest_id), l.query},
                                        work, true);
            if (run.exit_code != 0)
                throw std::runtime_error("the memory run failed");
            // From units of 1024 bytes to units of 10^6: 150,000 becomes 153.6 MB.
            peak_mb.push_back(double(run.maxrss_kb) * 1024 / 1e6);
        }
        progress(QStringLiteral("peak memory done"));

        // --- whole process: spawn to exit, window painted once --------------------
        measure_whole_process(tiers, opt.process_reps, start);

        // --- upload against cp ------------------------------------------------------
        const QString up = work + QStringLiteral("/upload");
        const QString big = work + QStringLiteral("/big/Preisliste Gesamt 2025.pdf");
        QDir().mkpath(up + QStringLiteral("/cp"));
        QDir().mkpath(QFileInfo(big).path());
        {
            std::mt19937_64 rng(42);
            // Random contents, so neither side gains from data that is easy to compress.
            write_random(big, opt.upload_bytes, rng);
        }
        std::vector<double> upload_ms, cp_ms, upload_stall;
        {
            SupplierService service(std::make_unique<Database>(up + QStringLiteral("/data/app.db")),
                                    std::make_unique<FileStorage>(up + QStringLiteral("/data/suppliers")));
            if (!service.login(QStringLiteral("admin"), default_admin_password()))
                throw std::runtime_error("admin login failed");
            const qint64 supplier = service.list_suppliers().value(0).id();
            const QString cp_target = up + QStringLiteral("/cp/Preisliste Gesamt 2025.pdf");
            // sync comes first so that data still waiting from the step before is not written at
            // this step's expense. The stored file is deleted after the clock has stopped, and
            // each upload therefore finds the register as the first one did.
            const auto upload = [&] {
                ::sync();
                FileRecord record;
                const double ms = time_ms([&] {
                    record = service.upload_file(supplier, QStringLiteral("preisliste_einkauf"), big,
                                                 QStringLiteral("2025-01-01"), QStringLiteral("admin"),
                                                 QStringLiteral("Gesamt"));
                });
                service.delete_file(record.id());
                return ms;
            };
            const auto copy = [&] {
                ::sync();
                // The time is that of the whole cp process, its start included. The target is
                // removed afterwards so that each copy creates a new file.
                const Run run = run_program({QStringLiteral("cp"), big, cp_target}, up, false);
                if (run.exit_code != 0)
                    throw std::runtime_error("cp failed");
                QFile::remove(cp_target);
                return run.ms;
            };
            // One of each without keeping the time, so that the source file is in the cache for
            // both before the first sample.
            upload();
            copy();
            for (int rep = 0; rep < opt.upload_reps; ++rep) {
                // The order changes with each round: upload, cp, cp, upload, upload, cp and so on.
                // Neither side always follows the other.
                if (rep % 2 == 0) {
                    upload_ms.push_back(upload());
                    cp_ms.push_back(copy());
                } else {
                    cp_ms.push_back(copy());
                    upload_ms.push_back(upload());
                }
            }
            // Measured apart from the times above, because here the upload runs on the worker
            // behind the dialog; the timed uploads were called directly, without that cost.
            for (int rep = 0; rep < opt.stall_reps; ++rep) {
                FileRecord stalled;
                upload_stall.push_back(longest_stall_ms(
                    QStringLiteral("Datei hochladen"), QStringLiteral("Dateien werden hochgeladen…"),
                    [&](const Progress& p) {
                        stalled = service.upload_file(supplier, QStringLiteral("preisliste_einkauf"), big,
                                                      QStringLiteral("2025-01-01"), QStringLiteral("admin"),
                                                      QStringLiteral("Gesamt"), p);
                    }));
                service.delete_file(stalled.id());
            }
        }
        progress(QStringLiteral("upload done"));
        // The same long operations on the registers of tiers M and L.
        const TierStalls tier_stalls[2] = {measure_tier_stalls(tiers[1], big, opt.stall_reps),
                                           measure_tier_stalls(tiers[2], big, opt.stall_reps)};
        // Not earlier, since the stall measurements at M and L upload this file as well.
        QFile::remove(big);

        // --- backup against zip, restore against unzip -----------------------------
        const QString bk = work + QStringLiteral("/backup");
        const QString data = bk + QStringLiteral("/data");
        // The generator may miss the requested total slightly, so the size really written is what
        // gets reported.
        const qint64 archive_bytes = make_archive_folder(data, opt.archive_files, opt.archive_bytes);
        progress(QStringLiteral("archive folder written: %1 files, %2 MB")
                     .arg(opt.archive_files)
                     .arg(double(archive_bytes) / 1e6, 0, 'f', 0));
        // One flag for both tools: if either is missing, backup and restore both lose their
        // reference and are listed with their times alone.
        const bool have_zip = have_program(QStringLiteral("zip")) && have_program(QStringLiteral("unzip"));
        const QString lib_zip = bk + QStringLiteral("/backup-program.zip");
        const QString ref_zip = bk + QStringLiteral("/backup-zip.zip");
        std::vector<double> backup_ms, zip_ms, restore_ms, unzip_ms;
        const auto do_backup = [&] {
            // The old archive goes before sync and before the clock, so deleting it is not part of
            // the backup time.
            QFile::remove(lib_zip);
            ::sync();
            return time_ms([&] { DataBackup::backup(data, lib_zip); });
        };
        const auto do_zip = [&] {
            QFile::remove(ref_zip); // zip -r would update an existing archive
            ::sync();
            // Runs in the parent folder with the relative name "data", so the entries start with
            // "data/" and not with the path of the work folder.
            const Run run = run_program({QStringLiteral("zip"), QStringLiteral("-r"), QStringLiteral("-q"),
                                         QStringLiteral("-6"), ref_zip, QStringLiteral("data")},
                                        bk, false);
            if (run.exit_code != 0)
                throw std::runtime_error("zip failed");
            return run.ms;
        };
        for (int rep = 0; rep < opt.archive_reps; ++rep) {
            // The side that goes first changes from round to round, as with upload and cp. Without
            // zip just the program's backup runs.
            if (rep % 2 == 0) {
                backup_ms.push_back(do_backup());
                if (have_zip)
                    zip_ms.push_back(do_zip());
            } else {
                if (have_zip)
                    zip_ms.push_back(do_zip());
                backup_ms.push_back(do_backup());
            }
        }
        QFile::remove(lib_zip);
        std::vector<double> backup_stall;
        // Each round writes the archive anew. The last one is kept on purpose: its size is printed
        // and all restores below read it, so at least one round is needed.
        for (int rep = 0; rep < opt.stall_reps; ++rep) {
            QFile::remove(lib_zip);
            backup_stall.push_back(longest_stall_ms(QStringLiteral("Backup"), QStringLiteral("Backup wird erstellt…"),
                                                    [&](const Progress& p) { DataBackup::backup(data, lib_zip, p); }));
        }
        const qint64 lib_zip_size = QFileInfo(lib_zip).size();
        // 0 if zip is not installed, because QFileInfo reports that for a file that does not
        // exist.
        const qint64 ref_zip_size = QFileInfo(ref_zip).size();
        QFile::remove(ref_zip);
        progress(QStringLiteral("backup done"));

        const QString rs = work + QStringLiteral("/restore");
        const QString restored = rs + QStringLiteral("/program/data");
        const QString unzipped = rs + QStringLiteral("/unzip");
        QDir().mkpath(rs + QStringLiteral("/program"));
        // The target is removed before the clock starts, so each restore creates the folder
        // instead of replacing one.
        const auto do_restore = [&] {
            QDir(restored).removeRecursively();
            ::sync();
            return time_ms([&] { DataBackup::restore(lib_zip, restored); });
        };
        const auto do_unzip = [&] {
            QDir(unzipped).removeRecursively();
            ::sync();
            // Unpacks the archive made by the program and not the one made by zip, so both sides
            // read the same input.
            const Run run = run_program(
                {QStringLiteral("unzip"), QStringLiteral("-q"), lib_zip, QStringLiteral("-d"), unzipped}, rs, false);
            if (run.exit_code != 0)
                throw std::runtime_error("unzip failed");
            return run.ms;
        };
        for (int rep = 0; rep < opt.archive_reps; ++rep) {
            if (rep % 2 == 0) {
                restore_ms.push_back(do_restore());
                if (have_zip)
                    unzip_ms.push_back(do_unzip());
            } else {
                if (have_zip)
                    unzip_ms.push_back(do_unzip());
                restore_ms.push_back(do_restore());
            }
        }
        // As with the backup, the stalls need runs of their own through the dialog and its worker.
        std::vector<double> restore_stall;
        for (int rep = 0; rep < opt.stall_reps; ++rep) {
            QDir(restored).removeRecursively();
            restore_stall.push_back(
                longest_stall_ms(QStringLiteral("Restore"), QStringLiteral("Daten werden wiederhergestellt…"),
                                 [&](const Progress& p) { DataBackup::restore(lib_zip, restored, p); }));
        }
        // The archive lies in the backup folder, so that folder can go only now that the last
        // restore is done.
        QDir(rs).removeRecursively();
        QDir(bk).removeRecursively();
        progress(QStringLiteral("restore done"));

        // --- the table ---------------------------------------------------------------
        Table table;
        start_rows(table, start);
        const Stats ks[3] = {stats_of(keys[0]), stats_of(keys[1]), stats_of(keys[2])};
        // The goals are 16 ms at M and 33 ms at L, and the median at L may be at most ten times
        // that at M.
        tiered(table, QStringLiteral("One keystroke in the supplier search"), ks, 16.0, 33.0, 10.0);
        table.timed(QStringLiteral("One keystroke in the supplier search, typical supplier at L"),
                    stats_of(typical_keys), 16.0);
        const Stats rd[3] = {stats_of(render[0]), stats_of(render[1]), stats_of(render[2])};
        tiered(table, QStringLiteral("render_details of the busiest supplier"), rd, 16.0, 33.0, 10.0);
        table.timed(QStringLiteral("render_details of the busiest supplier at L right after another supplier"),
                    stats_of(switched_render), 33.0);
        table.timed(QStringLiteral("render_details of a typical supplier at L"), stats_of(typical_render), 16.0);
        preview_rows(table, preview);
        add_document_search_rows(table, document_search[2]);
        table.against(QStringLiteral("Upload of one %1 MiB file").arg(opt.upload_bytes >> 20), stats_of(upload_ms),
                      QStringLiteral("cp"), stats_of(cp_ms), 1.1);
        // Names the requested size from the options, which keeps the label the same from run to
        // run even if the written sum differs a little.
        const QString folder = QStringLiteral("%1 MiB in %2 files").arg(opt.archive_bytes >> 20).arg(opt.archive_files);
        if (have_zip) {
            table.against(QStringLiteral("Backup of %1").arg(folder), stats_of(backup_ms),
                          QStringLiteral("zip -r -q -6"), stats_of(zip_ms), 1.0);
            table.against(QStringLiteral("Restore of that archive into a new folder"), stats_of(restore_ms),
                          QStringLiteral("unzip -q"), stats_of(unzip_ms), 1.25);
        } else {
            table.timed(QStringLiteral("Backup of %1 (zip missing: no reference)").arg(folder), stats_of(backup_ms));
            table.timed(QStringLiteral("Restore of that archive (unzip missing: no reference)"), stats_of(restore_ms));
        }
        // Gives the three stall rows of the generated folder and file the same wording and the
        // same goal of 100 ms.
        const auto stall_row = [&](const QString& figure, const std::vector<double>& samples) {
            table.timed(QStringLiteral("Longest event-loop stall during %1").arg(figure), stats_of(samples), 100);
        };
        stall_row(QStringLiteral("the upload of one %1 MiB file").arg(opt.upload_bytes >> 20), upload_stall);
        stall_row(QStringLiteral("the backup of %1").arg(folder), backup_stall);
        stall_row(QStringLiteral("the restore of that archive"), restore_stall);
        // tier_stalls holds M and L at 0 and 1, so the matching tier is one index further on.
        for (int i = 0; i < 2; ++i)
            tier_stall_rows(table, tiers[i + 1], tier_stalls[i], opt.upload_bytes);
        {
            // With a single repetition the median and the p95 are the same sample. The goal is
            // compared with the median.
            const Stats pm = stats_of(peak_mb);
            table.rows.push_back({QStringLiteral("Peak resident memory of a process working at tier L"),
                                  QString::number(pm.n), QStringLiteral("%1 MB").arg(pm.median, 0, 'f', 0),
                                  QStringLiteral("%1 MB").arg(pm.p95, 0, 'f', 0), QString(), QString(),
                                  QStringLiteral("< 200 MB"), verdict(pm.median < 200)});
        }

        // Measures and adds its row in one call, unlike the rows above, whose samples were
        // gathered before the table was begun.
        pdf_text_row(table, work, opt.pdf_text_reps);

        // Opened after the last measurement: if anything above throws, stdout stays empty and no
        // partial table can be taken for a result.
        QTextStream out(stdout);
        out.setCodec("UTF-8");
        table.print(out);
        out << "\n";
        // Counts and names are read from the tiers as generated, so these sentences follow the
        // data. The limits and repetitions written into the notes below are plain text and have to
        // be kept in step with the code by hand.
        out << "- Tiers: S = the sample data of a new data folder; M = " << tiers[1].suppliers << " suppliers, "
            << tiers[1].contacts << " contacts, " << tiers[1].files << " file records; L = " << tiers[2].suppliers
            << " suppliers, " << tiers[2].contacts << " contacts, " << tiers[2].files
            << " file records. The busiest supplier holds " << tiers[1].busiest_files << " (M) and "
            << tiers[2].busiest_files << " (L) of them in " << tiers[1].busiest_labels << " and "
            << tiers[2].busiest_labels << " labels over the three types, many versions per label.\n";
        out << "- Runs: timed samples; \"a + b\" for a figure and its reference, measured alternately in the same"
            << " run. p95 is the nearest rank (with ten samples the largest).\n";
        out << "- Start-up: tiers interleaved, one untimed construction each first; the supplier rendered is the first"
            << " in the list (S: \"" << start.first_rendered[0] << "\", M: \"" << start.first_rendered[1] << "\", L: \""
            << start.first_rendered[2] << "\").\n";
        out << kStartNote;
        out << "- Keystroke: the busiest supplier selected, the query \"" << tiers[1].query << "\" (S: \""
            << tiers[0].query << "\") typed letter by letter, each keystroke timed as setText on the search field"
            << " (filter, list and detail panel re-rendered) plus the event loop until idle (layout and paint of the"
            << " shown window). A tier that has spent 90 s stops after two queries.\n";
        out << "- Typical supplier at L: \"" << tiers[2].typical_name << "\" with " << tiers[2].typical_files
            << " file records, the median of all suppliers but the busiest; its query \"" << tiers[2].typical_query
            << "\" typed the same way, and render_details called " << opt.render_reps << " times.\n";
        out << "- render_details: tiers interleaved, each call with the event loop until idle. A tier that has spent"
            << " 90 s stops after ten calls. The same supplier shown again reads none of its records while their"
            << " count and highest id stay; \"right after another supplier\" renders the typical supplier untimed"
            << " before each call, so the busiest supplier's records are read anew (" << opt.render_reps
            << " calls).\n";
        preview_note(out, preview);
        out << "- Disk figures: sync before each timed step, caches left warm. Upload: one untimed run each first."
            << " Backup and restore: half the files random bytes, half CSV price lists; archive "
            << QString::number(double(lib_zip_size) / 1e6, 'f', 0) << " MB from the program, "
            << QString::number(double(ref_zip_size) / 1e6, 'f', 0) << " MB from zip.\n";
        out << kStallNote;
        out << "- Peak memory: ru_maxrss of a fresh process that opens tier L, shows the window, types the query and"
            << " renders the busiest supplier (MB = 10^6 bytes).\n";
        out << kPdfTextNote;
        if (opt.quick)
            out << "- Quick run: few repetitions and small files; the figures are not comparable.\n";
        progress(QStringLiteral("done"));
    } catch (const std::exception& e) {
        // Failures of the steps above end here with a message and status 1. The files written so
        // far stay in the work folder.
        progress(QStringLiteral("failed: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}

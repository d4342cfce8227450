/*
 * Measures, summarises and prints benchmark times, all of them in milliseconds. Raw samples are
 * condensed into a Stats value, which becomes one row of ready text, judged against a goal where
 * there is one; the rows are printed together at the end. Apart from this, a probe measures how
 * long the Qt event loop is blocked, and it sees ticks only while a loop runs in its thread.
 */
#pragma once

// Timing, statistics and the Markdown table of lr_bench and lr_bench_server.
#include <QObject>
#include <QString>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The clock is monotonic, so a change of the system time during a run can't distort a duration.
inline double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double time_ms(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return ms_since(start);
}

// The longest time the event loop goes without a tick of a 1 ms timer.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        // The lambda holds `this`, so a copied probe would leave it pointing at the wrong object.
        // The connection ends with timer_, a member, and so can't outlive the probe.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, ms_since(last_));
            last_ = Clock::now();
        });
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // Neither start resets longest_: a probe started twice reports the longest stall of both
    // periods.
    void start()
    {
        timer_.start(1);
        last_ = Clock::now();
    }
    // The first stall counts from `since`.
    void start(Clock::time_point since)
    {
        timer_.start(1);
        last_ = since;
    }
    // Up to now, the stall still going on included.
    double longest_ms() const { return std::max(longest_, ms_since(last_)); }

private:
    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    double longest_ = 0;
};

struct Stats {
    double median = 0;
    double p95 = 0;
    int n = 0;
};

// Takes a copy because it sorts. No samples give zeros with n = 0. With 30 samples p95 is at rank
// ceil(28.5) = 29, the second largest.
inline Stats stats_of(std::vector<double> samples)
{
    Stats s;
    s.n = int(samples.size());
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    // An even count takes the mean of the middle two: 1, 2, 3, 10 give 2.5.
    s.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    // Nearest rank: with ten samples this is the largest.
    s.p95 = samples[size_t(std::ceil(0.95 * double(n))) - 1];
    return s;
}

// The unit is chosen before rounding: 12345 gives "12.3 s", 12.34 gives "12.3 ms", but 999.7 still
// gives "1000 ms".
inline QString fmt_ms(double ms)
{
    if (ms >= 10000)
        return QStringLiteral("%1 s").arg(ms / 1000, 0, 'f', 1);
    if (ms >= 1000)
        return QStringLiteral("%1 s").arg(ms / 1000, 0, 'f', 2);
    if (ms >= 100)
        return QStringLiteral("%1 ms").arg(ms, 0, 'f', 0);
    if (ms >= 10)
        return QStringLiteral("%1 ms").arg(ms, 0, 'f', 1);
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', 2);
}

inline QString fmt_ratio(double r)
{
    return QStringLiteral("%1×").arg(r, 0, 'f', 2);
}

inline QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("**missed**");
}

struct Row {
    QString figure;
    QString runs;
    QString median;
    QString p95;
    QString reference;
    QString ratio;
    QString goal;
    QString result;
};

struct Table {
    std::vector<Row> rows;

    // Only the median is judged; p95 is just shown. Without a limit, goal and result stay blank.
    void timed(const QString& figure, const Stats& s, std::optional<double> limit_ms = std::nullopt)
    {
        Row r{figure, QString::number(s.n), fmt_ms(s.median), fmt_ms(s.p95), {}, {}, {}, {}};
        if (limit_ms) {
            // Limits from one minute up are written in minutes: 120000 becomes "≤ 2 min".
            r.goal = *limit_ms < 60000 ? QStringLiteral("≤ %1 ms").arg(*limit_ms)
                                       : QStringLiteral("≤ %1 min").arg(*limit_ms / 60000);
            r.result = verdict(s.median <= *limit_ms);
        }
        rows.push_back(r);
    }

    void against(const QString& figure, const Stats& s, const QString& ref_name, const Stats& ref, double limit)
    {
        // A reference without samples has the median 0, so the ratio is infinite or NaN and the
        // row counts as missed.
        const double ratio = s.median / ref.median;
        rows.push_back({figure, QStringLiteral("%1 + %2").arg(s.n).arg(ref.n), fmt_ms(s.median), fmt_ms(s.p95),
                        QStringLiteral("%1: %2 (p95 %3)").arg(ref_name, fmt_ms(ref.median), fmt_ms(ref.p95)),
                        fmt_ratio(ratio), QStringLiteral("≤ %1 × %2").arg(limit, 0, 'g', 3).arg(ref_name),
                        verdict(ratio <= limit)});
    }

    void print(QTextStream& out) const
    {
        out << "| Figure | Runs | Median | p95 | Reference (median) | Ratio | Goal | Result |\n";
        out << "| --- | ---: | ---: | ---: | --- | ---: | --- | --- |\n";
        for (const Row& r : rows)
            out << "| " << r.figure << " | " << r.runs << " | " << r.median << " | " << r.p95 << " | " << r.reference
                << " | " << r.ratio << " | " << r.goal << " | " << r.result << " |\n";
    }
};

} // namespace bench

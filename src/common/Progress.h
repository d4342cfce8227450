#pragma once

#include "common/AppError.h"

#include <QtGlobal>

#include <functional>
#include <utility>

// How a long operation tells its caller how far it is and learns that the user
// wants it stopped. Called on the thread doing the work; an empty Progress
// reports nothing and never stops.
class Progress {
public:
    // Bytes done of the total; returning false asks the operation to stop.
    using Report = std::function<bool(qint64 done, qint64 total)>;
    // Called when the operation can no longer be stopped without harm.
    using Committed = std::function<void()>;

    Progress() = default;
    explicit Progress(Report report, Committed committed = {})
        : report_(std::move(report)), committed_(std::move(committed))
    {
    }

    // False when the user asked to stop.
    bool report(qint64 done, qint64 total) const { return !report_ || report_(done, total); }
    // Reports and, when the user asked to stop, throws OperationCancelled.
    void step(qint64 done, qint64 total) const
    {
        if (!report(done, total))
            throw OperationCancelled();
    }
    // From here on the operation runs to its end; stopping is no longer offered.
    void commit() const
    {
        if (committed_)
            committed_();
    }
    // The same progress for one part of a larger whole: the part's bytes count
    // from `base` within `total`.
    Progress part(qint64 base, qint64 total) const
    {
        if (!report_)
            return *this;
        Report outer = report_;
        return Progress([outer, base, total](qint64 done, qint64) { return outer(base + done, total); }, committed_);
    }

private:
    Report report_;
    Committed committed_;
};

#include "ui/AsyncTask.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>

namespace {
int running_tasks = 0;
}

bool AsyncTask::running()
{
    return running_tasks > 0;
}

bool AsyncTask::quitting()
{
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
    return probe.exec(QEventLoop::ExcludeUserInputEvents) < 0;
}

void AsyncTask::run(const std::function<void()>& work, int slow_after_ms, const std::function<void()>& on_slow)
{
    ++running_tasks;
    struct Done {
        ~Done() { --running_tasks; }
    } done;
    std::exception_ptr error;
    bool finished = false;
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create([&work, &error] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }));
    // Queued: `finished` is emitted on the worker, the flag set here.
    QObject::connect(thread.get(), &QThread::finished, &loop, [&] {
        finished = true;
        loop.exit();
    });
    QTimer slow;
    slow.setSingleShot(true);
    QObject::connect(&slow, &QTimer::timeout, &loop, [&] { loop.exit(); });
    thread->start();
    if (on_slow && slow_after_ms >= 0)
        slow.start(slow_after_ms);

    // Until a modal dialog guards the window, a click could start something
    // that touches what the worker is using.
    bool guarded = false;
    while (!finished) {
        if (!guarded && on_slow && slow_after_ms >= 0 && !slow.isActive()) {
            on_slow();
            guarded = true;
        }
        // Once the application quits, loops return at once and the queued
        // end of the worker never arrives: it is waited for instead.
        if (loop.exec(guarded ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) < 0)
            break;
    }
    thread->wait();
    if (error)
        std::rethrow_exception(error);
}

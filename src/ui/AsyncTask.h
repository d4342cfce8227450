#pragma once

#include <functional>

// Runs work on a thread of its own and waits for it with the event loop
// running, so that timers fire and windows repaint while it works.
class AsyncTask {
public:
    // Returns once `work` has ended and rethrows what it threw. User input waits
    // until `slow_after_ms` has passed and `on_slow` has put up a modal dialog
    // that keeps it from the window; without `on_slow` it waits to the end.
    static void run(const std::function<void()>& work, int slow_after_ms = -1,
                    const std::function<void()>& on_slow = {});
    // True while work runs: what the event loop delivers meanwhile (timers,
    // socket notifications) must not touch the connection the worker uses.
    static bool running();
    // True once the application has been told to quit: event loops started
    // now return at once, so nothing long should begin. Runs the events
    // already posted (user input excluded) when it is not quitting.
    static bool quitting();
};

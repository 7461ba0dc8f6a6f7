#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

// A request to stop that every waiter hears at once. Requested once, never reset. Waiters sleep
// until the request (or a deadline of their own) and are woken by it, never by polling. Every
// member may be called from any thread.
//
// Built on a plain mutex and condition variable rather than std::stop_token: with mingw-w64's
// runtime a std::stop_callback still running when it is destroyed can hang its thread for good.
class StopSignal {
public:
    StopSignal() = default;
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    // Sets the signal and wakes every waiter and listener; later calls do nothing.
    void request();
    bool requested() const { return stopped.load(); }
    // Sleeps until the request or the deadline; true when requested.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;
    void wait() const;

    // While it lives, a request calls `wake` (once, on the requesting thread), so that a wait on
    // a condition of one's own ends on a stop as well: `wake` notifies that wait's condition
    // variable under its mutex, and the wait checks requested() in its predicate. A listener made
    // after the request calls `wake` at once. Make and destroy it without holding any lock that
    // `wake` takes.
    class Listener {
    public:
        Listener(const StopSignal &signal, std::function<void()> wake);
        ~Listener();
        Listener(const Listener &) = delete;
        Listener &operator=(const Listener &) = delete;

    private:
        const StopSignal &signal;
        std::list<std::function<void()>>::iterator entry;
    };

private:
    std::atomic<bool> stopped = false;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable std::list<std::function<void()>> listeners;
};

// A `wake` for a listener: notifies every waiter on `wake` under `mutex`.
inline std::function<void()> notifyUnder(std::mutex &mutex, std::condition_variable &wake) {
    return [&mutex, &wake] {
        std::lock_guard lock(mutex);
        wake.notify_all();
    };
}

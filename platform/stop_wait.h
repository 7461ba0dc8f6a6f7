#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

// Waits on `wake` until `ready()` holds, the token is stopped, or the deadline passes, and returns
// ready(). `lock` holds `wake`'s mutex on entry and on return.
//
// std::condition_variable_any's own stop-token wait hangs now and then with mingw-w64's runtime
// (seen under Wine); a stop callback that notifies a plain condition variable does not.
template <typename Ready>
bool waitUnlessStopped(std::unique_lock<std::mutex> &lock, std::condition_variable &wake,
                       std::stop_token stop, Ready ready,
                       std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    if (ready() || stop.stop_requested()) {
        return ready();
    }
    bool result = false;
    // The callback takes the mutex, so it is neither made nor destroyed with the mutex held: a
    // callback that runs at once, or one still running elsewhere, would wait for it forever.
    lock.unlock();
    {
        std::stop_callback notify(stop, [&] {
            std::lock_guard guard(*lock.mutex());
            wake.notify_all();
        });
        lock.lock();
        auto done = [&] { return ready() || stop.stop_requested(); };
        if (deadline) {
            wake.wait_until(lock, *deadline, done);
        } else {
            wake.wait(lock, done);
        }
        result = ready();
        lock.unlock();
    }
    lock.lock();
    return result;
}

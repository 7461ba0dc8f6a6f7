#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// Says whether the wait it is handed to should give up.
using StopCheck = std::function<bool()>;

// Waits on `wake` until `ready()` holds, `stopped()` does, or the deadline passes, and returns
// ready(). `lock` holds `wake`'s mutex on entry and on return.
//
// Stopping is noticed by looking every few milliseconds rather than through std::stop_callback:
// with mingw-w64's runtime a stop callback that is still running when it is destroyed can hang
// its thread for good (seen under Wine), and condition_variable_any's stop-token wait uses one.
template <typename Ready>
bool waitUnlessStopped(std::unique_lock<std::mutex> &lock, std::condition_variable &wake,
                       const StopCheck &stopped, Ready ready,
                       std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    constexpr auto look = std::chrono::milliseconds(20);
    while (!ready() && !stopped()) {
        auto now = std::chrono::steady_clock::now();
        if (deadline && now >= *deadline) {
            break;
        }
        auto until = now + look;
        if (deadline && *deadline < until) {
            until = *deadline;
        }
        wake.wait_until(lock, until);
    }
    return ready();
}

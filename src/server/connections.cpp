/*
 * Counts live connections under one mutex and serves each on a detached thread; waiters on the
 * condition variable are woken only when end brings the count to zero.
 */
#include "src/server/connections.h"

#include <system_error>
#include <thread>

void ConnectionCount::begin() {
    std::lock_guard lock(mutex);
    ++active;
}

void ConnectionCount::end() {
    std::lock_guard lock(mutex);
    if (--active == 0) {
        idle.notify_all();
    }
}

bool ConnectionCount::waitIdle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return idle.wait_until(lock, deadline, [this] { return active == 0; });
}

void ConnectionCount::waitIdle() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return active == 0; });
}

bool ConnectionThreads::enqueue(std::function<void()> serve) {
    // Counted before the thread exists, so a shutdown waiting for idle cannot slip in between
    // accepting a connection and serving it.
    count->begin();
    try {
        std::thread([keepAlive = keepAlive, count = count, serve = std::move(serve)] {
            serve();
            count->end();
        }).detach();
    } catch (const std::system_error &) {
        count->end(); // no thread to be had: the server closes the connection
        return false;
    }
    return true;
}

/*
 * Implements the stop request. The atomic flag lets requested() read without the lock, while
 * setting it and every edit of the listener list happen under the one mutex, so no waiter or
 * listener can miss the request.
 */
#include "base/stop_signal.h"

void StopSignal::request() {
    std::lock_guard lock(mutex);
    // exchange lets only the first call notify; later ones return at once.
    if (stopped.exchange(true)) {
        return;
    }
    changed.notify_all();
    // Under the signal's own lock: a listener cannot go away while it is being woken.
    for (auto &wake : listeners) {
        wake();
    }
}

bool StopSignal::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, [this] { return stopped.load(); });
}

void StopSignal::wait() const {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopped.load(); });
}

StopSignal::Listener::Listener(const StopSignal &signal, std::function<void()> wake)
    : signal(signal) {
    std::lock_guard lock(signal.mutex);
    entry = signal.listeners.insert(signal.listeners.end(), std::move(wake));
    if (signal.stopped.load()) {
        (*entry)();
    }
}

StopSignal::Listener::~Listener() {
    std::lock_guard lock(signal.mutex);
    signal.listeners.erase(entry);
}

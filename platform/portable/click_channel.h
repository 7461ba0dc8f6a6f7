#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

// Hands menu clicks to a waiting reader without queueing them: a click offered while nobody
// waits, or while the previous one has not been taken yet, is dropped.
class ClickChannel {
public:
    // Returns whether a reader took the click.
    bool offer(int item) {
        std::lock_guard lock(mutex);
        if (closed || waiting == 0 || pending) {
            return false;
        }
        pending = item;
        --waiting; // the reader is busy from now on
        wake.notify_all();
        return true;
    }

    // Waits for a click; nothing once closed.
    std::optional<int> wait() {
        std::unique_lock lock(mutex);
        ++waiting;
        wake.wait(lock, [this] { return pending.has_value() || closed; });
        if (!pending) {
            --waiting;
            return std::nullopt;
        }
        auto item = pending;
        pending.reset();
        return item;
    }

    // How many readers wait right now and have not been handed a click.
    int readers() {
        std::lock_guard lock(mutex);
        return waiting;
    }

    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        wake.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<int> pending;
    int waiting = 0;
    bool closed = false;
};

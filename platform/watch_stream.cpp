/*
 * The constructor starts a thread that polls the source at each tick and passes items one at a
 * time through the mutex-guarded waiting slot. next() takes them, and close() marks the end so
 * that next() stops blocking once the slot is empty.
 */
#include "platform/watch_stream.h"

#include "platform/stop_wait.h"

WatchStream::WatchStream(std::stop_token stop, WatchSource source, std::unique_ptr<Ticker> ticker)
    : source(std::move(source)), ticker(std::move(ticker)) {
    // Written before the thread starts, so the loop can read it without locking.
    remembered = this->source.changeCount();
    context = stop;
    thread = std::thread([this] { loop(); });
}

WatchStream::~WatchStream() {
    ending = true;
    if (thread.joinable()) {
        thread.join();
    }
}

std::optional<std::string> WatchStream::next() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return waiting.has_value() || closed; });
    if (!waiting) {
        return std::nullopt;
    }
    std::optional<std::string> item = std::move(waiting);
    waiting.reset();
    // Wakes deliver, which waits for the slot to empty.
    changed.notify_all();
    return item;
}

void WatchStream::loop() {
    StopCheck stop = [this] { return stopped(); };
    while (ticker->wait(stop)) {
        auto count = source.changeCount();
        if (count == remembered) {
            continue;
        }
        auto item = source.read();
        if (!item) {
            continue; // keep the old counter: try again at the next tick
        }
        remembered = count;
        // False means a stop came while the slot was still full; this item is dropped.
        if (!deliver(std::move(*item))) {
            break;
        }
    }
    close();
}

bool WatchStream::deliver(std::string item) {
    std::unique_lock lock(mutex);
    // While an item waits to be taken, neither delivery nor checking goes on.
    if (!waitUnlessStopped(
            lock, changed, [this] { return stopped(); }, [this] { return !waiting.has_value(); })) {
        return false;
    }
    waiting = std::move(item);
    changed.notify_all();
    return true;
}

void WatchStream::close() {
    std::lock_guard lock(mutex);
    closed = true;
    changed.notify_all();
}

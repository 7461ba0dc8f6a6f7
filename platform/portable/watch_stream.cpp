#include "platform/portable/watch_stream.h"

WatchStream::WatchStream(const StopSignal &stop, WatchSource source, std::unique_ptr<Ticker> ticker)
    : source(std::move(source)), ticker(std::move(ticker)),
      stopLink(stop, [this] { stopping.request(); }) {
    remembered = this->source.changeCount();
    thread = std::thread([this] { loop(); });
}

WatchStream::~WatchStream() {
    stopping.request();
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
    changed.notify_all();
    return item;
}

void WatchStream::loop() {
    while (ticker->wait(stopping)) {
        auto count = source.changeCount();
        if (count == remembered) {
            continue;
        }
        auto item = source.read();
        if (!item) {
            continue; // keep the old counter: try again at the next tick
        }
        remembered = count;
        if (!deliver(std::move(*item))) {
            break;
        }
    }
    close();
}

bool WatchStream::deliver(std::string item) {
    StopSignal::Listener listener(stopping, notifyUnder(mutex, changed));
    std::unique_lock lock(mutex);
    // While an item waits to be taken, neither delivery nor checking goes on.
    changed.wait(lock, [this] { return !waiting.has_value() || stopping.requested(); });
    if (waiting.has_value()) {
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

#include "platform/watch_stream.h"

#include "platform/stop_wait.h"

WatchStream::WatchStream(std::stop_token stop, WatchSource source, std::unique_ptr<Ticker> ticker)
    : source(std::move(source)), ticker(std::move(ticker)) {
    remembered = this->source.changeCount();
    thread = std::jthread([this](std::stop_token own) { loop(own); });
    forwardStop.emplace(stop, std::function<void()>([this] { thread.request_stop(); }));
}

WatchStream::~WatchStream() {
    forwardStop.reset();
    thread.request_stop();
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

void WatchStream::loop(std::stop_token stop) {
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
        if (!deliver(std::move(*item), stop)) {
            break;
        }
    }
    close();
}

bool WatchStream::deliver(std::string item, std::stop_token stop) {
    std::unique_lock lock(mutex);
    // While an item waits to be taken, neither delivery nor checking goes on.
    if (!waitUnlessStopped(lock, changed, stop, [this] { return !waiting.has_value(); })) {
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

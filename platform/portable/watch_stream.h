#pragma once

#include "platform/portable/ticker.h"

#include "base/stop_signal.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// What a clipboard facility offers the shared watch loop. Both calls run on the loop's thread.
struct WatchSource {
    // The system's change counter: it moves on every change of the clipboard and on emptying.
    std::function<std::uint64_t()> changeCount;
    // The clipboard's content of the watched kind, or nothing when there is none that can be read.
    std::function<std::optional<std::string>()> read;
};

// The stream of clipboard contents of one kind. Every tick it compares the change counter with
// the one it remembers; when they differ and content of its kind can be read, it delivers that
// content and remembers the new counter, otherwise it tries again at the next tick. It holds at
// most one undelivered item, and ends when the stop is requested.
class WatchStream {
public:
    // Reads the counter before returning, so nothing already on the clipboard is delivered.
    // `stop` must outlive the stream.
    WatchStream(const StopSignal &stop, WatchSource source, std::unique_ptr<Ticker> ticker);
    ~WatchStream(); // stops the loop and waits for it
    WatchStream(const WatchStream &) = delete;
    WatchStream &operator=(const WatchStream &) = delete;

    // Blocks until the next item, or returns nothing once the stream has ended. An item that was
    // waiting when the stream ended is still returned first.
    std::optional<std::string> next();

private:
    void loop();
    bool deliver(std::string item);
    void close();

    WatchSource source;
    std::unique_ptr<Ticker> ticker;
    std::uint64_t remembered = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> waiting;
    bool closed = false;

    // Requested by the caller's stop, or when the stream is destroyed.
    StopSignal stopping;
    StopSignal::Listener stopLink;
    std::thread thread; // last: joined before the members it uses go away
};

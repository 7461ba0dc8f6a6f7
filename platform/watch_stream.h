#pragma once

#include "platform/ticker.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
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
// most one undelivered item, and ends when its stop token is stopped.
class WatchStream {
public:
    // Reads the counter before returning, so nothing already on the clipboard is delivered.
    WatchStream(std::stop_token stop, WatchSource source, std::unique_ptr<Ticker> ticker);
    ~WatchStream(); // stops the loop and waits for it
    WatchStream(const WatchStream &) = delete;
    WatchStream &operator=(const WatchStream &) = delete;

    // Blocks until the next item, or returns nothing once the stream has ended. An item that was
    // waiting when the stream ended is still returned first.
    std::optional<std::string> next();

private:
    void loop();
    bool stopped() const { return context.stop_requested() || ending; }
    bool deliver(std::string item);
    void close();

    WatchSource source;
    std::unique_ptr<Ticker> ticker;
    std::uint64_t remembered = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> waiting;
    bool closed = false;

    std::stop_token context;
    std::atomic<bool> ending = false; // set when the stream is destroyed
    std::thread thread;               // last: joined before the members it uses go away
};

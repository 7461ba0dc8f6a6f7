#pragma once

#include "platform/clipboard.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// A clipboard held in memory, for tests: the program's side uses the SystemClipboard calls,
// the test plays the other programs on the desktop with copy...() and clear().
class MemoryClipboard final : public SystemClipboard {
public:
    explicit MemoryClipboard(TickerFactory ticks = [] {
        return makePeriodicTicker(std::chrono::seconds(1));
    });

    Error init() override;
    Error write(ClipboardKind kind, std::string_view bytes) override;
    std::unique_ptr<WatchStream> watch(const StopSignal &stop, ClipboardKind kind) override;

    // Another program copies.
    void copyText(std::string text);
    void copyImage(std::string png);
    void copyTextAndImage(std::string text, std::string png);
    void clear();

    struct Contents {
        std::optional<std::string> text;
        std::optional<std::string> image;
    };
    Contents contents() const;
    std::uint64_t changeCount() const;
    int writeCount() const;
    void failInitWith(Error error);
    // Every write fails with the error from now on, as when another program holds the clipboard.
    void failWritesWith(Error error);

private:
    void replace(Contents next);
    std::optional<std::string> read(ClipboardKind kind) const;

    TickerFactory ticks;
    mutable std::mutex mutex;
    Contents current;
    std::uint64_t counter = 1;
    int writes = 0;
    Error initError;
    Error writeError;
};

#pragma once

#include "platform/stop_wait.h"

#include <chrono>
#include <memory>

// Paces a clipboard watch: one tick per period.
class Ticker {
public:
    virtual ~Ticker() = default;
    // Blocks until the next tick. Returns false, within a few milliseconds, once `stopped` says so.
    virtual bool wait(const StopCheck &stopped) = 0;
};

// Ticks at start + n * period, like a wall-clock metronome: a slow consumer skips the ticks it
// missed instead of receiving a burst of them.
std::unique_ptr<Ticker> makePeriodicTicker(std::chrono::steady_clock::duration period);

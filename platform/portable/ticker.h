#pragma once

#include "base/stop_signal.h"

#include <chrono>
#include <functional>
#include <memory>

// Paces a clipboard watch: one tick per period.
class Ticker {
public:
    virtual ~Ticker() = default;
    // Blocks until the next tick; false, at once, when the stop is requested. The thread of the
    // watch it paces.
    virtual bool wait(const StopSignal &stop) = 0;
};

// Makes the ticker of each new watch.
using TickerFactory = std::function<std::unique_ptr<Ticker>()>;

// Ticks at start + n * period, like a wall-clock metronome: a slow consumer skips the ticks it
// missed instead of receiving a burst of them.
std::unique_ptr<Ticker> makePeriodicTicker(std::chrono::steady_clock::duration period);

#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

// Paces a clipboard watch: one tick per period.
class Ticker {
public:
    virtual ~Ticker() = default;
    // Blocks until the next tick. Returns false, at once, when the token is stopped.
    virtual bool wait(std::stop_token stop) = 0;
};

// Ticks at start + n * period, like a wall-clock metronome: a slow consumer skips the ticks it
// missed instead of receiving a burst of them.
std::unique_ptr<Ticker> makePeriodicTicker(std::chrono::steady_clock::duration period);

#pragma once

#include "tests/doubles/clipboard_memory.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

// Ticks on demand, so watch tests need no real seconds.
class ManualTicks {
public:
    ManualTicks();
    TickerFactory factory();
    // One tick for every ticker made so far.
    void tick();
    // Waits until every ticker has finished the work of the last tick and waits for the next.
    // A watch blocked on an item nobody takes never settles: take it first.
    void settle();
    // Waits until at least `count` tickers exist (watches opened on other threads) and settles.
    void waitForTickers(std::size_t count);

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};

/*
 * Lets a test drive watch tickers by hand. All tickers share one generation counter: a tick raises
 * it, and each ticker's wait returns once the generation passes the last one that ticker saw. Each
 * live ticker keeps a Waiter entry in a shared list, so settle can check that every ticker is back
 * in wait with the latest generation seen.
 */
#include "tests/doubles/manual_ticks.h"

struct ManualTicks::Shared {
    struct Waiter {
        std::uint64_t seen = 0;
        bool waiting = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;
    std::list<Waiter> waiters;
};

namespace {

class ManualTicker final : public Ticker {
public:
    explicit ManualTicker(std::shared_ptr<ManualTicks::Shared> shared) : shared(std::move(shared)) {
        std::lock_guard lock(this->shared->mutex);
        // A new ticker starts at the current generation, so ticks made before it existed never
        // wake it. List iterators stay valid while other tickers come and go.
        self = this->shared->waiters.insert(this->shared->waiters.end(),
                                            {this->shared->generation, false});
    }

    ~ManualTicker() override {
        std::lock_guard lock(shared->mutex);
        shared->waiters.erase(self);
        // Lets a waitForTickers call that is blocked on this entry re-check without it.
        shared->changed.notify_all();
    }

    bool wait(const StopSignal &stop) override {
        StopSignal::Listener listener(stop, notifyUnder(shared->mutex, shared->changed));
        std::unique_lock lock(shared->mutex);
        self->waiting = true;
        shared->changed.notify_all();
        shared->changed.wait(lock,
                             [&] { return shared->generation > self->seen || stop.requested(); });
        self->waiting = false;
        if (stop.requested()) {
            return false;
        }
        // Two ticks made before this wait wake it only once, because seen jumps straight to the
        // latest generation.
        self->seen = shared->generation;
        shared->changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<ManualTicks::Shared> shared;
    std::list<ManualTicks::Shared::Waiter>::iterator self;
};

} // namespace

ManualTicks::ManualTicks() : shared(std::make_shared<Shared>()) {}

TickerFactory ManualTicks::factory() {
    return [shared = shared] { return std::make_unique<ManualTicker>(shared); };
}

void ManualTicks::tick() {
    std::lock_guard lock(shared->mutex);
    ++shared->generation;
    shared->changed.notify_all();
}

void ManualTicks::settle() {
    waitForTickers(0);
}

void ManualTicks::waitForTickers(std::size_t count) {
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [this, count] {
        if (shared->waiters.size() < count) {
            return false;
        }
        for (const auto &waiter : shared->waiters) {
            if (!waiter.waiting || waiter.seen != shared->generation) {
                return false;
            }
        }
        return true;
    });
}

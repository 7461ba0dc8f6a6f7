#include "platform/portable/ticker.h"

namespace {

class PeriodicTicker final : public Ticker {
public:
    explicit PeriodicTicker(std::chrono::steady_clock::duration period)
        : period(period), next(std::chrono::steady_clock::now() + period) {}

    bool wait(const StopSignal &stop) override {
        // Sleeps until the tick itself: an idle program wakes once per period, no more.
        if (stop.waitUntil(next)) {
            return false;
        }
        auto now = std::chrono::steady_clock::now();
        while (next <= now) {
            next += period;
        }
        return true;
    }

private:
    std::chrono::steady_clock::duration period;
    std::chrono::steady_clock::time_point next;
};

} // namespace

std::unique_ptr<Ticker> makePeriodicTicker(std::chrono::steady_clock::duration period) {
    return std::make_unique<PeriodicTicker>(period);
}

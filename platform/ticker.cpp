/*
 * Each wait sleeps on a condition variable that nothing notifies, so it ends only at the scheduled
 * tick or on a stop request.
 */
#include "platform/ticker.h"

#include "platform/stop_wait.h"

#include <condition_variable>
#include <mutex>

namespace {

class PeriodicTicker final : public Ticker {
public:
    explicit PeriodicTicker(std::chrono::steady_clock::duration period)
        : period(period), next(std::chrono::steady_clock::now() + period) {}

    bool wait(const StopCheck &stopped) override {
        std::unique_lock lock(mutex);
        // Nothing else notifies: the wait ends at the deadline or on a stop request.
        waitUnlessStopped(
            lock, wake, stopped, [] { return false; }, next);
        // A stop wins even when the deadline has also passed, so no tick follows a stop request.
        if (stopped()) {
            return false;
        }
        auto now = std::chrono::steady_clock::now();
        // Skips every missed tick: with a one-second period, next at 3 s and now at 5.4 s, next
        // becomes 6 s.
        while (next <= now) {
            next += period;
        }
        return true;
    }

private:
    std::chrono::steady_clock::duration period;
    std::chrono::steady_clock::time_point next;
    std::mutex mutex;
    std::condition_variable wake;
};

} // namespace

std::unique_ptr<Ticker> makePeriodicTicker(std::chrono::steady_clock::duration period) {
    return std::make_unique<PeriodicTicker>(period);
}

#include "base/stop_signal.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(StopSignal, WakesEveryKindOfWaiterAtOnce) {
    StopSignal stop;
    std::mutex mutex;
    std::condition_variable wake;
    bool ownCondition = false;
    std::thread plain([&] { stop.wait(); });
    std::thread timed(
        [&] { EXPECT_TRUE(stop.waitUntil(std::chrono::steady_clock::time_point::max())); });
    std::thread listening([&] {
        StopSignal::Listener listener(stop, notifyUnder(mutex, wake));
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return ownCondition || stop.requested(); });
    });
    stop.request();
    stop.request(); // a second request changes nothing
    plain.join();
    timed.join();
    listening.join();
    EXPECT_TRUE(stop.requested());
    EXPECT_FALSE(ownCondition);
}

TEST(StopSignal, ADeadlineEndsAWaitWithoutARequest) {
    StopSignal stop;
    EXPECT_FALSE(stop.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
    EXPECT_FALSE(stop.requested());
}

TEST(StopSignal, AListenerMadeAfterTheRequestIsWokenAtOnce) {
    StopSignal stop;
    stop.request();
    int woken = 0;
    StopSignal::Listener listener(stop, [&] { ++woken; });
    EXPECT_EQ(woken, 1);
}

// Requests racing with waiters that come and go, over and over: a wait that could miss its wake-up
// or a listener that could hang at its end shows here (mingw-w64's own stop callbacks did, under
// Wine, within a few thousand rounds).
TEST(StopSignal, ThreeThousandRoundsOfRequestsRacingWithWaiters) {
    for (int round = 0; round < 3000; ++round) {
        StopSignal stop;
        std::mutex mutex;
        std::condition_variable wake;
        std::thread waiter([&] {
            StopSignal::Listener listener(stop, notifyUnder(mutex, wake));
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stop.requested(); });
        });
        std::thread sleeper(
            [&] { stop.waitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1)); });
        stop.request();
        waiter.join();
        sleeper.join();
    }
}

} // namespace

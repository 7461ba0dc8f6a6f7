#include "src/server/handler_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A job that waits until released, as a handler waits on a held clipboard or a slow notification.
struct HeldJob {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    std::function<void()> job() {
        return [this] {
            started.set_value();
            released.wait();
        };
    }
};

TEST(HandlerPool, JobsPostedBehindAWaitingJobStillRun) {
    HeldJob held; // outlives the pool, whose threads end when it goes
    HandlerPool pool(2);
    pool.post(held.job());
    held.started.get_future().wait();

    // The first quick job leaves the other thread guarding what the held one leaves waiting; the
    // next ones are taken while the held job still waits, whichever way they are handed over.
    for (int i = 0; i < 5; ++i) {
        auto ran = std::make_shared<std::promise<void>>();
        pool.post([ran] { ran->set_value(); });
        EXPECT_EQ(ran->get_future().wait_for(10s), std::future_status::ready) << "job " << i;
        std::this_thread::sleep_for(3ms); // past the looking time: the other thread sleeps again
    }
    held.release.set_value();
}

TEST(HandlerPool, EveryJobFromManyPostersRunsOnceBeforeJoinReturns) {
    std::atomic<int> runs = 0;
    {
        HandlerPool pool(4);
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p) {
            posters.emplace_back([&] {
                for (int i = 0; i < 2500; ++i) {
                    pool.post([&runs] { runs.fetch_add(1, std::memory_order_relaxed); });
                }
            });
        }
        for (auto &poster : posters) {
            poster.join();
        }
        pool.join();
        EXPECT_EQ(runs.load(), 10000);
    }
    EXPECT_EQ(runs.load(), 10000);
}

} // namespace

#pragma once

#include "platform/tasks.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Tasks on threads the test can wait for: it knows when every task has ended.
class JoinedTasks final : public TaskStarter {
public:
    ~JoinedTasks() override { joinAll(); }

    void start(std::function<void()> task) override {
        std::lock_guard lock(mutex);
        ++running;
        threads.emplace_back([this, task = std::move(task)] {
            task();
            std::lock_guard done(mutex);
            --running;
            ended.notify_all();
        });
    }
    // Waits (a generous bound) until no task runs; false when some still do.
    bool waitAllEnded(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex);
        return ended.wait_for(lock, limit, [this] { return running == 0; });
    }
    int startedCount() {
        std::lock_guard lock(mutex);
        return static_cast<int>(threads.size());
    }
    void joinAll() {
        std::vector<std::thread> all;
        {
            std::lock_guard lock(mutex);
            all.swap(threads);
        }
        for (auto &thread : all) {
            thread.join();
        }
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    std::vector<std::thread> threads;
};

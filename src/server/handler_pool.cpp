#include "src/server/handler_pool.h"

#include <chrono>

namespace {

// Long enough to catch the next request of a busy phone or browser, short enough to cost nothing
// worth measuring when none comes.
constexpr auto lookFor = std::chrono::microseconds(50);

} // namespace

HandlerPool::HandlerPool(int count) {
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([this] { work(); });
    }
}

HandlerPool::~HandlerPool() {
    join();
}

void HandlerPool::post(std::function<void()> job) {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
    ++queued;
    // A thread that is looking takes it; otherwise a sleeping one is woken.
    if (looking == 0 && sleeping > 0) {
        ready.notify_one();
    }
}

void HandlerPool::join() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        ready.notify_all();
    }
    for (auto &thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void HandlerPool::work() {
    std::unique_lock lock(mutex);
    bool mayLook = true;
    while (true) {
        if (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            --queued;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            mayLook = true;
            continue;
        }
        if (stopping) {
            return;
        }
        // One thread at a time looks; the others sleep.
        if (mayLook && looking == 0) {
            ++looking;
            lock.unlock();
            auto until = std::chrono::steady_clock::now() + lookFor;
            while (queued.load(std::memory_order_relaxed) == 0 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            lock.lock();
            --looking;
            mayLook = false;
            continue;
        }
        ++sleeping;
        ready.wait(lock);
        --sleeping;
        mayLook = true;
    }
}

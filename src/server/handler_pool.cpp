#include "src/server/handler_pool.h"

#include <chrono>

namespace {

// Long enough to catch the next request of a busy phone or browser, short enough to cost nothing
// worth measuring when none comes.
constexpr auto lookFor = std::chrono::microseconds(50);
// How long a job may wait behind a busy thread before another thread takes it.
constexpr auto guardEvery = std::chrono::milliseconds(1);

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
    std::unique_lock lock(mutex);
    jobs.push_back(std::move(job));
    ++queued;
    // A looking thread takes it, and so does a busy one when its job ends, or the guard within a
    // millisecond; otherwise a sleeping thread is woken.
    bool wake = looking == 0 && sleeping > 0 && !(busy > 0 && guarded);
    lock.unlock();
    if (wake) {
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
            ++busy;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            --busy;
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
        // While a job runs, one thread guards what it leaves waiting; with none running, the
        // pool sleeps until a job comes.
        if (busy > 0 && !guarded) {
            guarded = true;
            ready.wait_for(lock, guardEvery);
            guarded = false;
            mayLook = false;
        } else {
            ready.wait(lock);
            mayLook = true;
        }
        --sleeping;
    }
}

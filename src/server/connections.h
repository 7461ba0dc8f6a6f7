#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Counts the connections being served, so a shutdown can wait for them to end.
class ConnectionCount {
public:
    void begin();
    void end();
    // True once no connection is left, false when the deadline passed first.
    bool waitIdle(std::chrono::steady_clock::time_point deadline);
    void waitIdle();

private:
    std::mutex mutex;
    std::condition_variable idle;
    int active = 0;
};

// Serves every connection on a thread of its own, so an idle or slow phone never delays another.
// `keepAlive` is held by each thread until its connection ends: it owns the server the
// connection runs on. Shutting down does not wait; the shutdown task waits on the count instead,
// with its time limit.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    ConnectionThreads(std::shared_ptr<void> keepAlive, std::shared_ptr<ConnectionCount> count)
        : keepAlive(std::move(keepAlive)), count(std::move(count)) {}

    bool enqueue(std::function<void()> serve) override;
    void shutdown() override {}

private:
    std::shared_ptr<void> keepAlive;
    std::shared_ptr<ConnectionCount> count;
};

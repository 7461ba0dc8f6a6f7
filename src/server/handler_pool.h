#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A small fixed pool of threads for the request handlers, so that a handler that waits never
// holds up the I/O thread. Handing a job over must be cheap, since every request takes two such
// hand-overs, and on two cores every thread woken for a short job costs more than the job: a
// thread that has just finished a job looks for the next one for a few tens of microseconds
// before it sleeps, and while a job runs, new jobs are left to the thread running it, with one
// other thread waking each millisecond to take what is still waiting, in case that job is one
// that waits. A sleeping thread is woken only when no thread will come for a job. Idle, the
// pool sleeps. Any thread may post.
class HandlerPool {
public:
    explicit HandlerPool(int threads);
    ~HandlerPool(); // runs what is queued, then joins the threads
    HandlerPool(const HandlerPool &) = delete;
    HandlerPool &operator=(const HandlerPool &) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run and the threads have ended.
    void join();

private:
    void work();

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    std::atomic<std::size_t> queued = 0; // jobs.size(), for looking without the lock
    int looking = 0;                     // threads looking for a job without sleeping
    int sleeping = 0;
    int busy = 0;         // threads running a job
    bool guarded = false; // a thread sleeps for a millisecond only, to take what a busy one left
    bool stopping = false;
    std::vector<std::thread> threads;
};

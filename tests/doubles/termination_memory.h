#pragma once

#include "platform/termination.h"

#include <mutex>
#include <thread>

// A request to end that the test makes by hand, as a terminal would.
class ManualTermination final : public TerminationFacility {
public:
    ~ManualTermination() override {
        if (thread.joinable()) {
            thread.join();
        }
    }
    void onRequest(std::function<void()> request) override {
        std::lock_guard lock(mutex);
        pending = std::move(request);
    }
    // Runs the request on a thread of its own, as the real facilities do; false when none was
    // asked for.
    bool trigger() {
        std::lock_guard lock(mutex);
        if (!pending || thread.joinable()) {
            return false;
        }
        thread = std::thread(pending);
        return true;
    }

private:
    std::mutex mutex;
    std::function<void()> pending;
    std::thread thread;
};

/*
 * Records the argument list of each start under a mutex instead of launching anything, and returns
 * a set refusal in place of recording.
 */
#pragma once

#include "platform/process.h"

#include <mutex>
#include <vector>

// Remembers every start instead of starting anything; can be told to refuse.
class RecordingProcessStarter final : public ProcessStarter {
public:
    Error start(const std::vector<std::string> &argv) override {
        std::lock_guard lock(mutex);
        // A refused start is not recorded, so all lists only the accepted starts.
        if (refusal) {
            return refusal;
        }
        started.push_back(argv);
        return {};
    }

    std::vector<std::vector<std::string>> all() const {
        std::lock_guard lock(mutex);
        return started;
    }
    void refuseWith(Error error) {
        std::lock_guard lock(mutex);
        refusal = std::move(error);
    }

private:
    mutable std::mutex mutex;
    std::vector<std::vector<std::string>> started;
    Error refusal;
};

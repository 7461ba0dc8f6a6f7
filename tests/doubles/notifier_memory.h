#pragma once

#include "platform/notifier.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// Remembers every notification instead of showing it; can be told to refuse, or to hold each
// caller until the test releases it (a notification that takes its time).
class RecordingNotifier final : public Notifier {
public:
    struct Shown {
        std::string title;
        std::string message;
        std::string iconPath;
        bool operator==(const Shown &) const = default;
    };

    Error show(const std::string &title, const std::string &message,
               const std::string &iconPath) override {
        std::unique_lock lock(mutex);
        if (holding) {
            ++held;
            changed.notify_all();
            changed.wait(lock, [this] { return !holding; });
            --held;
        }
        if (refusal) {
            return refusal;
        }
        shown.push_back({title, message, iconPath});
        return {};
    }

    std::vector<Shown> all() const {
        std::lock_guard lock(mutex);
        return shown;
    }
    void refuseWith(Error error) {
        std::lock_guard lock(mutex);
        refusal = std::move(error);
    }

    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release() {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    // Waits (a generous bound) until a caller is being held.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return held > 0; });
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int held = 0;
    std::vector<Shown> shown;
    Error refusal;
};

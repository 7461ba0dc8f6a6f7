#pragma once

#include "platform/notifier.h"

#include <mutex>
#include <vector>

// Remembers every notification instead of showing it; can be told to refuse.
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
        std::lock_guard lock(mutex);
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

private:
    mutable std::mutex mutex;
    std::vector<Shown> shown;
    Error refusal;
};

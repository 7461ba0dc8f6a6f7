#pragma once

#include "platform/notifier.h"

// For a program without a desktop: every notification is refused, so the log says why none shows.
class HeadlessNotifier final : public Notifier {
public:
    Error show(const std::string &, const std::string &, const std::string &) override {
        return Error("no desktop notification facility");
    }
};

#pragma once

#include "platform/tray.h"

#include <condition_variable>
#include <mutex>

// A tray without an icon, for machines without a desktop: it only runs the callbacks and waits.
class HeadlessTray final : public TrayFacility {
public:
    void run(std::function<void()> onReady, std::function<void()> onExit) override;
    void quit() override;

private:
    std::mutex mutex;
    std::condition_variable quitRequested;
    bool quitting = false;
};

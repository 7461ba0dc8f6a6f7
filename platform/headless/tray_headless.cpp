#include "platform/headless/tray_headless.h"

#include <thread>

void HeadlessTray::run(std::function<void()> onReady, std::function<void()> onExit) {
    std::thread(std::move(onReady)).detach();
    {
        std::unique_lock lock(mutex);
        quitRequested.wait(lock, [this] { return quitting; });
    }
    onExit();
}

void HeadlessTray::quit() {
    std::lock_guard lock(mutex);
    quitting = true;
    quitRequested.notify_all();
}

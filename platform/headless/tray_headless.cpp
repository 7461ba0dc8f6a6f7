/*
 * run starts onReady on a detached thread, waits until quit sets quitting under the mutex, then
 * calls onExit on its own thread. Items are numbered by their index in checkMarks in the order
 * they were added, and plain items count as unchecked. quit also closes the click channel.
 */
#include "platform/headless/tray_headless.h"

#include <thread>

void HeadlessTray::run(std::function<void()> onReady, std::function<void()> onExit) {
    // Detached, so onReady can add items or call quit while run waits.
    std::thread(std::move(onReady)).detach();
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and a quit that came before the wait began.
        quitRequested.wait(lock, [this] { return quitting; });
    }
    onExit();
}

void HeadlessTray::quit() {
    {
        std::lock_guard lock(mutex);
        quitting = true;
        quitRequested.notify_all();
    }
    clicks.close();
}

TrayItem HeadlessTray::addItem(const std::string &, const std::string &) {
    std::lock_guard lock(mutex);
    checkMarks.push_back(false);
    return static_cast<TrayItem>(checkMarks.size() - 1);
}

TrayItem HeadlessTray::addCheckbox(const std::string &, const std::string &, bool checked) {
    std::lock_guard lock(mutex);
    checkMarks.push_back(checked);
    return static_cast<TrayItem>(checkMarks.size() - 1);
}

bool HeadlessTray::isChecked(TrayItem item) {
    std::lock_guard lock(mutex);
    // at throws std::out_of_range for a number that no add call gave out.
    return checkMarks.at(static_cast<std::size_t>(item));
}

void HeadlessTray::check(TrayItem item) {
    std::lock_guard lock(mutex);
    checkMarks.at(static_cast<std::size_t>(item)) = true;
}

void HeadlessTray::uncheck(TrayItem item) {
    std::lock_guard lock(mutex);
    checkMarks.at(static_cast<std::size_t>(item)) = false;
}

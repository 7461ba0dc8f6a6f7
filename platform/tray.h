#pragma once

#include <functional>

// The notification-area icon and the loop that owns the main thread.
class TrayFacility {
public:
    virtual ~TrayFacility() = default;

    // Runs on the main thread until quit: creates the icon, calls onReady on a thread of its own
    // (without waiting for it), runs the loop, and after quit calls onExit on this thread.
    // When the session ends (log off, shutdown) it calls onExit and lets the system end the
    // process.
    virtual void run(std::function<void()> onReady, std::function<void()> onExit) = 0;

    // Removes the icon, calls onExit and ends run. Any thread; only the first call counts.
    virtual void quit() = 0;
};

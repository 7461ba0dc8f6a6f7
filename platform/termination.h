#pragma once

#include <functional>

// Requests to end the process that come from outside the tray: Ctrl+C, and SIGTERM on Linux.
class TerminationFacility {
public:
    virtual ~TerminationFacility() = default;
    // Calls `request` once, on a thread of its own, at the first such request. Called once, on
    // the main thread, before the program starts any other thread; does not block.
    virtual void onRequest(std::function<void()> request) = 0;
};

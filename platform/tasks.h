#pragma once

#include <functional>

// Starts the program's long-running tasks: the service, the watchers, the menu's click loop.
class TaskStarter {
public:
    virtual ~TaskStarter() = default;
    // Runs `task` on a thread of its own and returns at once, without waiting for it. Any thread.
    virtual void start(std::function<void()> task) = 0;
};

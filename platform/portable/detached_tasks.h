#pragma once

#include "platform/tasks.h"

#include <thread>

// Tasks nobody waits for: the process ends without them.
class DetachedTasks final : public TaskStarter {
public:
    void start(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
};

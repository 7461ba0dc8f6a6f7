#pragma once

#include "platform/process.h"

// Starts programs with posix_spawn, each as a fresh process: its own process group, no signals
// blocked or ignored, no descriptors but 0-2. A detached thread reaps every child.
class LinuxProcessStarter final : public ProcessStarter {
public:
    Error start(const std::vector<std::string> &argv) override;
};

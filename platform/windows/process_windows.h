#pragma once

#include "platform/process.h"

// Starts programs with CreateProcessW. A bare name is looked up along PATH alone (with the
// extensions of PATHEXT), never in the working directory first as CreateProcessW itself would.
class WindowsProcessStarter final : public ProcessStarter {
public:
    Error start(const std::vector<std::string> &argv) override;
};

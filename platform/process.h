#pragma once

#include "base/error.h"

#include <string>
#include <vector>

// Starting other programs.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;

    // Starts argv[0] with the arguments after it, in a new process group, with this process's
    // standard handles (where valid), environment and working directory; does not wait for it.
    // A program path with a directory part is used as it is (relative to the working directory);
    // a bare name is looked up along the executable search path. Any thread; returns once the
    // process exists or could not be made.
    virtual Error start(const std::vector<std::string> &argv) = 0;
};

// The command that opens a URL in the user's default browser, the URL as one argument.
std::vector<std::string> browserCommand(const std::string &url);

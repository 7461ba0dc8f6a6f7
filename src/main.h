#pragma once

#include "base/stop_signal.h"
#include "src/app.h"
#include "src/log.h"
#include "src/platform.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// One run of the program. The tasks it starts use what it holds, so it must outlive them: the
// entry points end the process without destroying it, and tests wait for the tasks first.
class Program {
public:
    // Log lines go to `errors` (standard error), the request log to `output` (standard output).
    Program(Platform &platform, std::ostream &errors, std::ostream &output);
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Reads the options, then gives the calling (main) thread to the tray until it quits. Returns
    // the exit status. `args` is the whole argument vector, program path first.
    int run(const std::vector<std::string> &args);

private:
    void OnReady();
    void OnExit();

    Platform &platform;
    std::ostream &errors;
    Logger log;
    Logger requestLog;
    std::optional<App> app;
    // Cancelling it stops the service and the watchers.
    StopSignal shutdownContext;
};

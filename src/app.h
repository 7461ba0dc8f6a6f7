#pragma once

#include "base/clock.h"
#include "src/assets.h"
#include "src/autorun.h"
#include "src/clipboard.h"
#include "src/html_template.h"
#include "src/log.h"
#include "src/platform.h"
#include "src/server/devices.h"
#include "src/settings.h"

#include <atomic>
#include <functional>
#include <string>

// The records and facilities one running program works with. The program builds one at start;
// a test builds a fresh one per case, with its own server on its own port.
struct App {
    App(RuntimeSettings settings, std::string execPath, Logger &log, Logger &requestLog,
        Platform &platform, std::function<void(int status)> exitProcess)
        : settings(std::move(settings)), execPath(std::move(execPath)), log(log),
          requestLog(requestLog), platform(platform), exitProcess(std::move(exitProcess)) {}
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    RuntimeSettings settings;
    std::string execPath; // element 0 of the argument vector, as received
    Logger &log;          // standard error
    Logger &requestLog;   // standard output: one line per HTTP request
    Platform &platform;
    // Ends the process at once with the status; tests watch it instead.
    std::function<void(int status)> exitProcess;
    // The templates of the guide page and of the phone recipe's page, parsed at start.
    HtmlTemplate guidePage;
    HtmlTemplate phonePage;
    // The phone shortcut's share link; the build's placeholder when no shortcut is published.
    std::string shortcutsUrl{assets::shortcutsUrl()};
    WallClock clock = systemWallClock();
    // Set once a settings change has started the successor: there is only ever one.
    std::atomic<bool> restartUnderway = false;
    ClipboardState clipboard{};
    DeviceTable devices{};
    AutoRunRecord autoRun{};
};

#pragma once

#include "platform/clipboard.h"
#include "platform/network.h"
#include "platform/notifier.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "src/autorun.h"
#include "src/clipboard.h"
#include "src/log.h"
#include "src/server/devices.h"
#include "src/settings.h"

#include <atomic>
#include <functional>
#include <string>

// The records and facilities one running program works with. main builds one; a test builds a
// fresh one per case, with its own server on its own port.
struct App {
    RuntimeSettings settings;
    std::string execPath; // element 0 of the argument vector, as received
    Logger &log;          // standard error
    Logger &requestLog;   // standard output: one line per HTTP request
    SystemClipboard &systemClipboard;
    Notifier &notifier;
    ProcessStarter &processes;
    Registry &registry;
    NetworkFacility &network;
    // Ends the process at once with the status; tests watch it instead.
    std::function<void(int status)> exitProcess;
    WallClock clock = systemWallClock();
    // Set once a settings change has started the successor: there is only ever one.
    std::atomic<bool> restartUnderway = false;
    ClipboardState clipboard{};
    DeviceTable devices{};
    AutoRunRecord autoRun{};
};

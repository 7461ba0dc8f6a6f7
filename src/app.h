#pragma once

#include "platform/clipboard.h"
#include "platform/notifier.h"
#include "src/autorun.h"
#include "src/clipboard.h"
#include "src/log.h"
#include "src/server/devices.h"
#include "src/settings.h"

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
    ClipboardState clipboard{};
    DeviceTable devices{};
    AutoRunRecord autoRun{};
};

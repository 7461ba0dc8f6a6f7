#pragma once

#include "platform/clipboard.h"
#include "platform/network.h"
#include "platform/notifier.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/tray.h"

#include <string>
#include <vector>

// The facilities the program runs on, chosen by the platform's entry point.
struct Platform {
    SystemClipboard &clipboard;
    TrayFacility &tray;
    Notifier &notifier;
    ProcessStarter &processes;
    Registry &registry;
    NetworkFacility &network;
};

// Reads the options, then gives the calling (main) thread to the tray until it quits. Returns the
// exit status. `args` is the whole argument vector, program path first.
int runProgram(const std::vector<std::string> &args, Platform &platform);

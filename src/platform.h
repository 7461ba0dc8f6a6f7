#pragma once

#include "autorun/registry.h"
#include "platform/clipboard.h"
#include "platform/network.h"
#include "platform/notifier.h"
#include "platform/process.h"
#include "platform/tasks.h"
#include "platform/termination.h"
#include "platform/tray.h"

// The facilities a program runs on, chosen by its entry point (real ones) or by a test (doubles).
struct Platform {
    SystemClipboard &clipboard;
    TrayFacility &tray;
    Notifier &notifier;
    ProcessStarter &processes;
    Registry &registry;
    NetworkFacility &network;
    TerminationFacility &termination;
    TaskStarter &tasks;
};

#pragma once

#include "autorun/autorun.h"

#include <mutex>

struct App;

// The process's entry, composed at start from its own argument vector; after start it is read
// and replaced only under autoRunEntryLock.
struct AutoRunRecord {
    std::mutex autoRunEntryLock;
    AutoRunEntry entry;
};

// The program's login-start operations: each copies the process's entry under its lock and hands
// the copy to the registration component.
AutoRunQuery QueryAutoRun(App &app);
Error EnableAutoRun(App &app);
Error DisableAutoRun(App &app);

#pragma once

#include <functional>

// Calls `request` (once, on a thread of its own) when the user asks the process to end from a
// terminal: Ctrl+C, or SIGTERM on Linux. Call before any other thread is started.
void onTerminationRequest(std::function<void()> request);

#pragma once

#include "base/error.h"

// Stops the process with the error: its text goes to standard error, and the exit status is 1.
[[noreturn]] void stopWithError(const Error &error);

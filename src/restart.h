#pragma once

#include "src/app.h"

#include <cstdint>
#include <string>

// Replaces this process with a new instance of the same program carrying the given options:
// rewrites the login-start command line first when registered, starts the successor, then ends
// this process with status 0 (or status 1 with the error on standard error when the start fails).
void Restart(App &app, const std::string &port, const std::string &password, std::int64_t notify);

#pragma once

#include "src/app.h"

#include <string>

// The first IPv4 address (dotted decimal) of an interface that is up and not loopback, in the
// system's order; empty when there is none. A failed listing is logged.
std::string GetLocalIP(App &app);

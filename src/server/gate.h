#pragma once

#include "src/server/router.h"

#include <string>
#include <string_view>

struct App;

inline constexpr std::string_view unknownDevice = "<Unknown Device>";

// The display name of a device from its "X-Client-Name" header.
std::string clientNameFromHeader(std::string_view header);

// Compares in time that does not depend on where the texts differ.
bool passwordMatches(std::string_view given, std::string_view expected);

// The gate in front of the clipboard and settings routes, in this order. Both run on the
// request's header alone.
// Names the client from "X-Client-Name".
bool clientNameStep(Exchange &exchange);
// With a password configured, refuses a request whose "X-Password" differs: 403.
bool authStep(App &app, Exchange &exchange);

#pragma once

#include "src/server/router.h"
#include "src/server/throttle.h"

#include <string>
#include <string_view>

struct App;

inline constexpr std::string_view unknownDevice = "<Unknown Device>";

// The display name of a device from its "X-Client-Name" header.
std::string clientNameFromHeader(std::string_view header);

// Compares in time that does not depend on where the texts differ.
bool passwordMatches(std::string_view given, std::string_view expected);

// What the gate keeps from one request to the next.
struct GateState {
    explicit GateState(WallClock clock) : throttle(std::move(clock)) {}

    PasswordThrottle throttle;
};

// The steps run on the request's header alone, before its body is read.
// Every request: refuses a "Host" that does not name this computer with 403.
bool hostStep(App &app, Exchange &exchange);
// In front of the clipboard and settings routes, in this order. Names the client from
// "X-Client-Name".
bool clientNameStep(Exchange &exchange);
// With a password configured, refuses a request whose "X-Password" differs (403), and every
// request from an address that guessed wrong too often (429).
bool authStep(App &app, GateState &gate, Exchange &exchange);

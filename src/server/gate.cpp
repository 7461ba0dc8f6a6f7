/*
 * Runs the checks that need only the request header. Each step returns true to let the request go
 * on, or writes an error reply and returns false. The password step records successes and failures
 * per address in the gate's throttle and asks it whether an address is locked out.
 */
#include "src/server/gate.h"

#include "base/quote.h"
#include "src/app.h"
#include "src/server/host_header.h"
#include "src/server/json_reply.h"
#include "src/server/percent.h"

#include <algorithm>

std::string clientNameFromHeader(std::string_view header) {
    auto name = percentDecodePathSegment(header);
    // A header that does not decode, or decodes to nothing, gives unknownDevice, so every exchange
    // gets a name.
    if (!name || name->empty()) {
        return std::string(unknownDevice);
    }
    return *name;
}

bool passwordMatches(std::string_view given, std::string_view expected) {
    // Every byte of the longer text is looked at whatever the outcome, so the time taken tells
    // nothing about how much of a guess was right.
    std::size_t length = std::max(given.size(), expected.size());
    // A length mismatch alone marks a difference, since the zero padding could otherwise match:
    // "ab" against "ab" followed by a NUL byte would pass.
    unsigned difference = given.size() != expected.size() ? 1U : 0U;
    for (std::size_t i = 0; i < length; ++i) {
        auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        difference |= a ^ b;
    }
    return difference == 0;
}

bool hostStep(App &app, Exchange &exchange) {
    auto host = exchange.request.findHeader("Host");
    // The computer's name is asked for each time: it may change while the program runs.
    if (!host ||
        isAcceptedHost(*host, [&app] { return app.platform.network.hostName().value_or(""); })) {
        return true;
    }
    app.log.println("[Warn] refused request for host " + quoteForMessage(*host) + " from " +
                    escapeForMessage(exchange.request.remoteAddr));
    replyError(exchange.response, 403, "forbidden");
    return false;
}

bool clientNameStep(Exchange &exchange) {
    exchange.clientName = clientNameFromHeader(exchange.header("X-Client-Name"));
    return true;
}

bool authStep(App &app, GateState &gate, Exchange &exchange) {
    const auto &password = app.settings.password;
    // With no password configured, every request passes and the throttle is never touched.
    if (password.empty()) {
        return true;
    }
    const auto &address = exchange.request.remoteAddr;
    // The lockout is checked before comparing, so a locked address gets 429 even with the right
    // password.
    if (gate.throttle.isLockedOut(address)) {
        replyError(exchange.response, 429, "too many attempts");
        return false;
    }
    if (passwordMatches(exchange.header("X-Password"), password)) {
        gate.throttle.recordSuccess(address);
        return true;
    }
    if (auto lockOut = gate.throttle.recordFailure(address)) {
        app.log.println("[Warn] too many wrong passwords from " + escapeForMessage(address) +
                        ": refused for " + std::to_string(lockOut->count()) + " s");
    }
    replyError(exchange.response, 403, "wrong password");
    return false;
}

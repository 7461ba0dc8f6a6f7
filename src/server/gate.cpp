#include "src/server/gate.h"

#include "src/app.h"
#include "src/server/json_reply.h"
#include "src/server/percent.h"

#include <algorithm>

std::string clientNameFromHeader(std::string_view header) {
    auto name = percentDecodePathSegment(header);
    if (!name || name->empty()) {
        return std::string(unknownDevice);
    }
    return *name;
}

bool passwordMatches(std::string_view given, std::string_view expected) {
    // Every byte of the longer text is looked at whatever the outcome, so the time taken tells
    // nothing about how much of a guess was right.
    std::size_t length = std::max(given.size(), expected.size());
    unsigned difference = given.size() != expected.size() ? 1U : 0U;
    for (std::size_t i = 0; i < length; ++i) {
        auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        difference |= a ^ b;
    }
    return difference == 0;
}

bool clientNameStep(Exchange &exchange) {
    exchange.clientName = clientNameFromHeader(exchange.header("X-Client-Name"));
    return true;
}

bool authStep(App &app, Exchange &exchange) {
    const auto &password = app.settings.password;
    if (password.empty() || passwordMatches(exchange.header("X-Password"), password)) {
        return true;
    }
    replyError(exchange.response, 403, "wrong password");
    return false;
}

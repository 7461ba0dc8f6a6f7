#include "src/server/loopback.h"

#include "base/ascii.h"
#include "src/server/host_header.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Dotted-decimal IPv4 in 127.0.0.0/8.
bool isLoopbackIPv4(std::string_view text) {
    return isIPv4Literal(text) && text.starts_with("127.");
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

} // namespace

bool isLoopbackAddress(std::string_view address) {
    if (address == "::1") {
        return true;
    }
    constexpr std::string_view mapped = "::ffff:";
    if (address.size() > mapped.size() &&
        equalsIgnoringCase(address.substr(0, mapped.size()), mapped)) {
        address.remove_prefix(mapped.size());
    }
    return isLoopbackIPv4(address);
}

bool isLoopbackHost(std::string_view host) {
    std::string_view name = host;
    if (host.starts_with('[')) {
        auto close = host.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        // The name keeps its brackets, so only "[::1]" can match below; an unbracketed "::1"
        // splits at its first colon into an empty name and fails.
        name = host.substr(0, close + 1);
        host.remove_prefix(close + 1);
    } else {
        auto colon = host.find(':');
        name = host.substr(0, colon);
        host.remove_prefix(colon == std::string_view::npos ? host.size() : colon);
    }
    // What may follow the name: nothing, or a port.
    if (!host.empty() && !(host.front() == ':' && allDigits(host.substr(1)))) {
        return false;
    }
    return equalsIgnoringCase(name, "localhost") || name == "[::1]" || isLoopbackIPv4(name);
}

bool isLoopbackOrigin(std::string_view origin) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (origin.size() > scheme.size() &&
            equalsIgnoringCase(origin.substr(0, scheme.size()), scheme)) {
            return isLoopbackHost(origin.substr(scheme.size()));
        }
    }
    return false;
}

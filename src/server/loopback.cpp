#include "src/server/loopback.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Four decimal parts of at most three digits, each up to 255, the first 127.
bool isLoopbackIPv4(std::string_view text) {
    int parts = 0;
    while (true) {
        auto dot = text.find('.');
        auto part = text.substr(0, dot);
        if (!allDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) {
            return false;
        }
        if (parts == 0 && part != "127") {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        text.remove_prefix(dot + 1);
    }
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

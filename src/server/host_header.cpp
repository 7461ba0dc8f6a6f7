/*
 * Validates a Host header value. hostNameOf splits off an optional numeric port. The name is then
 * accepted as an IPv4 or bracketed IPv6 literal, as localhost, or as the computer's own name alone
 * or followed by a domain, all ignoring letter case. The IPv6 check counts 16-bit groups, a
 * trailing dotted IPv4 counting as two, and a single "::" standing for at least one missing group.
 */
#include "src/server/host_header.h"

#include "base/hex.h"
#include "src/server/http_message.h"

#include <algorithm>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}

// Letters, digits and hyphens in labels separated by dots, with an optional final dot.
bool isDomain(std::string_view text) {
    if (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::size_t label = 0;
    for (char c : text) {
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
        } else if (isDigit(c) || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // A label longer than 63 characters is refused, the DNS limit for one label.
            if (++label > 63) {
                return false;
            }
        } else {
            return false;
        }
    }
    // A double final dot, as in "a..", leaves an empty last label once one dot is removed, and
    // fails here.
    return label > 0;
}

// The groups of an IPv6 address without brackets or zone; an embedded IPv4 address at the end
// counts as two.
bool isIPv6(std::string_view text) {
    int groups = 0;
    bool elided = false;
    if (text.starts_with("::")) {
        elided = true;
        text.remove_prefix(2);
        if (text.empty()) {
            return true;
        }
    }
    while (true) {
        auto colon = text.find(':');
        auto group = text.substr(0, colon);
        if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
            return isIPv4Literal(group) && (elided ? groups + 2 <= 7 : groups + 2 == 8);
        }
        if (group.empty() || group.size() > 4 ||
            !std::all_of(group.begin(), group.end(),
                         [](char c) { return hexDigitValue(c) >= 0; })) {
            return false;
        }
        ++groups;
        if (colon == std::string_view::npos) {
            return elided ? groups <= 7 : groups == 8;
        }
        text.remove_prefix(colon + 1);
        if (text.starts_with(':')) {
            if (elided) {
                return false; // "::" only once
            }
            elided = true;
            text.remove_prefix(1);
            if (text.empty()) {
                // A trailing "::", as in "1:2::", ends here with at most seven groups written.
                return groups <= 7;
            }
        }
    }
}

} // namespace

std::optional<std::string_view> hostNameOf(std::string_view host) {
    std::string_view name;
    if (host.starts_with('[')) {
        auto close = host.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        name = host.substr(0, close + 1);
    } else {
        name = host.substr(0, host.find(':'));
    }
    auto rest = host.substr(name.size());
    // After the name only nothing, or a colon followed by up to five digits, may come: ":8080"
    // passes, and so does a bare ":", while ":80a" or "[::1]x" fails.
    if (!rest.empty() && !(rest.front() == ':' && rest.size() <= 6 && allDigits(rest.substr(1)))) {
        return std::nullopt;
    }
    return name;
}

bool isIPv4Literal(std::string_view text) {
    int parts = 0;
    while (true) {
        auto dot = text.find('.');
        auto part = text.substr(0, dot);
        // At most three digits per part keeps the value under 1000, so it cannot overflow before
        // the 255 check.
        if (part.empty() || part.size() > 3 || !allDigits(part)) {
            return false;
        }
        int value = 0;
        for (char c : part) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            return parts == 4;
        }
        if (parts == 4) {
            return false;
        }
        text.remove_prefix(dot + 1);
    }
}

bool isBracketedIPv6Literal(std::string_view text) {
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    text = text.substr(1, text.size() - 2);
    // The zone starts at the escaped percent "%25", as a URL writes it, and its name may use
    // letters, digits, "-", "_" and ".".
    auto zone = text.find("%25");
    if (zone != std::string_view::npos) {
        auto name = text.substr(zone + 3);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                       c == '_' || c == '.';
            })) {
            return false;
        }
        text = text.substr(0, zone);
    }
    return isIPv6(text);
}

bool isAcceptedHost(std::string_view host, const std::function<std::string()> &nameOfComputer) {
    auto name = hostNameOf(host);
    if (!name) {
        return false;
    }
    if (isIPv4Literal(*name) || isBracketedIPv6Literal(*name) ||
        equalsIgnoringCase(*name, "localhost") || equalsIgnoringCase(*name, "localhost.")) {
        return true;
    }
    auto computerName = nameOfComputer();
    // An empty computer name accepts nothing. For a computer named "desk", "Desk.fritz.box"
    // matches, while "desktop" passes the prefix and fails on its suffix.
    if (computerName.empty() || name->size() < computerName.size() ||
        !equalsIgnoringCase(name->substr(0, computerName.size()), computerName)) {
        return false;
    }
    auto suffix = name->substr(computerName.size());
    return suffix.empty() || suffix == "." || (suffix.front() == '.' && isDomain(suffix.substr(1)));
}

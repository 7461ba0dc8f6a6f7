/*
 * Parses signed decimal versions and reads the X-Version header through that parser, replying 400
 * when the header is absent or does not parse.
 */
#include "src/server/version.h"

#include "src/server/json_reply.h"

#include <charconv>

std::optional<std::int64_t> parseVersion(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Parsed as a magnitude first so that the lowest value, whose magnitude has no positive
    // counterpart, still fits.
    std::uint64_t magnitude = 0;
    // A second sign, as in "+-5", fails here because the target is unsigned. Trailing text, as in
    // "12a", fails the end check.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t limit = std::uint64_t(1) << 63;
    if (negative) {
        if (magnitude > limit) {
            return std::nullopt;
        }
        // Example: "-9223372036854775808" gives a magnitude of 2^63. 0 - magnitude wraps to 2^63
        // as an unsigned value, which converts to the lowest int64.
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> versionOfRequest(Exchange &exchange) {
    auto text = exchange.header("X-Version");
    if (text.empty()) {
        replyError(exchange.response, 400, "missing version");
        return std::nullopt;
    }
    auto version = parseVersion(text);
    if (!version) {
        replyError(exchange.response, 400, "invalid version");
    }
    return version;
}

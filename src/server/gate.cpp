#include "src/server/gate.h"

#include "src/hex.h"

#include <algorithm>

std::optional<std::string> percentDecodePathSegment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int high = hexDigitValue(text[i + 1]);
        int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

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

/*
 * ASCII case folding that ignores the locale: the char overload maps A-Z to a-z and leaves every
 * other byte unchanged, UTF-8 bytes included; the other two build on it.
 */
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Letter case as protocols fold it: A-Z only, whatever the locale.
constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so texts of different length never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

inline std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return lowerAscii(c); });
    return lower;
}

#pragma once

#include <string>
#include <string_view>

// Every byte as a "%XX" escape, the hexadecimal digits in upper or lower case.
inline std::string escapeEveryByte(std::string_view bytes, bool upper = true) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

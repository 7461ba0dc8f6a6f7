#include "base/quote.h"

#include "base/hex.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// For characters from U+0080 up: the ones that would be invisible or disturb a terminal line.
// Covers controls, separators and spaces other than U+0020, format characters, private use and
// noncharacters; unassigned code points are shown as they are.
bool isPrintable(char32_t c) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range hidden[] = {
        {0x0080, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},    {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},    {0x08E2, 0x08E2},
        {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},    {0x2028, 0x202F},
        {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},    {0xE000, 0xF8FF},
        {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A},
        {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    if ((c & 0xFFFE) == 0xFFFE) { // U+xxFFFE and U+xxFFFF in every plane
        return false;
    }
    return std::none_of(std::begin(hidden), std::end(hidden),
                        [&](const Range &r) { return c >= r.first && c <= r.last; });
}

void appendQuotedAscii(std::string &out, char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\a':
        out += "\\a";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\v':
        out += "\\v";
        return;
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        appendHex(out, static_cast<unsigned char>(c), 2);
    } else {
        out += c;
    }
}

} // namespace

std::string escapeForMessage(std::string_view value) {
    std::string out;
    while (!value.empty()) {
        const auto lead = static_cast<unsigned char>(value[0]);
        if (lead < 0x80) {
            appendQuotedAscii(out, value[0]);
            value.remove_prefix(1);
            continue;
        }
        const auto decoded = decodeUtf8(value);
        if (!decoded.valid) {
            // Each byte that does not start a valid sequence is shown on its own.
            out += "\\x";
            appendHex(out, lead, 2);
            value.remove_prefix(1);
            continue;
        }
        if (isPrintable(decoded.value)) {
            out += value.substr(0, decoded.length);
        } else if (decoded.value < 0x10000) {
            out += "\\u";
            appendHex(out, decoded.value, 4);
        } else {
            out += "\\U";
            appendHex(out, decoded.value, 8);
        }
        value.remove_prefix(decoded.length);
    }
    return out;
}

std::string quoteForMessage(std::string_view value) {
    return '"' + escapeForMessage(value) + '"';
}

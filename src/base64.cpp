/*
 * Encodes and decodes standard Base64. Encoding writes into a string already filled with '=', so
 * the padding is whatever the tail leaves untouched. Decoding looks each character up in a
 * 256-entry table built at compile time; the table maps a byte to its digit value or to one of
 * three markers. A fast path decodes four plain digits at a time, and a per-character path handles
 * line breaks, padding and rejection.
 */
#include "src/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Values of the decoding table beyond the 64 digits.
constexpr std::uint8_t invalid = 0xFF;
constexpr std::uint8_t lineBreak = 0xFE;
constexpr std::uint8_t pad = 0xFD;

// Every byte starts as invalid; only the 64 digits, CR, LF and '=' get other values. All markers
// are 64 or more, so one OR of four values can test whether all four are digits.
constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    table['\r'] = lineBreak;
    table['\n'] = lineBreak;
    table['='] = pad;
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

std::uint8_t lookup(char c) {
    return decodeTable[static_cast<unsigned char>(c)];
}

// Skips line breaks from pos on; returns the position of the next other character.
std::size_t skipLineBreaks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && lookup(text[pos]) == lineBreak) {
        ++pos;
    }
    return pos;
}

} // namespace

std::string encodeBase64(std::string_view bytes) {
    // Length rounds up to whole quanta: 4 bytes give (4+2)/3*4 = 8 characters. The two characters
    // the tail skips stay '='.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char *dst = out.data();
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 3; left -= 3, src += 3, dst += 4) {
        const std::uint32_t v = (std::uint32_t(src[0]) << 16) | (src[1] << 8) | src[2];
        dst[0] = alphabet[v >> 18];
        dst[1] = alphabet[(v >> 12) & 0x3F];
        dst[2] = alphabet[(v >> 6) & 0x3F];
        dst[3] = alphabet[v & 0x3F];
    }
    if (left > 0) {
        // One leftover byte yields two digits and "=="; two yield three digits and "=". Example:
        // "M" (0x4D) gives v=0x4D0000, digits 19 and 16, so the output is "TQ==".
        const std::uint32_t v = (std::uint32_t(src[0]) << 16) | (left == 2 ? src[1] << 8 : 0);
        dst[0] = alphabet[v >> 18];
        dst[1] = alphabet[(v >> 12) & 0x3F];
        if (left == 2) {
            dst[2] = alphabet[(v >> 6) & 0x3F];
        }
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // This is an upper bound, since each four characters give at most three bytes. Line breaks and
    // padding only shrink the output, which is trimmed at the end.
    std::string out(text.size() / 4 * 3, '\0');
    char *dst = out.data();
    std::uint32_t bits = 0; // the digits of the quantum read so far
    int digits = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Whole quanta without line breaks take one step; they are nearly all of the text.
        if (digits == 0 && text.size() - pos >= 4) {
            const std::uint32_t a = lookup(text[pos]);
            const std::uint32_t b = lookup(text[pos + 1]);
            const std::uint32_t c = lookup(text[pos + 2]);
            const std::uint32_t d = lookup(text[pos + 3]);
            // If any of the four is a marker or invalid, the OR reaches 64 or more. That quantum
            // then goes through the per-character path, which either handles it or fails.
            if ((a | b | c | d) < 64) {
                const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
                dst[0] = static_cast<char>(v >> 16);
                dst[1] = static_cast<char>(v >> 8);
                dst[2] = static_cast<char>(v);
                dst += 3;
                pos += 4;
                continue;
            }
        }
        const std::uint8_t value = lookup(text[pos++]);
        if (value < 64) {
            bits = (bits << 6) | value;
            if (++digits == 4) {
                dst[0] = static_cast<char>(bits >> 16);
                dst[1] = static_cast<char>(bits >> 8);
                dst[2] = static_cast<char>(bits);
                dst += 3;
                bits = 0;
                digits = 0;
            }
        } else if (value == pad) {
            // Two digits need "==", three need "="; then only line breaks may follow.
            if (digits < 2) {
                return std::nullopt;
            }
            if (digits == 2) {
                pos = skipLineBreaks(text, pos);
                if (pos == text.size() || lookup(text[pos]) != pad) {
                    return std::nullopt;
                }
                ++pos;
            }
            if (skipLineBreaks(text, pos) != text.size()) {
                return std::nullopt;
            }
            // The shift aligns a partial quantum to the top, and the low bits of the last digit
            // are dropped unchecked. Example: "QQ==" gives 0x410, shifted to 0x410000, which
            // yields the byte 0x41.
            bits <<= 6 * (4 - digits);
            *dst++ = static_cast<char>(bits >> 16);
            if (digits == 3) {
                *dst++ = static_cast<char>(bits >> 8);
            }
            digits = 0;
            break;
        } else if (value != lineBreak) {
            return std::nullopt;
        }
    }
    // Text that stops mid-quantum without padding, such as "QQ", fails here.
    if (digits != 0) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

/*
 * Converts between UTF-8 and UTF-16 without failing: each ill-formed UTF-8 sequence and each
 * unpaired surrogate becomes U+FFFD. utf8ToUtf16 takes code points one by one from decodeUtf8 and
 * splits those above U+FFFF into surrogate pairs. utf16ToUtf8 joins well-formed pairs and writes
 * each code point with appendUtf8.
 */
#include "utf16.h"

#include <cstddef>

namespace {

constexpr char32_t replacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes one code point at text[pos] and advances pos. On an ill-formed sequence, pos stops at
// the first byte that cannot continue it, so a new sequence may start there.
char32_t decodeUtf8(std::string_view text, std::size_t &pos) {
    // The caller keeps pos below text.size(). The lead byte is always consumed, so a bad lead
    // yields one replacement and the loop still advances.
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The allowed range of the second byte excludes overlong forms, surrogates and values above
    // U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 cannot lead, since they could only start overlong two-byte forms. Leads from
    // 0xF5 up fall through to the replacement.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end of the text yields one replacement for all the bytes it
        // consumed.
        if (pos == text.size()) {
            return replacement;
        }
        const auto byte = static_cast<unsigned char>(text[pos]);
        // Example: for E0 80 80 the second byte is below low (0xA0), so pos stays on it. The next
        // two calls each return a replacement for a stray 0x80.
        if (i == 1 ? (byte < low || byte > high) : !isContinuation(byte)) {
            return replacement;
        }
        value = (value << 6) | (byte & 0x3F);
        ++pos;
    }
    return value;
}

void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Values here never exceed U+10FFFF, since neither decodeUtf8 nor the surrogate join in
        // utf16ToUtf8 can produce more.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // One unit per byte is enough, as no UTF-8 sequence gives more UTF-16 units than it has bytes.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = decodeUtf8(text, pos);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // Example: U+1F600 minus 0x10000 is 0xF600. Its top ten bits give 0xD83D and its low
            // ten bits give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char16_t low = text[++i];
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

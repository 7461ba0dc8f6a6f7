/*
 * Converts text between the Latin-1 of STRING and UTF-8, using the decoder and encoder from
 * base/utf8.h.
 */
#include "platform/linux/x11_text.h"

#include "platform/portable/png_signature.h"

#include "base/utf8.h"

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1) {
        // The cast keeps bytes above 0x7F positive, so 0xE9 becomes U+00E9, two bytes in UTF-8.
        appendUtf8(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::optional<std::string> utf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        Utf8Sequence sequence = decodeUtf8(utf8);
        // Either an ill-formed sequence or a code point above U+00FF rules out Latin-1 for the
        // whole text.
        if (!sequence.valid || sequence.value > 0xFF) {
            return std::nullopt;
        }
        out += static_cast<char>(sequence.value);
        utf8.remove_prefix(sequence.length);
    }
    return out;
}

std::string cleanUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        Utf8Sequence sequence = decodeUtf8(bytes);
        if (sequence.valid) {
            out.append(bytes.substr(0, sequence.length));
        } else {
            appendUtf8(out, 0xFFFD);
        }
        // Advances by the length the decoder reports, for ill-formed parts too, so each such part
        // yields exactly one U+FFFD.
        bytes.remove_prefix(sequence.length);
    }
    return out;
}

std::string_view beforeNul(std::string_view text) {
    // Without a NUL, find() gives npos and the whole text is kept.
    return text.substr(0, text.find('\0'));
}

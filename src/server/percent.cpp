/*
 * Two percent-decoders built on escapedByte: one fails on a broken escape, the other copies it
 * through.
 */
#include "src/server/percent.h"

#include "base/hex.h"

namespace {

// The byte of the escape at text[at], which is a '%', or -1 when it is not a whole escape.
int escapedByte(std::string_view text, std::size_t at) {
    // An escape needs two characters after the '%': for "%4" at the end, at + 2 equals the size
    // and the result is -1.
    if (at + 2 >= text.size()) {
        return -1;
    }
    int high = hexDigitValue(text[at + 1]);
    int low = hexDigitValue(text[at + 2]);
    // For "%2F", 2 * 16 + 15 gives 47, the byte '/'.
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

} // namespace

std::optional<std::string> percentDecodePathSegment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        int byte = escapedByte(text, i);
        if (byte < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(byte);
        // Skips the two hex digits; decoded bytes are not scanned again, so "%2541" gives "%41".
        i += 2;
    }
    return out;
}

std::string decodeRequestPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        int byte = path[i] == '%' ? escapedByte(path, i) : -1;
        if (byte < 0) {
            out += path[i];
        } else {
            out += static_cast<char>(byte);
            i += 2;
        }
    }
    return out;
}

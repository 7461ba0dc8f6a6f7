#include "src/html_escape.h"

#include "base/ascii.h"
#include "base/hex.h"
#include "base/utf8.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view unsafeUrl = "about:invalid";
// Boolean attributes a bare-attribute field may write.
constexpr std::array<std::string_view, 1> bareAttributes = {"checked"};

// Calls emit(character, bytes) for each character; an ill-formed sequence comes as U+FFFD with
// its bytes.
template <typename Emit> void forEachCharacter(std::string_view text, Emit emit) {
    while (!text.empty()) {
        auto sequence = decodeUtf8(text);
        auto length = std::max<std::size_t>(sequence.length, 1);
        emit(sequence.valid ? sequence.value : char32_t(0xFFFD), text.substr(0, length));
        text.remove_prefix(length);
    }
}
bool isSafeInUrl(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-._~!#$&*+,/:;=?@[]%").find(static_cast<char>(c)) !=
           std::string_view::npos;
}
bool hasAllowedScheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos ||
        url.substr(0, colon).find('/') != std::string_view::npos) {
        return true; // relative: no scheme before the first slash
    }
    auto scheme = lowerAscii(url.substr(0, colon));
    return scheme == "http" || scheme == "https";
}
template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N> &words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCharacter(text, [&out](char32_t c, std::string_view bytes) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&#34;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case 0:
        case 0xFFFD:
            out += "\xEF\xBF\xBD";
            break;
        default:
            out += bytes;
        }
    });
    return out;
}
std::string escapeUrlAttribute(std::string_view text) {
    if (!hasAllowedScheme(text)) {
        return std::string(unsafeUrl);
    }
    std::string url;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (isSafeInUrl(byte)) {
            url += c;
        } else {
            url += '%';
            appendHex(url, byte, 2);
        }
    }
    return escapeHtml(url);
}
std::string quoteJsString(std::string_view text) {
    std::string out = "\"";
    forEachCharacter(text, [&out](char32_t c, std::string_view bytes) {
        bool escaped = c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029 || c == 0xFFFD ||
                       std::u32string_view(U"\"'\\<>&`").find(c) != std::u32string_view::npos;
        if (escaped) {
            out += "\\u";
            appendHex(out, static_cast<unsigned>(c), 4);
        } else {
            out += bytes;
        }
    });
    out += '"';
    return out;
}
std::string bareAttribute(std::string_view text) {
    if (text.empty() || isOneOf(text, bareAttributes)) {
        return std::string(text);
    }
    return {};
}

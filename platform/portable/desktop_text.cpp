#include "platform/portable/desktop_text.h"

#include "base/utf16.h"

namespace {

std::u16string wideText(std::string_view text) {
    return utf8ToUtf16(text.substr(0, text.find('\0')));
}

} // namespace

std::string cleanText(std::string_view text) {
    return utf16ToUtf8(wideText(text));
}

std::string fittedText(std::string_view text, std::size_t maxUnits) {
    std::u16string wide = wideText(text);
    if (wide.size() > maxUnits) {
        std::size_t length = maxUnits;
        if (length > 0 && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF) {
            --length;
        }
        wide.resize(length);
    }
    return utf16ToUtf8(wide);
}

std::string escapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

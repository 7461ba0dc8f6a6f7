#pragma once

#include "base/utf16.h"

#include <string>
#include <string_view>

// Windows' wide strings hold UTF-16 units; the program's own text is UTF-8.
inline std::wstring wideFromUtf8(std::string_view text) {
    std::u16string units = utf8ToUtf16(text);
    return {units.begin(), units.end()};
}

inline std::string utf8FromWide(std::wstring_view text) {
    return utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.data()), text.size()));
}

// A text the system handed over as a pointer; nothing for a null one.
inline std::string utf8FromWide(const wchar_t *text) {
    return text == nullptr ? std::string() : utf8FromWide(std::wstring_view(text));
}

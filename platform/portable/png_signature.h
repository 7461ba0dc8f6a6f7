#pragma once

#include <string_view>

// True when the bytes start like a PNG file: its signature and an IHDR chunk. The clipboard
// facilities refuse anything else as an image.
inline bool startsLikePng(std::string_view bytes) {
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.size() >= 8 + 8 + 13 && bytes.substr(0, 8) == signature &&
           bytes.substr(12, 4) == "IHDR";
}

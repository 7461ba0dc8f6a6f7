#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct Utf8Sequence {
    char32_t value = 0xFFFD;
    std::size_t length = 0; // bytes used; for an ill-formed sequence its longest valid start
    bool valid = false;
};

// Decodes the character at the start of a non-empty text. Overlong forms, surrogates and values
// above U+10FFFF are ill-formed; then `length` stops before the first byte that cannot continue
// the sequence (at least 1), so decoding can go on from there.
Utf8Sequence decodeUtf8(std::string_view text);

void appendUtf8(std::string &out, char32_t c);

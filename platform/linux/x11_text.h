#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text as the X selection targets carry it.

// STRING holds Latin-1: each byte is the code point of the same value.
std::string latin1ToUtf8(std::string_view latin1);

// The text as Latin-1, or nothing when it has a character beyond U+00FF.
std::optional<std::string> utf8ToLatin1(std::string_view utf8);

// Valid UTF-8 whatever another program offered: each ill-formed part becomes U+FFFD.
std::string cleanUtf8(std::string_view bytes);

// The part before the first NUL, where text on a clipboard ends.
std::string_view beforeNul(std::string_view text);

#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 conversions for the Windows platform code, which views its wchar_t strings as
// char16_t. Both never fail: what cannot be decoded becomes U+FFFD.

// Each maximal ill-formed part of the input (a stray byte, a truncated or overlong sequence, an
// encoded surrogate, a code point above U+10FFFF) becomes one U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

// Each unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

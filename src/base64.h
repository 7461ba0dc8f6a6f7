#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and '=' padding.

// Padded, without line breaks.
std::string encodeBase64(std::string_view bytes);

// Skips CR and LF anywhere; any other character outside the alphabet fails. The rest must be
// padded to a multiple of four characters, with '=' only at the end of the last quantum. Unused
// bits in the last quantum are ignored, as Go's base64.StdEncoding does.
std::optional<std::string> decodeBase64(std::string_view text);

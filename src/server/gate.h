#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view unknownDevice = "<Unknown Device>";

// Percent-decoding as for a URL path segment: "%XX" becomes that byte, "+" stays "+", and a "%"
// without two hexadecimal digits after it fails. The bytes are not checked for UTF-8.
std::optional<std::string> percentDecodePathSegment(std::string_view text);

// The display name of a device from its "X-Client-Name" header.
std::string clientNameFromHeader(std::string_view header);

// Compares in time that does not depend on where the texts differ.
bool passwordMatches(std::string_view given, std::string_view expected);

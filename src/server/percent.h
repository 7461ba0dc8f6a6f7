#pragma once

#include <optional>
#include <string>
#include <string_view>

// Percent-decoding as for a URL path segment: "%XX" becomes that byte, "+" stays "+", and a "%"
// without two hexadecimal digits after it fails. The bytes are not checked for UTF-8.
std::optional<std::string> percentDecodePathSegment(std::string_view text);

// A request path for routing and logging: every "%XX" becomes that byte; a "%" without two
// hexadecimal digits after it stays as it is.
std::string decodeRequestPath(std::string_view path);

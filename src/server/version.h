#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// An "X-Version" value: an optional sign, then decimal digits only, within the signed 64-bit
// range.
std::optional<std::int64_t> parseVersion(std::string_view text);

#pragma once

#include "src/server/router.h"

#include <cstdint>
#include <optional>
#include <string_view>

// An "X-Version" value: an optional sign, then decimal digits only, within the signed 64-bit
// range.
std::optional<std::int64_t> parseVersion(std::string_view text);

// The request's "X-Version", or nothing after replying 400 with "missing version" or
// "invalid version".
std::optional<std::int64_t> versionOfRequest(Exchange &exchange);

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// The wall clock, replaceable in tests.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline WallClock systemWallClock() {
    return [] { return std::chrono::system_clock::now(); };
}

// Whole seconds since 1970-01-01 UTC, the fraction dropped (towards the past).
inline std::int64_t unixSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

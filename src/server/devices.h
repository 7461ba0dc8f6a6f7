#pragma once

#include "base/clock.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// When each device (by client name) last finished a poll, in whole Unix seconds. Guarded by its
// own lock, never held together with the clipboard's.
struct DeviceTable {
    std::mutex lock;
    std::map<std::string, std::int64_t> lastPoll;
    WallClock clock = systemWallClock();
};

// A device counts as present for two minutes after the start of its stored second, that instant
// included.
inline constexpr auto deviceFreshWindow = std::chrono::seconds(120);

// Whether the device polled within the window; an entry ahead of the clock counts as present.
bool isDevicePresent(DeviceTable &devices, const std::string &name);

// Names remembered at most: a new name beyond them pushes out the one that polled longest ago.
inline constexpr std::size_t deviceTableLimit = 256;

// Stores the current second as the device's last poll.
void markDevicePolled(DeviceTable &devices, const std::string &name);

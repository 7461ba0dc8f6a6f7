/*
 * Reads and writes the poll table under its lock, reading the clock before locking in both
 * functions.
 */
#include "src/server/devices.h"

#include <algorithm>

bool isDevicePresent(DeviceTable &devices, const std::string &name) {
    auto now = devices.clock();
    std::lock_guard lock(devices.lock);
    auto found = devices.lastPoll.find(name);
    if (found == devices.lastPoll.end()) {
        return false;
    }
    auto polled = std::chrono::system_clock::time_point(std::chrono::seconds(found->second));
    return now - polled <= deviceFreshWindow;
}

void markDevicePolled(DeviceTable &devices, const std::string &name) {
    auto second = unixSeconds(devices.clock());
    std::lock_guard lock(devices.lock);
    auto &table = devices.lastPoll;
    // Eviction happens only for a new name in a full table; a name already stored just has its
    // second overwritten.
    if (table.size() >= deviceTableLimit && table.find(name) == table.end()) {
        table.erase(std::min_element(table.begin(), table.end(), [](const auto &a, const auto &b) {
            return a.second < b.second;
        }));
    }
    table[name] = second;
}

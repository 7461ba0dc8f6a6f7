#pragma once

#include "base/clock.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Slows down password guessing, address by address: after 10 wrong passwords within 10 minutes an
// address is refused for a minute, twice as long at each further lock-out, up to an hour. A
// right password clears its record. Any thread may call it.
class PasswordThrottle {
public:
    static constexpr int allowedFailures = 10;
    static constexpr auto failureWindow = std::chrono::minutes(10);
    static constexpr auto firstLockOut = std::chrono::minutes(1);
    static constexpr auto longestLockOut = std::chrono::hours(1);
    // Addresses remembered at most; the quietest one is forgotten first.
    static constexpr std::size_t addressLimit = 4096;

    explicit PasswordThrottle(WallClock clock = systemWallClock()) : clock(std::move(clock)) {}

    // Whether requests from the address are refused without looking at their password.
    bool isLockedOut(const std::string &address);
    // Counts a wrong password; gives the length of the lock-out that it starts, if it starts one.
    std::optional<std::chrono::seconds> recordFailure(const std::string &address);
    void recordSuccess(const std::string &address);

private:
    using Time = std::chrono::system_clock::time_point;
    struct Record {
        std::deque<Time> failures; // within the window, oldest first
        int lockOuts = 0;
        Time lockedUntil{};
        Time lastSeen{};
    };

    void makeRoom(Time now);

    WallClock clock;
    std::mutex mutex;
    std::map<std::string, Record> records;
};

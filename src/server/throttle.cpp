/*
 * Each address has one record, all guarded by one mutex. recordFailure keeps the recent failure
 * times and, once allowedFailures of them fall in the window, sets a deadline whose length doubles
 * with each earlier lock-out. isLockedOut checks that deadline, and recordSuccess erases the
 * record.
 */
#include "src/server/throttle.h"

#include <algorithm>

namespace {

// A record this quiet is forgotten when room is needed, lock-out history included.
constexpr auto forgetAfter = std::chrono::hours(1);

} // namespace

bool PasswordThrottle::isLockedOut(const std::string &address) {
    auto now = clock();
    std::lock_guard lock(mutex);
    auto found = records.find(address);
    if (found == records.end()) {
        return false;
    }
    // A clock set back must not stretch a lock-out beyond its longest.
    auto left = found->second.lockedUntil - now;
    // Example: a deadline two hours ahead after the clock went back gives a left of two hours,
    // above longestLockOut, so the address is treated as not locked out.
    return left > Time::duration::zero() && left <= longestLockOut;
}

std::optional<std::chrono::seconds> PasswordThrottle::recordFailure(const std::string &address) {
    auto now = clock();
    std::lock_guard lock(mutex);
    if (records.find(address) == records.end()) {
        // Only a new address can grow the map, so an existing record is never evicted just before
        // it is updated.
        makeRoom(now);
    }
    auto &record = records[address];
    record.lastSeen = now;
    while (!record.failures.empty() && now - record.failures.front() > failureWindow) {
        record.failures.pop_front();
    }
    record.failures.push_back(now);
    if (static_cast<int>(record.failures.size()) < allowedFailures) {
        return std::nullopt;
    }
    record.failures.clear();
    auto length = std::chrono::duration_cast<std::chrono::seconds>(firstLockOut);
    // Example: a first lock-out of 60 s after 2 earlier ones doubles to 240 s. After 6, it reaches
    // 3840 s, and the min below caps it at 3600 s.
    for (int i = 0; i < record.lockOuts && length < longestLockOut; ++i) {
        length *= 2;
    }
    length = std::min(length, std::chrono::duration_cast<std::chrono::seconds>(longestLockOut));
    ++record.lockOuts;
    record.lockedUntil = now + length;
    return length;
}

void PasswordThrottle::recordSuccess(const std::string &address) {
    std::lock_guard lock(mutex);
    records.erase(address);
}

void PasswordThrottle::makeRoom(Time now) {
    if (records.size() < addressLimit) {
        return;
    }
    // Records quiet for over an hour with no running lock-out go first. If that frees no room, the
    // least recently seen records are evicted even while locked out.
    std::erase_if(records, [&](const auto &entry) {
        return now - entry.second.lastSeen > forgetAfter && entry.second.lockedUntil <= now;
    });
    while (records.size() >= addressLimit) {
        auto quietest =
            std::min_element(records.begin(), records.end(), [](const auto &a, const auto &b) {
                return a.second.lastSeen < b.second.lastSeen;
            });
        records.erase(quietest);
    }
}

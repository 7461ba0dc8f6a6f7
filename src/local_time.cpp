#include "src/local_time.h"

#include <ctime>
#include <mutex>

std::string formatLocalDateTime(std::chrono::system_clock::time_point time) {
    // std::localtime fills a buffer shared by the whole process; every caller in the program
    // comes through here, under one lock. (localtime_r and localtime_s are not both everywhere.)
    static std::mutex localtimeLock;
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::lock_guard lock(localtimeLock);
    const std::tm *local = std::localtime(&seconds);
    if (local == nullptr) {
        return "0000/00/00 00:00:00";
    }
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", local);
    return std::string(text, length);
}

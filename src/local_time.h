#pragma once

#include <chrono>
#include <string>

// The local date and time as "YYYY/MM/DD HH:MM:SS". Safe to call from any thread.
std::string formatLocalDateTime(std::chrono::system_clock::time_point time);

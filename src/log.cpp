#include "src/log.h"

#include "src/local_time.h"

#include <utility>

Logger::Logger(std::ostream &out, Clock now) : out(out), now(std::move(now)) {}

void Logger::line(std::string_view message) {
    auto time = now();
    auto second = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    std::lock_guard lock(mutex);
    // Formatting local time looks up the time zone each time: once a second is enough.
    if (second != stampSecond || stamp.empty()) {
        stamp = formatLocalDateTime(time);
        stampSecond = second;
    }
    std::string text = stamp;
    text += ' ';
    text += message;
    text += '\n';
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

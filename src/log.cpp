#include "log.h"

#include "src/local_time.h"

#include <utility>

Logger::Logger(std::ostream &out, Clock now) : out(out), now(std::move(now)) {}

void Logger::line(std::string_view message) {
    std::lock_guard lock(mutex);
    std::string text = formatLocalDateTime(now());
    text += ' ';
    text += message;
    text += '\n';
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

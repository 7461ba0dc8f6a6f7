#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <locale>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

// The program's logger. Each line goes to the sink whole, prefixed with the local date and time
// ("YYYY/MM/DD HH:MM:SS "), and is flushed; any thread may log, and lines never interleave.
class Logger {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The program passes std::cerr; tests pass their own stream and a fixed clock. The sink must
    // outlive the logger and be written through this logger only.
    explicit Logger(std::ostream &out, Clock now = std::chrono::system_clock::now);

    // Writes the operands joined with single blanks, as Go's log.Println does:
    // println("Port:", 9273) gives "Port: 9273". Integers and bools are written in decimal
    // (true is 1), strings as they are.
    template <typename... Args> void println(const Args &...args) {
        std::string message;
        ((appendOperand(message, args), message += ' '), ...);
        if (!message.empty()) {
            message.pop_back(); // the blank after the last operand
        }
        line(message);
    }

    // Writes a fixed text as one line.
    void line(std::string_view message);

private:
    template <typename T> static void appendOperand(std::string &message, const T &value) {
        if constexpr (std::is_same_v<T, bool>) {
            message += value ? '1' : '0';
        } else if constexpr (std::is_integral_v<T>) {
            // std::to_string ignores the global locale, which could group the digits of a stream.
            if constexpr (std::is_signed_v<T>) {
                message += std::to_string(static_cast<long long>(value));
            } else {
                message += std::to_string(static_cast<unsigned long long>(value));
            }
        } else if constexpr (std::is_convertible_v<const T &, std::string_view>) {
            message += std::string_view(value);
        } else {
            std::ostringstream text;
            text.imbue(std::locale::classic());
            text << value;
            message += text.str();
        }
    }

    std::mutex mutex;
    std::ostream &out;
    Clock now;
    std::int64_t stampSecond = 0;
    std::string stamp; // the date and time of stampSecond
};

#pragma once

#include <string>
#include <system_error>
#include <utility>

// The result of an operation that can fail: nothing, a system error (whose text is the system's
// own), or one of the program's own errors with a message.
class Error {
public:
    Error() = default;
    explicit Error(std::error_code code) : code_(code) {}
    explicit Error(std::string message) : message_(std::move(message)) {}

    explicit operator bool() const { return code_ || !message_.empty(); }
    // Empty when there is no error.
    std::string text() const {
        if (!message_.empty()) {
            return message_;
        }
        return code_ ? code_.message() : std::string();
    }

private:
    std::error_code code_;
    std::string message_;
};

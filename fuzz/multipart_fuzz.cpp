#include "src/server/multipart.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Any body, with any boundary, is read without a crash, a leak or undefined behaviour, and every
// field it yields is a piece of the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    // The first line plays the Content-Type, the rest the body.
    const auto newline = input.find('\n');
    const auto contentType = input.substr(0, newline);
    const auto body =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const auto boundary = multipartBoundary(contentType);
    if (!boundary) {
        return 0;
    }
    const auto fields = parseMultipartForm(body, *boundary);
    if (!fields) {
        return 0;
    }
    for (const auto &[name, value] : *fields) {
        if (value.size() > body.size() || body.find(value) == std::string_view::npos) {
            __builtin_trap();
        }
    }
    return 0;
}

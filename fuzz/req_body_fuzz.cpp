#include "base/utf8.h"
#include "src/server/req_body.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Any body must be read without a crash, a leak or undefined behaviour, and what it reads is
// always well-formed UTF-8 no longer than three bytes per input byte (one U+FFFD per bad byte).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const ReqBodyRead read = readReqBody({reinterpret_cast<const char *>(data), size});
    if (!read.ok) {
        return 0;
    }
    const std::string_view text = read.body.Data;
    if (text.size() > size * 3) {
        __builtin_trap();
    }
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Sequence sequence = decodeUtf8(text.substr(pos));
        if (!sequence.valid) {
            __builtin_trap();
        }
        pos += sequence.length;
    }
    return 0;
}

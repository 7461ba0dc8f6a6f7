#include "fuzz/percent_escape.h"
#include "src/server/percent.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

} // namespace

// Decoding never grows the text, a strict decode that succeeds agrees with the lenient one, and
// any bytes escaped come back as they were.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto segment = percentDecodePathSegment(text);
    const std::string path = decodeRequestPath(text);
    check(path.size() <= text.size());
    const auto escapes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '%'));
    if (escapes == 0) {
        check(segment && *segment == text && path == text);
    }
    if (segment) {
        // Every '%' started a whole escape of three characters.
        check(segment->size() == text.size() - 2 * escapes);
        check(path == *segment);
    }
    for (const bool upper : {true, false}) {
        const std::string escaped = escapeEveryByte(text, upper);
        check(percentDecodePathSegment(escaped) == std::string(text));
        check(decodeRequestPath(escaped) == text);
    }
    return 0;
}

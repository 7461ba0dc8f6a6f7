#include "src/base64.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Decoding any text must not crash, and encoding any bytes must decode back to them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto decoded = decodeBase64(bytes);
    if (decoded && decoded->size() > size / 4 * 3) {
        __builtin_trap();
    }
    const auto roundTrip = decodeBase64(encodeBase64(bytes));
    if (!roundTrip || *roundTrip != bytes) {
        __builtin_trap();
    }
    return 0;
}

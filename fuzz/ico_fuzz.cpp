#include "platform/ico.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

bool same(const ParsedDib &a, const ParsedDib &b) {
    return a.bitmap == b.bitmap && a.error.text() == b.error.text();
}

} // namespace

// Any file is read without a crash: an error leaves no image, an image has the size it says
// within 1024 x 1024, and bytes after the images the directory names change nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const ParsedDib parsed = parseIco(bytes);
    if (parsed.error) {
        check(parsed.bitmap == Bitmap{});
    } else {
        const Bitmap &b = parsed.bitmap;
        check(b.width > 0 && b.width <= 1024 && b.height > 0 && b.height <= 1024 &&
              b.rgba.size() == std::size_t(b.width) * std::size_t(b.height) * 4);
        check(same(parseIco(std::string(bytes) + std::string(64, '\xFF')), parsed));
    }
    return 0;
}

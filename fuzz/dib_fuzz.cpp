#include "platform/dib.h"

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

// Both built forms read back as the bitmap, except that alpha zero everywhere reads as opaque.
void checkRoundTrip(const Bitmap &bitmap) {
    Bitmap expected = bitmap;
    bool anyAlpha = false;
    for (std::size_t i = 3; i < expected.rgba.size(); i += 4) {
        anyAlpha = anyAlpha || expected.rgba[i] != 0;
    }
    if (!anyAlpha) {
        for (std::size_t i = 3; i < expected.rgba.size(); i += 4) {
            expected.rgba[i] = 255;
        }
    }
    const std::string v5 = buildDibV5(bitmap);
    const std::string plain = buildDib(bitmap);
    check(v5.size() == 124 + bitmap.rgba.size() && plain.size() == 40 + bitmap.rgba.size());
    for (const std::string &packed : {v5, plain}) {
        const ParsedDib read = parseDib(packed);
        check(!read.error && read.bitmap == expected);
    }
}

} // namespace

// Any bytes are read without a crash: an error leaves no image, an image is as large as it
// says, and it survives being written out and read again. The same bytes taken as pixels (the
// first byte giving the width) make a bitmap that survives the round trip too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view packed(reinterpret_cast<const char *>(data), size);
    const ParsedDib parsed = parseDib(packed);
    if (parsed.error) {
        check(parsed.bitmap == Bitmap{});
    } else {
        const Bitmap &b = parsed.bitmap;
        check(b.width > 0 && b.height > 0 &&
              std::uint64_t(b.width) * std::uint64_t(b.height) <= std::uint64_t(1) << 28 &&
              b.rgba.size() == std::size_t(b.width) * std::size_t(b.height) * 4);
        checkRoundTrip(b);
    }

    if (size > 0) {
        Bitmap pixels;
        pixels.width = data[0] % 16 + 1;
        pixels.height = static_cast<int>((size - 1) / (std::size_t(pixels.width) * 4));
        pixels.rgba.assign(data + 1,
                           data + 1 + std::size_t(pixels.width) * std::size_t(pixels.height) * 4);
        if (pixels.height > 0) {
            checkRoundTrip(pixels);
        } else {
            check(buildDibV5(pixels).size() == 124 && buildDib(pixels).size() == 40);
        }
        // A pixel count that does not match the size builds nothing.
        pixels.rgba.push_back(0);
        check(buildDibV5(pixels).empty() && buildDib(pixels).empty());
    }
    return 0;
}

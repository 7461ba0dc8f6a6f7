#include "fuzz/bitmap_bytes.h"
#include "platform/portable/dib.h"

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

// Both built forms read back as the bitmap, except that alpha zero everywhere reads as opaque.
void checkRoundTrip(const Bitmap &bitmap) {
    const Bitmap expected = anyAlpha(bitmap) ? bitmap : opaque(bitmap);
    const std::string v5 = buildDibV5(bitmap);
    const std::string plain = buildDib(bitmap);
    check(v5.size() == 124 + bitmap.rgba.size() && plain.size() == 40 + bitmap.rgba.size());
    for (const std::string &packed : {v5, plain}) {
        const ParsedDib read = parseDib(packed);
        check(!read.error && read.bitmap == expected);
    }
}

// The forms other programs write, without alpha: 24 bits, and 32 bits whose masks put the
// channels in another order; rows bottom-up and top-down.
void checkOtherWriters(const Bitmap &bitmap) {
    for (const bool topDown : {false, true}) {
        const std::int32_t height = topDown ? -bitmap.height : bitmap.height;
        std::string rgb;
        putInfoHeader(rgb, bitmap, height, 24, 0);
        putRows(rgb, bitmap, 24, topDown);
        std::string fields;
        putInfoHeader(fields, bitmap, height, 32, 3);
        putU32(fields, 0x000000FF); // red
        putU32(fields, 0x0000FF00); // green
        putU32(fields, 0x00FF0000); // blue
        putRows(fields, bitmap, 32, topDown);
        for (const std::string &packed : {rgb, fields}) {
            const ParsedDib read = parseDib(packed);
            check(!read.error && read.bitmap == opaque(bitmap));
        }
    }
}

} // namespace

// Any bytes are read without a crash: an error leaves no image, an image is as large as it
// says, and it survives being written out and read again. The same bytes taken as pixels make a
// bitmap that survives the round trip too, and reads back from the forms other programs write.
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
        Bitmap pixels = bitmapFromBytes(data, size);
        if (pixels.height > 0) {
            checkRoundTrip(pixels);
            checkOtherWriters(pixels);
        } else {
            check(buildDibV5(pixels).size() == 124 && buildDib(pixels).size() == 40);
        }
        // A pixel count that does not match the size builds nothing.
        pixels.rgba.push_back(0);
        check(buildDibV5(pixels).empty() && buildDib(pixels).empty());
    }
    return 0;
}

#include "fuzz/bitmap_bytes.h"
#include "platform/portable/ico.h"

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

// An icon file of one bitmap image: colour rows of 24 or 32 bits, then the AND mask, where a set
// bit marks a pixel whose alpha is below 128.
std::string iconOf(const Bitmap &bitmap, int bits) {
    std::string image;
    putInfoHeader(image, bitmap, bitmap.height * 2, bits, 0);
    if (bits == 24) {
        putRows(image, bitmap, 24, false);
    } else {
        // Blue, green, red, alpha: the byte order of an uncompressed 32-bit DIB.
        Bitmap swapped = bitmap;
        for (std::size_t i = 0; i < swapped.rgba.size(); i += 4) {
            std::swap(swapped.rgba[i], swapped.rgba[i + 2]);
        }
        putRows(image, swapped, 32, false);
    }
    const std::size_t maskStride = (std::size_t(bitmap.width) + 31) / 32 * 4;
    for (int y = bitmap.height - 1; y >= 0; --y) {
        std::string row(maskStride, '\0');
        for (int x = 0; x < bitmap.width; ++x) {
            if (bitmap.rgba[(std::size_t(y) * std::size_t(bitmap.width) + x) * 4 + 3] < 128) {
                row[std::size_t(x) / 8] = static_cast<char>(
                    static_cast<unsigned char>(row[std::size_t(x) / 8]) | 0x80 >> x % 8);
            }
        }
        image += row;
    }
    std::string file;
    putU16(file, 0);
    putU16(file, 1);
    putU16(file, 1);
    file += {static_cast<char>(bitmap.width), static_cast<char>(bitmap.height), 0, 0};
    putU16(file, 1);
    putU16(file, static_cast<std::uint32_t>(bits));
    putU32(file, static_cast<std::uint32_t>(image.size()));
    putU32(file, 22);
    return file + image;
}

// 24-bit images take their transparency from the mask; 32-bit ones keep their own alpha, or
// take the mask's when their alpha is zero everywhere.
void checkIconOf(const Bitmap &bitmap) {
    Bitmap masked = opaque(bitmap);
    for (std::size_t i = 3; i < masked.rgba.size(); i += 4) {
        masked.rgba[i] = bitmap.rgba[i] < 128 ? 0 : 255;
    }
    const ParsedDib rgb = parseIco(iconOf(bitmap, 24));
    check(!rgb.error && rgb.bitmap == masked);
    const ParsedDib rgba = parseIco(iconOf(bitmap, 32));
    check(!rgba.error && rgba.bitmap == (anyAlpha(bitmap) ? bitmap : masked));
}

} // namespace

// Any file is read without a crash: an error leaves no image, an image has the size it says
// within 1024 x 1024, and bytes after the images the directory names change nothing. The same
// bytes taken as pixels, written as an icon, read back as they went in.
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
    const Bitmap pixels = bitmapFromBytes(data, size);
    if (pixels.height > 0 && pixels.height < 256) {
        checkIconOf(pixels);
    }
    return 0;
}

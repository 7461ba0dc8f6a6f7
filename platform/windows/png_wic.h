#pragma once

#include "base/error.h"
#include "platform/portable/dib.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// PNG files to and from bitmaps through the Windows Imaging Component. Any thread may call them:
// each call joins COM for its own duration, so the caller needs no set-up of its own.

// The most pixels a PNG file may hold to be decoded: 256 MiB as 32-bit pixels, which a photo of
// 48 megapixels stays within. A pushed image is placed in two bitmap forms at once, so this bounds
// what one push can make the program allocate.
constexpr std::uint64_t maxDecodedPixels = std::uint64_t(1) << 26;

// Where the decoded pixels of an image of the given size go: memory for height rows of 4 * width
// bytes, with no padding. Null gives up the decoding.
using PixelTarget = std::function<std::uint8_t *(int width, int height)>;

enum class RowOrder { topDown, bottomUp };

// Decodes the first image of a PNG file into the target as blue, green, red and alpha bytes
// (straight alpha), the rows in the order asked. An image of more than maxDecodedPixels is refused
// with "image too large: WIDTHxHEIGHT" before anything is allocated for its pixels. Anything that
// is not a readable PNG file is an error.
Error decodePngInto(std::string_view png, RowOrder order, const PixelTarget &target);

struct DecodedPng {
    Bitmap bitmap;
    Error error;
};

// The first image of a PNG file, with its alpha, refused as decodePngInto refuses it.
DecodedPng decodePng(std::string_view png);

struct EncodedPng {
    std::string png;
    Error error;
};

// A PNG file of 8-bit RGBA, keeping the alpha.
EncodedPng encodePng(const Bitmap &bitmap);

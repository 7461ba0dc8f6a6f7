#pragma once

#include "base/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An image as 8-bit RGBA with straight (not premultiplied) alpha, rows top-down, no padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes

    friend bool operator==(const Bitmap &, const Bitmap &) = default;
};

struct ParsedDib {
    Bitmap bitmap;
    Error error;
};

// Reads a packed device-independent bitmap, as the system clipboard holds it: a header of any
// of the known sizes (12, 40, 52, 56, 108, 124 bytes), its masks and colour table, then the
// rows. Takes 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or with bit-field masks,
// bottom-up or top-down. When the alpha comes from the pixels (32 bits without masks, or an
// alpha mask) and is zero everywhere, the image is opaque: that is how programs without alpha
// leave those bytes. Anything malformed, truncated or compressed gives an error.
ParsedDib parseDib(std::string_view packed);

// A packed bitmap with a 124-byte header: 32 bits per pixel with bit-field masks for red,
// green, blue and alpha, an sRGB colour space, rows bottom-up (the order every reader takes).
// Empty when the bitmap's pixel count does not match its size.
std::string buildDibV5(const Bitmap &bitmap);

// A packed bitmap with a 40-byte header, for readers without alpha: 32 bits per pixel,
// uncompressed, rows bottom-up, the alpha in the fourth byte of each pixel.
// Empty when the bitmap's pixel count does not match its size.
std::string buildDib(const Bitmap &bitmap);

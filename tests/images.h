#pragma once

#include "platform/portable/dib.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Images for tests: small PNG files built by hand, and bitmaps from their pixels.

// The smallest well-formed PNG: a 1x1 grey pixel.
extern const std::string tinyPng;

// A bitmap of width x height from its RGBA pixels, row by row.
Bitmap bitmapOf(int width, int height, const std::vector<std::array<std::uint8_t, 4>> &pixels);

// A PNG file of the given header fields (bit depth, colour type) around a zlib stream of rows.
std::string pngFile(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                    std::string_view zlib);
// A zlib stream holding the bytes as they are, in stored blocks: its size is what is asked.
std::string storedZlib(std::string_view bytes);
// A zlib stream of that many zero bytes, small however many.
std::string zlibOfZeros(std::uint64_t count);

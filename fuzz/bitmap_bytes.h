#pragma once

#include "platform/portable/dib.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Bitmaps made from fuzz input, and written the way other programs write them, so that what the
// readers give back can be compared with what went in.

inline void putU16(std::string &out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}

inline void putU32(std::string &out, std::uint32_t value) {
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

// The first byte gives the width (1 to 16), the rest the RGBA pixels of as many whole rows as it
// holds; the height may be zero.
inline Bitmap bitmapFromBytes(const std::uint8_t *data, std::size_t size) {
    Bitmap bitmap;
    if (size == 0) {
        return bitmap;
    }
    bitmap.width = data[0] % 16 + 1;
    bitmap.height = static_cast<int>((size - 1) / (std::size_t(bitmap.width) * 4));
    bitmap.rgba.assign(data + 1,
                       data + 1 + std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4);
    return bitmap;
}

inline bool anyAlpha(const Bitmap &bitmap) {
    for (std::size_t i = 3; i < bitmap.rgba.size(); i += 4) {
        if (bitmap.rgba[i] != 0) {
            return true;
        }
    }
    return false;
}

inline Bitmap opaque(Bitmap bitmap) {
    for (std::size_t i = 3; i < bitmap.rgba.size(); i += 4) {
        bitmap.rgba[i] = 255;
    }
    return bitmap;
}

// The pixel rows of a DIB, each padded to four bytes: 24 bits as blue, green, red; 32 bits as
// red, green, blue, alpha (the caller's masks say so).
inline void putRows(std::string &out, const Bitmap &bitmap, int bits, bool topDown) {
    for (int row = 0; row < bitmap.height; ++row) {
        const int y = topDown ? row : bitmap.height - 1 - row;
        std::string line;
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t *p =
                bitmap.rgba.data() + (std::size_t(y) * std::size_t(bitmap.width) + x) * 4;
            if (bits == 24) {
                line += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
            } else {
                line += {static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2]),
                         static_cast<char>(p[3])};
            }
        }
        line.resize((line.size() + 3) / 4 * 4, '\0');
        out += line;
    }
}

// A 40-byte bitmap header.
inline void putInfoHeader(std::string &out, const Bitmap &bitmap, std::int32_t height, int bits,
                          std::uint32_t compression) {
    putU32(out, 40);
    putU32(out, static_cast<std::uint32_t>(bitmap.width));
    putU32(out, static_cast<std::uint32_t>(height));
    putU16(out, 1);
    putU16(out, static_cast<std::uint32_t>(bits));
    putU32(out, compression);
    out.append(20, '\0');
}

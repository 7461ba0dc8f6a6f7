/*
 * Builds PNG inputs for tests without a compressor. putBigEndian and putChunk frame chunks as
 * length, type, data and a CRC-32 over type and data. pngFile wraps a given zlib stream in IHDR,
 * IDAT and IEND chunks. storedZlib produces an exact-size stream of uncompressed blocks, and
 * zlibOfZeros a tiny stream that expands to any number of zero bytes.
 */
#include "tests/images.h"

#include <algorithm>

namespace {

std::uint32_t crc32(std::string_view bytes) {
    // The table is built once, on first call, and shared by every later call.
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t c = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFF;
}

void putBigEndian(std::string &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

void putChunk(std::string &png, std::string_view type, std::string_view data) {
    putBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.append(type);
    png.append(data);
    // The CRC covers the type and data only, not the length written before them.
    putBigEndian(png, crc32(std::string_view(png).substr(start)));
}

} // namespace

// The explicit length keeps the bytes after the first embedded zero byte, which a plain C-string
// constructor would drop.
const std::string tinyPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\0\0\0\0\x3a\x7e\x9b\x55\0\0\0\nIDATx\x9c"
    "c\xf8\x0f\0\x01\x01\x01\0\x18\xdd\x8d\xb0\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// Appends each pixel's four bytes in the order given.
Bitmap bitmapOf(int width, int height, const std::vector<std::array<std::uint8_t, 4>> &pixels) {
    Bitmap b{width, height, {}};
    for (const auto &p : pixels) {
        b.rgba.insert(b.rgba.end(), p.begin(), p.end());
    }
    return b;
}

std::string pngFile(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                    std::string_view zlib) {
    std::string header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header += static_cast<char>(bitDepth);
    header += static_cast<char>(colourType);
    header.append(3, '\0'); // deflate, adaptive filters, not interlaced
    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", "");
    return png;
}

std::string storedZlib(std::string_view bytes) {
    std::string zlib = "\x78\x01";
    // The Adler-32 sums: a starts at 1 and b at 0, both modulo 65521, written at the end as (b <<
    // 16) | a.
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // Stored blocks hold at most 65535 bytes: 70000 bytes become a block of 65535 with the final
    // flag 0 and one of 4465 with flag 1. The at == 0 test and the break let empty input still
    // produce one empty final block.
    for (std::size_t at = 0; at < bytes.size() || at == 0; at += 65535) {
        std::size_t size = std::min<std::size_t>(65535, bytes.size() - at);
        zlib += static_cast<char>(at + size == bytes.size() ? 1 : 0);
        // LEN and then its ones' complement NLEN, each little-endian.
        zlib += static_cast<char>(size & 0xFF);
        zlib += static_cast<char>(size >> 8);
        zlib += static_cast<char>(~size & 0xFF);
        zlib += static_cast<char>((~size >> 8) & 0xFF);
        zlib.append(bytes, at, size);
        if (bytes.empty()) {
            break;
        }
    }
    putBigEndian(zlib, (b << 16) | a);
    return zlib;
}

// One literal zero, then copies of the 258 bytes before, in deflate's fixed codes.
std::string zlibOfZeros(std::uint64_t count) {
    std::string out("\x78\x01", 2);
    unsigned pending = 0;
    int used = 0;
    auto bit = [&](unsigned value) { // deflate packs bits from the least significant up
        pending |= (value & 1) << used;
        if (++used == 8) {
            out += static_cast<char>(pending);
            pending = 0;
            used = 0;
        }
    };
    auto code = [&](unsigned value, int length) { // its codes go most significant bit first
        for (int i = length - 1; i >= 0; --i) {
            bit(value >> i);
        }
    };
    bit(1); // the last block,
    bit(1); // in the fixed codes
    bit(0);
    const unsigned literalZero = 0x30; // 8 bits
    const unsigned length258 = 0xC5;   // 8 bits, then a 5-bit distance code 0: one byte back
    const unsigned endOfBlock = 0x00;  // 7 bits
    // For count 600: one literal leaves 599, two copies of 258 leave 83, and 83 literals follow,
    // giving 1+516+83 = 600 bytes. Each copy reaches one byte back and repeats the zero it
    // overlaps.
    std::uint64_t left = count;
    if (left > 0) {
        code(literalZero, 8);
        --left;
    }
    for (; left >= 258; left -= 258) {
        code(length258, 8);
        code(0, 5);
    }
    for (; left > 0; --left) {
        code(literalZero, 8);
    }
    code(endOfBlock, 7);
    // Flushes the last partial byte, its unused high bits zero.
    if (used > 0) {
        out += static_cast<char>(pending);
    }
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    putBigEndian(out, static_cast<std::uint32_t>(count % 65521) << 16 | 1);
    return out;
}

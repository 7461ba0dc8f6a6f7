/*
 * Builds icon files byte by byte and checks what parseIco makes of them. The little-endian writers
 * feed iconImage, which lays out one bitmap with its 40-byte header, bottom-up colour rows and
 * 1-bit mask. iconFile then puts images behind a directory of 16-byte entries. The tests decode
 * the program's own icon, show that 32-bit alpha wins over the mask, and show that without alpha
 * the mask decides transparency. They also check that the largest bitmap is chosen past a PNG
 * entry and that damaged or unsupported files come back with an error.
 */
#include "platform/portable/ico.h"
#include "src/assets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 4>; // r, g, b, a

// Little-endian: put32(out, 40) appends 28 00 00 00 in hex.
void put16(std::string &out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string &out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Rows run top-down from y 0 with 4 bytes per pixel; for example, (2, 1) in a 3-wide bitmap starts
// at byte (1*3+2)*4 = 20. Nothing is bounds-checked.
Pixel pixelAt(const Bitmap &b, int x, int y) {
    const std::size_t at = (std::size_t(y) * std::size_t(b.width) + std::size_t(x)) * 4;
    return {b.rgba[at], b.rgba[at + 1], b.rgba[at + 2], b.rgba[at + 3]};
}

// One image of an icon file: a 40-byte header with the doubled height, the colour rows (32 or
// 24 bits, bottom-up, padded), then the AND mask (1 = transparent).
std::string iconImage(int width, int height, int bits, const std::vector<Pixel> &pixels,
                      const std::vector<bool> &mask) {
    // The header fields are size 40, width, doubled height, 1 plane, bit count and compression 0;
    // the remaining 20 bytes of the header are zeros.
    std::string out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height * 2));
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bits));
    put32(out, 0); // uncompressed
    out.append(20, '\0');
    // Stored bottom row first, with each pixel as blue, green, red and, for 32 bits, alpha.
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const Pixel &p = pixels[std::size_t(y * width + x)];
            row += static_cast<char>(p[2]);
            row += static_cast<char>(p[1]);
            row += static_cast<char>(p[0]);
            if (bits == 32) {
                row += static_cast<char>(p[3]);
            }
        }
        // Rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes are 9 bytes, padded to 12.
        row.resize((row.size() + 3) / 4 * 4, '\0');
        out += row;
    }
    for (int y = height - 1; y >= 0; --y) {
        // One bit per pixel, rounded up to whole 32-bit words: width 3 gives (3+31)/32*4 = 4
        // bytes.
        std::string row((width + 31) / 32 * 4, '\0');
        for (int x = 0; x < width; ++x) {
            if (mask[std::size_t(y * width + x)]) {
                // The most significant bit comes first: x 0 sets 0x80 in byte 0, and x 9 sets 0x40
                // in byte 1.
                row[std::size_t(x / 8)] =
                    static_cast<char>(row[std::size_t(x / 8)] | 0x80 >> x % 8);
            }
        }
        out += row;
    }
    return out;
}

// width and height go into one-byte directory fields, so 256 would be written as 0.
struct DirectoryEntry {
    int width;
    int height;
    std::string image;
};

// A 6-byte header (0, type 1, count) comes first, then 16 bytes per entry, then the images in the
// same order. The first image starts at 6+16n, which is 22 for one image and 54 for three. Every
// entry claims 1 plane and 32 bits whatever the image holds.
std::string iconFile(const std::vector<DirectoryEntry> &images) {
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(images.size()));
    std::size_t offset = 6 + 16 * images.size();
    for (const auto &entry : images) {
        out += static_cast<char>(entry.width & 0xFF);
        out += static_cast<char>(entry.height & 0xFF);
        out.append(2, '\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(entry.image.size()));
        put32(out, static_cast<std::uint32_t>(offset));
        offset += entry.image.size();
    }
    for (const auto &entry : images) {
        out += entry.image;
    }
    return out;
}

// 3 x 2: opaque red, half-transparent green, clear blue / white, black, grey.
const std::vector<Pixel> colours = {{255, 0, 0, 255},     {0, 255, 0, 128}, {0, 0, 255, 0},
                                    {255, 255, 255, 255}, {0, 0, 0, 255},   {128, 128, 128, 255}};
// Marks the top-left and the bottom-right pixel.
const std::vector<bool> crossMask = {true, false, false, false, false, true};

Bitmap decoded(const std::string &file) {
    auto parsed = parseIco(file);
    // EXPECT rather than ASSERT, so the test goes on and fails on the pixels too.
    EXPECT_FALSE(parsed.error) << parsed.error.text();
    return parsed.bitmap;
}

TEST(Ico, TheProgramsIconIs32By32WithTransparentCorners) {
    const Bitmap icon = decoded(std::string(assets::icon()));
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    EXPECT_EQ(pixelAt(icon, 0, 0)[3], 0);
    EXPECT_EQ(pixelAt(icon, 31, 31)[3], 0);
    EXPECT_EQ(pixelAt(icon, 16, 16), (Pixel{37, 99, 235, 255}));
    EXPECT_EQ(pixelAt(icon, 16, 5), (Pixel{74, 134, 232, 255}));
}

// Pixel 0 is masked yet stays opaque, and pixel 2 is unmasked yet keeps its alpha of 0: with real
// alpha the mask plays no part.
TEST(Ico, ThirtyTwoBitsKeepTheirAlphaAndIgnoreTheMask) {
    const Bitmap icon = decoded(iconFile({{3, 2, iconImage(3, 2, 32, colours, crossMask)}}));
    ASSERT_EQ(icon.width, 3);
    ASSERT_EQ(icon.height, 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pixelAt(icon, i % 3, i / 3), colours[std::size_t(i)]) << i;
    }
}

// With every alpha at zero, and always at 24 bits, opacity comes from the mask: masked pixels turn
// clear and the rest opaque. Only red and blue are compared.
TEST(Ico, WithoutAlphaTheMaskMakesTransparency) {
    std::vector<Pixel> noAlpha = colours;
    for (auto &p : noAlpha) {
        p[3] = 0;
    }
    for (int bits : {32, 24}) {
        const Bitmap icon = decoded(iconFile({{3, 2, iconImage(3, 2, bits, noAlpha, crossMask)}}));
        ASSERT_EQ(icon.rgba.size(), 3u * 2 * 4) << bits;
        for (int i = 0; i < 6; ++i) {
            const Pixel p = pixelAt(icon, i % 3, i / 3);
            EXPECT_EQ(p[0], colours[std::size_t(i)][0]) << bits << " " << i;
            EXPECT_EQ(p[2], colours[std::size_t(i)][2]) << bits << " " << i;
            EXPECT_EQ(p[3], crossMask[std::size_t(i)] ? 0 : 255) << bits << " " << i;
        }
    }
}

// The PNG entry sits between the two bitmaps and is passed over; of the remaining entries the
// 16x16 one wins over 2x2.
TEST(Ico, TakesTheLargestBitmapAndSkipsPng) {
    const std::vector<Pixel> big(16 * 16, Pixel{1, 2, 3, 255});
    const std::vector<Pixel> small(2 * 2, Pixel{9, 9, 9, 255});
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x');
    const Bitmap icon =
        decoded(iconFile({{2, 2, iconImage(2, 2, 32, small, std::vector<bool>(4))},
                          {0, 0, png},
                          {16, 16, iconImage(16, 16, 32, big, std::vector<bool>(256))}}));
    EXPECT_EQ(icon.width, 16);
    EXPECT_EQ(pixelAt(icon, 15, 15), (Pixel{1, 2, 3, 255}));
}

TEST(Ico, RefusesMalformedFiles) {
    const std::string good = iconImage(3, 2, 24, colours, crossMask);
    // Overwrites one 4-byte header field of the good image: offset 0 is the header size, 4 the
    // width, 8 the doubled height and 16 the compression.
    auto withField = [&](std::size_t at, std::uint32_t value) {
        std::string image = good;
        std::string field;
        put32(field, value);
        image.replace(at, 4, field);
        return iconFile({{3, 2, image}});
    };
    const std::string file = iconFile({{3, 2, good}});
    std::string beyond = file;
    // Byte 18 is the low byte of the first entry's offset. The offset changes from 22 to 0xF0 =
    // 240, while the whole file is 22 + 72 = 94 bytes long.
    beyond[6 + 12] = static_cast<char>(0xF0); // the image's offset points past the end
    std::string cursor = file;
    // Type field 2 instead of 1.
    cursor[2] = 2;
    // Keeps only the 6-byte header and zeroes the low byte of the image count.
    std::string noImages = file.substr(0, 6);
    noImages[4] = 0;
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"a cursor file", cursor},
        {"no images", noImages},
        {"directory cut short", file.substr(0, 6 + 8)},
        {"image beyond the end", beyond},
        {"image cut short", file.substr(0, file.size() - 20)},
        {"mask missing", file.substr(0, file.size() - 8)},
        {"header of 12 bytes", withField(0, 12)},
        {"compressed", withField(16, 1)},
        {"odd doubled height", withField(8, 5)},
        {"no rows", withField(8, 0)},
        {"negative width", withField(4, 0xFFFFFFFD)},
        {"wider than 1024", withField(4, 1025)},
        {"only PNG", iconFile({{0, 0, std::string("\x89PNG\r\n\x1a\n", 8) + "rest"}})},
    };
    // Each case only needs to produce an error; which error it is goes unchecked.
    for (const auto &c : cases) {
        EXPECT_TRUE(parseIco(c.bytes).error) << c.name;
    }
}

} // namespace

/*
 * Tests parseDib and the writers buildDib and buildDibV5. makeDib writes a test image as a packed
 * bitmap in the layouts desktop programs use: core and longer headers, palettes of 1 to 8 bits,
 * and 16-, 24- and 32-bit pixels. Masks may sit inside or after the header, and rows may run
 * bottom-up or top-down. The tests check that parseDib returns the image, with alpha only where
 * the layout carries it. They also check that it refuses every truncation and malformed header,
 * and that it reads back what both writers produce. Byte-level checks fix the writers' header
 * fields and pixel order.
 */
#include "platform/portable/dib.h"

#include "tests/images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The compression values written into the header: plain, three bit-field masks, and bit fields
// with a fourth alpha mask.
constexpr std::uint32_t rgb = 0, bitFields = 3, alphaBitFields = 6;

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

// Six colours, each alpha a different kind: opaque, partial, and fully transparent.
const Bitmap photo = bitmapOf(3, 2,
                              {{255, 0, 0, 255},
                               {0, 255, 0, 128},
                               {0, 0, 255, 0},
                               {255, 255, 255, 255},
                               {10, 20, 30, 1},
                               {128, 64, 32, 200}});
// Channels of 0 and 255 only, which 16-bit pixels hold exactly.
const Bitmap primaries = bitmapOf(3, 2,
                                  {{255, 0, 0, 255},
                                   {0, 255, 0, 255},
                                   {0, 0, 255, 255},
                                   {255, 255, 255, 255},
                                   {0, 0, 0, 255},
                                   {255, 0, 255, 255}});
const Bitmap twoTone = bitmapOf(3, 2,
                                {{10, 20, 30, 255},
                                 {200, 150, 100, 255},
                                 {200, 150, 100, 255},
                                 {200, 150, 100, 255},
                                 {10, 20, 30, 255},
                                 {10, 20, 30, 255}});

// Sets every fourth byte, starting at index 3, to 255; this is what parsing must return for
// layouts without alpha.
Bitmap opaque(Bitmap b) {
    for (std::size_t i = 3; i < b.rgba.size(); i += 4) {
        b.rgba[i] = 255;
    }
    return b;
}

// Every distinct colour of the image, in order of first use.
std::vector<Rgb> paletteOf(const Bitmap &b) {
    // A linear search keeps first-use order, and makeDib uses that order for its palette indices.
    std::vector<Rgb> palette;
    for (std::size_t i = 0; i < b.rgba.size(); i += 4) {
        Rgb c{b.rgba[i], b.rgba[i + 1], b.rgba[i + 2]};
        if (std::find(palette.begin(), palette.end(), c) == palette.end()) {
            palette.push_back(c);
        }
    }
    return palette;
}

// Writes the low 16 bits little-endian; put32 writes the low half first, then the high half.
void put16(std::string &out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string &out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Reads four bytes little-endian, starting from the highest address so that each shift moves
// earlier bytes up.
std::uint32_t get32(const std::string &in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
    }
    return v;
}

// How a test bitmap is laid out, as programs on the desktop write them.
struct Layout {
    const char *what;
    // The header's first field: 12 selects the core layout, and other sizes write the longer
    // header padded to this length.
    std::uint32_t headerSize;
    unsigned bits;
    std::uint32_t compression = rgb;
    bool topDown = false;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
    std::uint32_t colorsUsed = 0;         // also the number of table entries written
    bool repeatMasks = false;             // the masks once more after a larger header
};

// Scales each 8-bit channel to the width of its mask with rounding, then shifts it into place.
// With mask 0x7C00 the shift is 10 and the maximum 31, so 255 packs as 31 and 128 as
// (128*31+127)/255 = 16.
std::uint32_t packBits(const std::uint8_t *p, const std::array<std::uint32_t, 4> &masks) {
    std::uint32_t pixel = 0;
    for (int c = 0; c < 4; ++c) {
        if (masks[c] != 0) {
            int shift = std::countr_zero(masks[c]);
            std::uint32_t max = masks[c] >> shift;
            pixel |= ((p[c] * max + 127) / 255) << shift;
        }
    }
    return pixel;
}

// Writes a packed bitmap of the image in the given layout. Palette layouts take the image's
// colours as their table.
std::string makeDib(const Layout &l, const Bitmap &b) {
    std::string out;
    // The core header stores width, height, planes and bit count as 16-bit fields and has no
    // compression or mask fields.
    const bool core = l.headerSize == 12;
    put32(out, l.headerSize);
    if (core) {
        put16(out, b.width);
        put16(out, b.height);
        put16(out, 1);
        put16(out, l.bits);
    } else {
        put32(out, b.width);
        // A negative height marks top-down rows.
        put32(out, l.topDown ? -b.height : b.height);
        put16(out, 1);
        put16(out, l.bits);
        put32(out, l.compression);
        put32(out, 0); // image size, optional when uncompressed
        put32(out, 2835);
        put32(out, 2835);
        put32(out, l.colorsUsed);
        put32(out, 0);
        // Masks go into the header only while there is room. The fixed fields already fill 40
        // bytes, so a 40-byte header takes none, 52 takes three, and 56 or more takes all four.
        for (int i = 0; i < 4 && out.size() < l.headerSize; ++i) {
            put32(out, l.masks[i]);
        }
        if (l.headerSize >= 108) {
            put32(out, 0x73524742); // sRGB
        }
        // Pads the remaining header bytes with zeros up to the declared size.
        out.resize(l.headerSize, '\0');
    }
    const bool withMasks = l.compression == bitFields || l.compression == alphaBitFields;
    // A 40-byte header has no room for masks, so with bit-field compression they follow it: three
    // for plain bit fields, four for the alpha variant.
    if (l.headerSize == 40 && withMasks) {
        for (int i = 0; i < (l.compression == alphaBitFields ? 4 : 3); ++i) {
            put32(out, l.masks[i]);
        }
    }
    std::vector<Rgb> palette;
    if (l.bits <= 8) {
        palette = paletteOf(b);
        // A palette has colorsUsed entries if that is set, otherwise 2^bits; unused entries are
        // black. For example, 4 bits with photo's six colours gives 16 entries, ten of them black.
        std::size_t entries = l.colorsUsed ? l.colorsUsed : std::size_t(1) << l.bits;
        palette.resize(entries, Rgb{0, 0, 0});
    } else {
        palette.resize(l.colorsUsed, Rgb{1, 2, 3}); // an optional table the pixels skip
    }
    // Entries are written blue, green, red, plus a fourth zero byte everywhere except in the core
    // header's three-byte entries.
    for (const Rgb &c : palette) {
        out += static_cast<char>(c.b);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.r);
        if (!core) {
            out += '\0';
        }
    }
    // In the "masks repeated" case, the three colour masks follow the table again, twelve extra
    // bytes between the table and the pixels.
    if (l.repeatMasks) {
        for (int i = 0; i < 3; ++i) {
            put32(out, l.masks[i]);
        }
    }
    // Without bit-field compression, 16-bit pixels are 5-5-5, and 32-bit pixels hold blue, green
    // and red in the low three bytes with alpha in the top byte.
    const std::array<std::uint32_t, 4> defaultMasks =
        l.bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                     : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    for (int row = 0; row < b.height; ++row) {
        // Bottom-up files store the last image row first: with height 2, the first row written is
        // y = 1.
        const int y = l.topDown ? row : b.height - 1 - row;
        std::string line;
        unsigned bitsUsed = 0;
        for (int x = 0; x < b.width; ++x) {
            const std::uint8_t *p = &b.rgba[(std::size_t(y) * b.width + x) * 4];
            if (l.bits <= 8) {
                auto index = std::find(palette.begin(), palette.end(), Rgb{p[0], p[1], p[2]}) -
                             palette.begin();
                // A new byte starts at every byte boundary, and indices fill it from the high
                // bits: at 4 bits the first pixel shifts by 4 and the second by 0.
                if (bitsUsed % 8 == 0) {
                    line += '\0';
                }
                line.back() = static_cast<char>(line.back() | index << (8 - l.bits - bitsUsed % 8));
                bitsUsed += l.bits;
            } else if (l.bits == 24) {
                // 24-bit pixels are stored blue, green, red, with no alpha.
                line += static_cast<char>(p[2]);
                line += static_cast<char>(p[1]);
                line += static_cast<char>(p[0]);
            } else {
                std::uint32_t pixel = packBits(p, withMasks ? l.masks : defaultMasks);
                l.bits == 16 ? put16(line, pixel) : put32(line, pixel);
            }
        }
        // Each row pads to a multiple of four bytes: a three-pixel 24-bit row of 9 bytes grows to
        // 12.
        line.resize((line.size() + 3) / 4 * 4, '\0');
        out += line;
    }
    return out;
}

// Masks in red, green, blue, alpha order. bgra is the usual 32-bit layout, rgbaOrder puts red in
// the low byte, rgbOnly has no alpha, and r5g6b5 gives green six bits in a 16-bit pixel.
constexpr std::array<std::uint32_t, 4> bgra{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr std::array<std::uint32_t, 4> rgbaOrder{0xFF, 0xFF00, 0xFF0000, 0xFF000000};
constexpr std::array<std::uint32_t, 4> rgbOnly{0xFF, 0xFF00, 0xFF0000, 0};
constexpr std::array<std::uint32_t, 4> r5g6b5{0xF800, 0x07E0, 0x001F, 0};

struct Case {
    Layout layout;
    const Bitmap &source;
    // When false, the layout carries no alpha, so the expected result is the image made opaque.
    bool keepsAlpha;
};

const Case cases[] = {
    {{"core header, 24 bits", 12, 24}, photo, false},
    {{"core header, 8-bit palette", 12, 8}, photo, false},
    {{"core header, 1-bit palette", 12, 1}, twoTone, false},
    {{"1-bit palette", 40, 1}, twoTone, false},
    {{"4-bit palette of 16", 40, 4}, photo, false},
    {{"8-bit palette of 6 colours used", 40, 8, rgb, false, {}, 6}, photo, false},
    {{"8-bit palette, top-down", 40, 8, rgb, true}, photo, false},
    {{"16 bits 5-5-5", 40, 16}, primaries, false},
    {{"16 bits 5-6-5 masks", 40, 16, bitFields, false, r5g6b5}, primaries, false},
    {{"16 bits 5-6-5 masks, 124-byte header", 124, 16, bitFields, true, r5g6b5}, primaries, false},
    {{"24 bits", 40, 24}, photo, false},
    {{"24 bits, top-down", 40, 24, rgb, true}, photo, false},
    {{"24 bits after an optional colour table", 40, 24, rgb, false, {}, 2}, photo, false},
    {{"24 bits, 124-byte header", 124, 24}, photo, false},
    {{"32 bits with alpha", 40, 32}, photo, true},
    {{"32 bits, top-down", 40, 32, rgb, true}, photo, true},
    {{"32 bits, masks after the header", 40, 32, bitFields, false, rgbOnly}, photo, false},
    {{"32 bits, alpha mask after the header", 40, 32, alphaBitFields, false, rgbaOrder},
     photo,
     true},
    {{"32 bits, 52-byte header", 52, 32, bitFields, false, rgbOnly}, photo, false},
    {{"32 bits, 56-byte header", 56, 32, bitFields, true, rgbaOrder}, photo, true},
    {{"32 bits, 108-byte header", 108, 32, bitFields, true, rgbaOrder}, photo, true},
    {{"32 bits, 124-byte header", 124, 32, bitFields, false, bgra}, photo, true},
    {{"32 bits, 124-byte header, masks repeated", 124, 32, bitFields, false, bgra, 0, true},
     photo,
     true},
    {{"32 bits, 124-byte header without masks", 124, 32, rgb, false, rgbaOrder}, photo, true},
};

TEST(ParseDib, ReadsEveryHeaderDepthAndOrientation) {
    for (const Case &c : cases) {
        ParsedDib parsed = parseDib(makeDib(c.layout, c.source));
        ASSERT_FALSE(parsed.error) << c.layout.what << ": " << parsed.error.text();
        // Alpha survives only in layouts that carry it: plain 32 bits, an alpha bit-field mask, or
        // a header of 56 bytes or more with an alpha mask.
        EXPECT_EQ(parsed.bitmap, c.keepsAlpha ? c.source : opaque(c.source)) << c.layout.what;
    }
}

TEST(ParseDib, RowsOfEveryWidthAreReadPastTheirPadding) {
    const Layout layouts[] = {{"1 bit", 40, 1},
                              {"4 bits", 40, 4},
                              {"8 bits", 40, 8},
                              {"16 bits", 40, 16},
                              {"24 bits", 40, 24},
                              {"32 bits", 40, 32},
                              {"24 bits, top-down", 40, 24, rgb, true}};
    for (const Layout &layout : layouts) {
        // Widths 1 to 9 give rows ending at different points within their four-byte padding, so a
        // reader that misplaces the start of a row reads wrong pixels.
        for (int width = 1; width <= 9; ++width) {
            Bitmap b{width, 3, {}};
            for (int i = 0; i < width * 3; ++i) {
                // Two colours, so that one-bit palettes hold them; 0 and 255 suit 16 bits.
                std::uint8_t v = (i * 7 + width) % 3 == 0 ? 255 : 0;
                b.rgba.insert(b.rgba.end(), {v, 0, static_cast<std::uint8_t>(255 - v), 255});
            }
            ParsedDib parsed = parseDib(makeDib(layout, b));
            ASSERT_FALSE(parsed.error) << layout.what << " width " << width;
            EXPECT_EQ(parsed.bitmap, b) << layout.what << " width " << width;
        }
    }
}

TEST(ParseDib, AlphaThatIsZeroEverywhereMeansOpaque) {
    const Bitmap clear = bitmapOf(2, 1, {{10, 20, 30, 0}, {40, 50, 60, 0}});
    const Bitmap oneSeen = bitmapOf(2, 1, {{10, 20, 30, 0}, {40, 50, 60, 1}});
    // Two ways to carry alpha: plain 32-bit pixels, and a 124-byte header with an alpha mask.
    const Layout withAlpha[] = {{"32 bits", 40, 32},
                                {"alpha mask", 124, 32, bitFields, false, bgra}};
    for (const Layout &layout : withAlpha) {
        // When every alpha is zero, the parser treats the image as opaque.
        EXPECT_EQ(parseDib(makeDib(layout, clear)).bitmap, opaque(clear)) << layout.what;
        // A single visible pixel shows the alpha is real: every pixel keeps its own.
        EXPECT_EQ(parseDib(makeDib(layout, oneSeen)).bitmap, oneSeen) << layout.what;
    }
}

TEST(ParseDib, RefusesEveryTruncation) {
    const Layout layouts[] = {{"8-bit palette", 40, 8},
                              {"core header", 12, 24},
                              {"masks after the header", 40, 32, bitFields, false, rgbOnly},
                              {"124-byte header", 124, 32, bitFields, false, bgra}};
    for (const Layout &layout : layouts) {
        const std::string whole = makeDib(layout, photo);
        ASSERT_FALSE(parseDib(whole).error) << layout.what;
        // Every prefix, from zero bytes up to one byte short of the whole file, must give an
        // error.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            EXPECT_TRUE(parseDib(whole.substr(0, length)).error)
                << layout.what << " cut to " << length;
        }
    }
}

TEST(ParseDib, RefusesMalformedHeaders) {
    const std::string good = makeDib({"24 bits", 40, 24}, photo);
    // Both lambdas patch a little-endian value into a valid 40-byte-header, 24-bit file. The
    // offsets used are 0 for the header size, 4 for width, 8 for height, 14 for the bit count, 16
    // for compression and 32 for colours used.
    auto with32 = [&](std::size_t at, std::uint32_t value) {
        std::string s = good;
        std::string v;
        put32(v, value);
        s.replace(at, 4, v);
        return s;
    };
    auto with16 = [&](std::size_t at, std::uint16_t value) {
        std::string s = good;
        s[at] = static_cast<char>(value & 0xFF);
        s[at + 1] = static_cast<char>(value >> 8);
        return s;
    };
    struct Bad {
        const char *what;
        std::string bytes;
    };
    const Bad bad[] = {
        {"unknown header size", with32(0, 64)},
        {"header larger than the data", with32(0, 124)},
        {"zero width", with32(4, 0)},
        {"negative width", with32(4, static_cast<std::uint32_t>(-3))},
        {"zero height", with32(8, 0)},
        {"most negative height", with32(8, 0x80000000)},
        {"width beyond the data", with32(4, 1000)},
        {"width beyond any memory", with32(4, 0x7FFFFFFF)},
        {"seven bits per pixel", with16(14, 7)},
        {"run-length compression", with32(16, 1)},
        {"JPEG compression", with32(16, 4)},
        {"PNG compression", with32(16, 5)},
        {"bit fields with 24 bits", with32(16, bitFields)},
        {"colour table beyond the data", with32(32, 100)},
        {"colour table beyond any memory", with32(32, 0xFFFFFFFF)},
        {"masks missing", makeDib({"", 40, 32, bitFields}, photo).substr(0, 40)},
    };
    for (const Bad &b : bad) {
        EXPECT_TRUE(parseDib(b.bytes).error) << b.what;
    }
}

TEST(ParseDib, PaletteIndexBeyondTheTableIsBlack) {
    // A 4-bit layout with only two table entries, so the pixels start at 40 + 2*4 = 48.
    Layout layout{"2 of 4 entries", 40, 4, rgb, false, {}, 2};
    const Bitmap b = bitmapOf(3, 1, {{9, 9, 9, 255}, {7, 7, 7, 255}, {9, 9, 9, 255}});
    std::string dib = makeDib(layout, b);
    dib[40 + 8] = static_cast<char>(0x1F); // pixels 0 and 1 take entries 1 and 15
    // 0x1F puts index 1 in the first pixel's high nibble and 15 in the second's low nibble. Index
    // 15 lies beyond the two entries and reads as opaque black.
    ParsedDib parsed = parseDib(dib);
    ASSERT_FALSE(parsed.error);
    EXPECT_EQ(parsed.bitmap, bitmapOf(3, 1, {{7, 7, 7, 255}, {0, 0, 0, 255}, {9, 9, 9, 255}}));
}

TEST(BuildDib, BothLayoutsReadBackAsTheSameImage) {
    // The 1x1 image has alpha 4, so a faint alpha must survive both writers.
    for (const Bitmap &b : {photo, twoTone, bitmapOf(1, 1, {{1, 2, 3, 4}})}) {
        ParsedDib v5 = parseDib(buildDibV5(b));
        ASSERT_FALSE(v5.error) << v5.error.text();
        EXPECT_EQ(v5.bitmap, b);
        ParsedDib plain = parseDib(buildDib(b));
        ASSERT_FALSE(plain.error) << plain.error.text();
        EXPECT_EQ(plain.bitmap, b);
    }
}

// Other programs read these headers without our parser: the fields and the pixel order are
// checked byte by byte.
TEST(BuildDib, HeadersAndPixelOrderAreWhatReadersExpect) {
    std::string v5 = buildDibV5(photo);
    // A 124-byte header, then 4 bytes per pixel with no table and no row padding: 124 + 24 = 148.
    ASSERT_EQ(v5.size(), 124U + 3 * 2 * 4);
    EXPECT_EQ(get32(v5, 0), 124U);
    EXPECT_EQ(get32(v5, 4), 3U);
    EXPECT_EQ(get32(v5, 8), 2U); // bottom-up
    // Reads planes (1) and bit count (32) together as one 32-bit value, planes in the low half.
    EXPECT_EQ(get32(v5, 12), 1U | 32U << 16);
    EXPECT_EQ(get32(v5, 16), bitFields);
    // Image size 24 = 3 * 2 * 4 bytes of pixels.
    EXPECT_EQ(get32(v5, 20), 24U);
    EXPECT_EQ(get32(v5, 40), 0xFF0000U);
    EXPECT_EQ(get32(v5, 44), 0xFF00U);
    EXPECT_EQ(get32(v5, 48), 0xFFU);
    EXPECT_EQ(get32(v5, 52), 0xFF000000U);
    EXPECT_EQ(get32(v5, 56), 0x73524742U); // sRGB

    std::string plain = buildDib(photo);
    ASSERT_EQ(plain.size(), 40U + 3 * 2 * 4);
    EXPECT_EQ(get32(plain, 0), 40U);
    EXPECT_EQ(get32(plain, 8), 2U);
    // The plain header uses compression 0, yet the round trip above shows parseDib keeps its
    // alpha.
    EXPECT_EQ(get32(plain, 16), rgb);

    // The first pixel stored is the bottom-left one, as blue, green, red, alpha.
    const std::string bottomLeft{char(255), char(255), char(255), char(255)};
    const std::string second{char(30), char(20), char(10), char(1)};
    EXPECT_EQ(v5.substr(124, 8), bottomLeft + second);
    EXPECT_EQ(plain.substr(40, 8), bottomLeft + second);
}

TEST(BuildDib, RefusesABitmapWhosePixelsDoNotMatchItsSize) {
    Bitmap b = photo;
    b.rgba.pop_back();
    // One byte missing from the pixels makes both writers return an empty string.
    EXPECT_EQ(buildDibV5(b), "");
    EXPECT_EQ(buildDib(b), "");
}

} // namespace

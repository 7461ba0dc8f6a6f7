#include "platform/portable/dib.h"

#include <array>
#include <bit>
#include <cstddef>
#include <string>

namespace {

constexpr std::uint32_t uncompressed = 0;       // BI_RGB
constexpr std::uint32_t bitFields = 3;          // BI_BITFIELDS
constexpr std::uint32_t alphaBitFields = 6;     // BI_ALPHABITFIELDS
constexpr std::uint32_t srgbSpace = 0x73524742; // LCS_sRGB, 'sRGB'
constexpr std::uint32_t imagesIntent = 4;       // LCS_GM_IMAGES

// Beyond this an image is refused rather than allocated (a gigabyte of RGBA).
constexpr std::uint64_t maxPixels = std::uint64_t(1) << 28;

class Reader {
public:
    explicit Reader(std::string_view data) : data(data) {}
    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= data.size() && length <= data.size() - offset;
    }
    std::uint8_t u8(std::uint64_t at) const { return static_cast<std::uint8_t>(data[at]); }
    std::uint16_t u16(std::uint64_t at) const {
        return static_cast<std::uint16_t>(u8(at) | (u8(at + 1) << 8));
    }
    std::uint32_t u32(std::uint64_t at) const {
        return std::uint32_t(u16(at)) | (std::uint32_t(u16(at + 2)) << 16);
    }
    std::int32_t i32(std::uint64_t at) const { return static_cast<std::int32_t>(u32(at)); }
    std::uint64_t size() const { return data.size(); }

private:
    std::string_view data;
};

// One colour channel of a bit-field pixel: where its bits are and their largest value.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
};

Channel channelOf(std::uint32_t mask) {
    if (mask == 0) {
        return {};
    }
    int shift = std::countr_zero(mask);
    return {mask, shift, mask >> shift};
}

std::uint8_t scaled(std::uint32_t pixel, const Channel &channel) {
    if (channel.mask == 0) {
        return 0;
    }
    std::uint64_t value = (pixel & channel.mask) >> channel.shift;
    return static_cast<std::uint8_t>((value * 255 + channel.max / 2) / channel.max);
}

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
};

ParsedDib failure(std::string message) {
    return {{}, Error("bitmap: " + std::move(message))};
}

void putU16(std::string &out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void putU32(std::string &out, std::uint32_t value) {
    putU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    putU16(out, static_cast<std::uint16_t>(value >> 16));
}

bool consistent(const Bitmap &bitmap) {
    return bitmap.width >= 0 && bitmap.height >= 0 &&
           bitmap.rgba.size() == std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4;
}

// The fields that both built headers start with; the caller adds what follows.
void putInfoHeader(std::string &out, std::uint32_t size, const Bitmap &bitmap,
                   std::uint32_t compression) {
    putU32(out, size);
    putU32(out, static_cast<std::uint32_t>(bitmap.width));
    putU32(out, static_cast<std::uint32_t>(bitmap.height)); // positive: bottom-up
    putU16(out, 1);                                         // planes
    putU16(out, 32);                                        // bits per pixel
    putU32(out, compression);
    putU32(out, static_cast<std::uint32_t>(bitmap.rgba.size())); // image size
    putU32(out, 0);                                              // horizontal resolution
    putU32(out, 0);                                              // vertical resolution
    putU32(out, 0);                                              // colours used
    putU32(out, 0);                                              // important colours
}

// Bottom-up rows of blue, green, red, alpha bytes.
void putPixels(std::string &out, const Bitmap &bitmap) {
    out.reserve(out.size() + bitmap.rgba.size());
    for (int y = bitmap.height - 1; y >= 0; --y) {
        const std::uint8_t *row = bitmap.rgba.data() + std::size_t(y) * bitmap.width * 4;
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t *p = row + std::size_t(x) * 4;
            out += static_cast<char>(p[2]);
            out += static_cast<char>(p[1]);
            out += static_cast<char>(p[0]);
            out += static_cast<char>(p[3]);
        }
    }
}

} // namespace

ParsedDib parseDib(std::string_view packed) {
    Reader in(packed);
    if (!in.has(0, 4)) {
        return failure("too short for a header");
    }
    const std::uint32_t headerSize = in.u32(0);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 108 && headerSize != 124) {
        return failure("unknown header size " + std::to_string(headerSize));
    }
    if (!in.has(0, headerSize)) {
        return failure("truncated header");
    }

    const bool core = headerSize == 12;
    std::int64_t width = core ? in.u16(4) : in.i32(4);
    std::int64_t height = core ? in.u16(6) : in.i32(8);
    const unsigned bits = core ? in.u16(10) : in.u16(14);
    const std::uint32_t compression = core ? uncompressed : in.u32(16);
    const std::uint64_t colorsUsed = core ? 0 : in.u32(32);
    const bool topDown = height < 0;
    const std::uint64_t rows = static_cast<std::uint64_t>(topDown ? -height : height);
    if (width <= 0 || rows == 0) {
        return failure("empty or negative size");
    }
    if (std::uint64_t(width) * rows > maxPixels) {
        return failure("too large");
    }

    std::uint64_t offset = headerSize;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
    bool alphaFromPixels = false;
    if (compression == uncompressed) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            return failure("unsupported bits per pixel " + std::to_string(bits));
        }
        if (bits == 16) {
            masks = {0x7C00, 0x03E0, 0x001F, 0};
        } else if (bits == 32) {
            masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
            alphaFromPixels = true;
        }
    } else if (compression == bitFields || compression == alphaBitFields) {
        if (bits != 16 && bits != 32) {
            return failure("bit fields with " + std::to_string(bits) + " bits per pixel");
        }
        // A 40-byte header leaves the masks to the bytes after it; larger ones hold them, the
        // alpha mask from 56 bytes on.
        const std::uint64_t at = 40;
        const int count =
            (headerSize == 40 ? compression == alphaBitFields : headerSize >= 56) ? 4 : 3;
        if (!in.has(at, count * 4)) {
            return failure("truncated masks");
        }
        for (int i = 0; i < count; ++i) {
            masks[i] = in.u32(at + i * 4);
        }
        if (headerSize == 40) {
            offset += count * 4;
        }
        alphaFromPixels = masks[3] != 0;
    } else {
        return failure("unsupported compression " + std::to_string(compression));
    }

    // The colour table: the palette of 8 bits and fewer, an optional table otherwise.
    std::vector<Color> palette;
    const std::uint64_t entrySize = core ? 3 : 4;
    std::uint64_t entries = colorsUsed;
    if (bits <= 8 && entries == 0) {
        entries = std::uint64_t(1) << bits;
    }
    if (entries > 0xFFFF || !in.has(offset, entries * entrySize)) {
        return failure("truncated colour table");
    }
    if (bits <= 8) {
        for (std::uint64_t i = 0; i < entries && i < (std::uint64_t(1) << bits); ++i) {
            const std::uint64_t at = offset + i * entrySize;
            palette.push_back({in.u8(at + 2), in.u8(at + 1), in.u8(at)});
        }
    }
    offset += entries * entrySize;

    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const std::uint64_t imageSize = stride * rows;
    // Some writers repeat the masks after a larger header; skip them when they are there.
    if (compression == bitFields && headerSize > 40 && in.has(offset, imageSize + 12) &&
        in.u32(offset) == masks[0] && in.u32(offset + 4) == masks[1] &&
        in.u32(offset + 8) == masks[2]) {
        offset += 12;
    }
    if (!in.has(offset, imageSize)) {
        return failure("truncated pixels");
    }

    const std::array<Channel, 4> channels = {channelOf(masks[0]), channelOf(masks[1]),
                                             channelOf(masks[2]), channelOf(masks[3])};
    ParsedDib result;
    Bitmap &out = result.bitmap;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(rows);
    out.rgba.resize(std::size_t(width) * rows * 4);
    bool anyAlpha = false;
    for (std::uint64_t y = 0; y < rows; ++y) {
        const std::uint64_t row = offset + (topDown ? y : rows - 1 - y) * stride;
        std::uint8_t *target = out.rgba.data() + y * std::uint64_t(width) * 4;
        for (std::uint64_t x = 0; x < std::uint64_t(width); ++x, target += 4) {
            if (bits <= 8) {
                const std::uint64_t bitAt = x * bits;
                const unsigned byte = in.u8(row + bitAt / 8);
                const unsigned index = (byte >> (8 - bits - bitAt % 8)) & ((1U << bits) - 1);
                const Color color = index < palette.size() ? palette[index] : Color{};
                target[0] = color.r;
                target[1] = color.g;
                target[2] = color.b;
                target[3] = 255;
            } else if (bits == 24) {
                const std::uint64_t at = row + x * 3;
                target[0] = in.u8(at + 2);
                target[1] = in.u8(at + 1);
                target[2] = in.u8(at);
                target[3] = 255;
            } else {
                const std::uint32_t pixel = bits == 16 ? in.u16(row + x * 2) : in.u32(row + x * 4);
                target[0] = scaled(pixel, channels[0]);
                target[1] = scaled(pixel, channels[1]);
                target[2] = scaled(pixel, channels[2]);
                target[3] = alphaFromPixels ? scaled(pixel, channels[3]) : 255;
                anyAlpha = anyAlpha || target[3] != 0;
            }
        }
    }
    if (alphaFromPixels && !anyAlpha) {
        for (std::size_t i = 3; i < out.rgba.size(); i += 4) {
            out.rgba[i] = 255;
        }
    }
    return result;
}

std::string buildDibV5(const Bitmap &bitmap) {
    if (!consistent(bitmap)) {
        return {};
    }
    std::string out;
    putInfoHeader(out, 124, bitmap, bitFields);
    putU32(out, 0x00FF0000); // red
    putU32(out, 0x0000FF00); // green
    putU32(out, 0x000000FF); // blue
    putU32(out, 0xFF000000); // alpha
    putU32(out, srgbSpace);
    out.append(36 + 12, '\0'); // end points and gammas: unused with sRGB
    putU32(out, imagesIntent);
    putU32(out, 0); // profile data
    putU32(out, 0); // profile size
    putU32(out, 0); // reserved
    putPixels(out, bitmap);
    return out;
}

std::string buildDib(const Bitmap &bitmap) {
    if (!consistent(bitmap)) {
        return {};
    }
    std::string out;
    putInfoHeader(out, 40, bitmap, uncompressed);
    putPixels(out, bitmap);
    return out;
}

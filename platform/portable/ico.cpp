#include "platform/portable/ico.h"

#include <cstdint>
#include <string>

namespace {

// An icon file: a 6-byte header (0, 1 for icons, the count), then 16-byte directory entries.
constexpr std::size_t fileHeader = 6, entrySize = 16;
// No tray or notification wants more; the format itself stops at 256 in its directory.
constexpr std::int64_t maxSide = 1024;

std::uint32_t little(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

ParsedDib failure(std::string message) {
    return {{}, Error("icon: " + std::move(message))};
}

bool isPng(std::string_view image) {
    return image.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

// One bitmap image of the file: an uncompressed DIB with a 40-byte header (all that icons use)
// whose height counts the colour rows and the mask rows.
ParsedDib parseImage(std::string_view image) {
    constexpr std::uint32_t headerSize = 40;
    if (image.size() < headerSize || little(image, 0, 4) != headerSize) {
        return failure("image without a 40-byte bitmap header");
    }
    const auto width = static_cast<std::int32_t>(little(image, 4, 4));
    const auto doubled = static_cast<std::int32_t>(little(image, 8, 4));
    const unsigned bits = little(image, 14, 2);
    if (little(image, 16, 4) != 0) {
        return failure("compressed image");
    }
    if (width <= 0 || width > maxSide || doubled <= 0 || doubled % 2 != 0 ||
        doubled / 2 > maxSide) {
        return failure("bad image size");
    }
    const std::int32_t height = doubled / 2;

    // The colour part is an ordinary bottom-up DIB once its height is its own.
    std::string colour(image);
    for (int i = 0; i < 4; ++i) {
        colour[8 + static_cast<std::size_t>(i)] = static_cast<char>((height >> (8 * i)) & 0xFF);
    }
    ParsedDib parsed = parseDib(colour);
    if (parsed.error) {
        return failure(parsed.error.text());
    }

    // parseDib has checked that the palette and the colour rows are there.
    std::uint64_t paletteEntries = little(image, 32, 4);
    if (bits <= 8 && paletteEntries == 0) {
        paletteEntries = std::uint64_t(1) << bits;
    }
    const std::uint64_t pixels = headerSize + paletteEntries * 4;
    const std::uint64_t mask =
        pixels + (std::uint64_t(width) * bits + 31) / 32 * 4 * std::uint64_t(height);

    // Windows ignores the mask of a 32-bit image with alpha of its own.
    bool ownAlpha = false;
    for (std::uint64_t i = pixels + 3; bits == 32 && i < mask; i += 4) {
        ownAlpha = ownAlpha || image[i] != 0;
    }
    if (ownAlpha) {
        return parsed;
    }
    const std::uint64_t maskStride = (std::uint64_t(width) + 31) / 32 * 4;
    if (maskStride * std::uint64_t(height) > image.size() - mask) {
        return failure("truncated mask");
    }
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint64_t row = mask + std::uint64_t(height - 1 - y) * maskStride;
        for (std::int32_t x = 0; x < width; ++x) {
            const auto byte = static_cast<unsigned char>(image[row + std::uint64_t(x) / 8]);
            if (byte >> (7 - x % 8) & 1) {
                const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                parsed.bitmap.rgba[at + 3] = 0;
            }
        }
    }
    return parsed;
}

} // namespace

ParsedDib parseIco(std::string_view bytes) {
    if (bytes.size() < fileHeader || little(bytes, 0, 2) != 0 || little(bytes, 2, 2) != 1) {
        return failure("not an icon file");
    }
    const std::size_t count = little(bytes, 4, 2);
    if (count == 0 || bytes.size() < fileHeader + entrySize * count) {
        return failure("truncated directory");
    }
    // Every entry must lie within the file; the largest bitmap image is the one taken.
    std::string_view best;
    std::uint64_t bestArea = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = fileHeader + entrySize * i;
        const std::size_t size = little(bytes, entry + 8, 4);
        const std::size_t offset = little(bytes, entry + 12, 4);
        if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
            return failure("image beyond the end of the file");
        }
        const std::string_view image = bytes.substr(offset, size);
        // A width or height of 0 in the directory stands for 256.
        const std::uint64_t width = little(bytes, entry, 1) ? little(bytes, entry, 1) : 256;
        const std::uint64_t height =
            little(bytes, entry + 1, 1) ? little(bytes, entry + 1, 1) : 256;
        if (!isPng(image) && width * height > bestArea) {
            best = image;
            bestArea = width * height;
        }
    }
    if (best.empty()) {
        return failure("no bitmap image");
    }
    return parseImage(best);
}

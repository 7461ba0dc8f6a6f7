/*
 * Picks the image of a .ico file that best suits a requested size and turns it into an icon
 * handle. The header and every file entry are checked, then the directory is rebuilt in the
 * 14-byte resource layout, with ids standing for entry indices. LookupIconIdFromDirectoryEx
 * chooses an id from that copy, and the chosen image's bytes go to CreateIconFromResourceEx. Any
 * malformed input gives an empty handle.
 */
#include "platform/windows/icon_windows.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Assembles size bytes starting at at, least significant first: bytes 0x34 0x12 with size 2 give
// 0x1234. Nothing is bounds-checked, so callers check the range first.
std::uint32_t readLittle(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

} // namespace

IconHandle iconFromFile(std::string_view bytes, int width, int height) {
    // An .ico file: a 6-byte header (0, 1 for icons, the count), 16-byte entries, the images.
    constexpr std::size_t header = 6, fileEntry = 16, resourceEntry = 14;
    if (bytes.size() < header || readLittle(bytes, 0, 2) != 0 || readLittle(bytes, 2, 2) != 1) {
        return {};
    }
    const std::size_t count = readLittle(bytes, 4, 2);
    // A zero count would give an empty directory, so it is refused here.
    if (count == 0 || bytes.size() < header + fileEntry * count) {
        return {};
    }
    // LookupIconIdFromDirectoryEx reads the directory as a resource holds it: the same entries,
    // 14 bytes each, with an id in place of the file offset. The id here is the index + 1.
    std::vector<BYTE> directory(header + resourceEntry * count);
    std::memcpy(directory.data(), bytes.data(), header);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = header + fileEntry * i;
        const std::size_t size = readLittle(bytes, entry + 8, 4);
        const std::size_t offset = readLittle(bytes, entry + 12, 4);
        // Offset is compared first so that bytes.size() - offset cannot wrap: with 100 bytes,
        // offset 90 and size 20, 20 > 10 refuses the file.
        if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
            return {};
        }
        BYTE *target = directory.data() + header + resourceEntry * i;
        // The first 12 bytes (dimensions, colours, planes, bit count, image size) keep their
        // layout; only the 4-byte offset is replaced by the 2-byte id.
        std::memcpy(target, bytes.data() + entry, 12);
        const auto id = static_cast<WORD>(i + 1);
        std::memcpy(target + 12, &id, sizeof id);
    }
    const int id =
        LookupIconIdFromDirectoryEx(directory.data(), TRUE, width, height, LR_DEFAULTCOLOR);
    // Zero means no entry matched. Anything outside 1..count cannot be mapped back to an entry.
    if (id < 1 || static_cast<std::size_t>(id) > count) {
        return {};
    }
    // Id minus one is the entry index, whose offset and size the loop above already checked.
    const std::size_t entry = header + fileEntry * static_cast<std::size_t>(id - 1);
    const std::size_t offset = readLittle(bytes, entry + 12, 4);
    std::vector<BYTE> image(
        bytes.begin() + static_cast<std::ptrdiff_t>(offset),
        bytes.begin() + static_cast<std::ptrdiff_t>(offset + readLittle(bytes, entry + 8, 4)));
    // TRUE asks for an icon rather than a cursor, and 0x00030000 is the format version this call
    // expects.
    return IconHandle(CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                               0x00030000, width, height, LR_DEFAULTCOLOR));
}

/*
 * Turns UTF-8 text into registry string data: each UTF-16 unit stored low byte first, then a
 * two-byte zero terminator.
 */
#include "autorun/registry.h"

#include "base/utf16.h"

RegistryValue registryString(const std::string &text, std::uint32_t type) {
    RegistryValue value{.type = type, .data = {}};
    for (char16_t unit : utf8ToUtf16(text)) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

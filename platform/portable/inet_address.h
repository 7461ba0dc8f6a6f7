#pragma once

#include <cstdint>
#include <vector>

// The address bytes of a socket address: 4 for IPv4, 16 for IPv6, none for other families. Each
// back end hands in its system's own socket address types and family numbers, which differ
// between systems while the fields read here do not.
template <typename SocketAddress, typename Inet4Address, typename Inet6Address>
std::vector<std::uint8_t> inetAddressBytes(const SocketAddress *address, int inet4, int inet6) {
    if (address == nullptr) {
        return {};
    }
    if (address->sa_family == inet4) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(
            &reinterpret_cast<const Inet4Address *>(address)->sin_addr);
        return {bytes, bytes + 4};
    }
    if (address->sa_family == inet6) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(
            &reinterpret_cast<const Inet6Address *>(address)->sin6_addr);
        return {bytes, bytes + 16};
    }
    return {};
}

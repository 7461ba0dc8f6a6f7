#include "src/local_ip.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// The address as IPv4: 4 bytes as they are, or the last four of an IPv4-mapped IPv6 address
// (::ffff:a.b.c.d).
std::optional<std::vector<std::uint8_t>> ipv4Form(const std::vector<std::uint8_t> &address) {
    if (address.size() == 4) {
        return address;
    }
    if (address.size() != 16) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 10; ++i) {
        if (address[i] != 0) {
            return std::nullopt;
        }
    }
    if (address[10] != 0xFF || address[11] != 0xFF) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(address.begin() + 12, address.end());
}

} // namespace

std::string GetLocalIP(App &app) {
    std::vector<NetworkInterface> interfaces;
    if (auto error = app.platform.network.listInterfaces(interfaces)) {
        app.log.println("cannot get interfaces:", error.message());
        return "";
    }
    for (const auto &adapter : interfaces) {
        if (!adapter.up || adapter.loopback || !adapter.addressesListed) {
            continue;
        }
        for (const auto &address : adapter.addresses) {
            auto v4 = ipv4Form(address);
            if (!v4 || (*v4)[0] == 127) {
                continue;
            }
            return std::to_string((*v4)[0]) + "." + std::to_string((*v4)[1]) + "." +
                   std::to_string((*v4)[2]) + "." + std::to_string((*v4)[3]);
        }
    }
    return "";
}

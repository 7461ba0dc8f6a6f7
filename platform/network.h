#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// One network interface as the system reports it.
struct NetworkInterface {
    std::string name;
    bool up = false; // operational
    bool loopback = false;
    // Unicast addresses in the system's order: 4 bytes (IPv4) or 16 bytes (IPv6).
    std::vector<std::vector<std::uint8_t>> addresses;
    bool addressesListed = true; // false when reading this interface's addresses failed
};

class NetworkFacility {
public:
    virtual ~NetworkFacility() = default;
    // Every interface, in the order the system reports them. Any thread; blocks only for the
    // system's own listing.
    virtual std::error_code listInterfaces(std::vector<NetworkInterface> &interfaces) = 0;
    // The computer's DNS host name without its domain; nothing when it cannot be read. Any
    // thread; does not block.
    virtual std::optional<std::string> hostName() = 0;
};

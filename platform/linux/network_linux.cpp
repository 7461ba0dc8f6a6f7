/*
 * Lists the machine's network interfaces by merging the getifaddrs entries that share a name, and
 * reads the host name cut to its first label.
 */
#include "platform/linux/network_linux.h"

#include "platform/portable/inet_address.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {} // namespace

std::error_code LinuxNetwork::listInterfaces(std::vector<NetworkInterface> &interfaces) {
    ifaddrs *first = nullptr;
    if (getifaddrs(&first) != 0) {
        return {errno, std::generic_category()};
    }
    // freeifaddrs runs on every return from here on.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(first, &freeifaddrs);

    // getifaddrs gives one entry per address (and one per link), so an interface spans several.
    std::vector<NetworkInterface> found;
    for (const ifaddrs *entry = first; entry != nullptr; entry = entry->ifa_next) {
        NetworkInterface *listed = nullptr;
        // The search is linear by name and keeps interfaces in the order they were first seen.
        for (auto &known : found) {
            if (known.name == entry->ifa_name) {
                listed = &known;
                break;
            }
        }
        if (listed == nullptr) {
            listed = &found.emplace_back();
            listed->name = entry->ifa_name;
            // Flags come from the first entry seen for that name. An interface counts as up only
            // if it is both up and running.
            listed->up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
            listed->loopback = entry->ifa_flags & IFF_LOOPBACK;
        }
        // Entries that are neither IPv4 nor IPv6, such as link entries, add no address.
        if (auto bytes = inetAddressBytes<sockaddr, sockaddr_in, sockaddr_in6>(entry->ifa_addr,
                                                                               AF_INET, AF_INET6);
            !bytes.empty()) {
            listed->addresses.push_back(std::move(bytes));
        }
    }
    interfaces = std::move(found);
    return {};
}

std::optional<std::string> LinuxNetwork::hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps its zeroed last byte, so the name stays
    // terminated even if it is truncated.
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return std::nullopt;
    }
    std::string host(name, strnlen(name, sizeof(name)));
    // Only the first label is kept: "host.lan" becomes "host", and a name without a dot is
    // unchanged.
    host = host.substr(0, host.find('.'));
    // An empty name, or one that starts with '.', gives nothing.
    if (host.empty()) {
        return std::nullopt;
    }
    return host;
}

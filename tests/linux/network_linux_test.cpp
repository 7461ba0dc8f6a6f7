#include "platform/linux/network_linux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <net/if.h>
#include <string>
#include <vector>

namespace {

TEST(LinuxNetworkTest, ListsEveryInterfaceOnceWithLoopbackUpAndAddressed) {
    LinuxNetwork network;
    std::vector<NetworkInterface> interfaces;
    // listInterfaces fills the vector and returns an error value, so false here means it
    // succeeded.
    ASSERT_FALSE(network.listInterfaces(interfaces));

    auto named = [&](const std::string &name) {
        return std::count_if(interfaces.begin(), interfaces.end(),
                             [&](const NetworkInterface &i) { return i.name == name; });
    };
    // The kernel's own list is the reference, and the unique_ptr frees it with if_freenameindex on
    // every exit.
    std::unique_ptr<struct if_nameindex, decltype(&if_freenameindex)> kernel(if_nameindex(),
                                                                             &if_freenameindex);
    ASSERT_NE(kernel, nullptr);
    // The array ends at an entry whose name is null.
    for (auto *entry = kernel.get(); entry->if_name != nullptr; ++entry) {
        EXPECT_EQ(named(entry->if_name), 1) << entry->if_name;
    }

    auto loopback = std::find_if(interfaces.begin(), interfaces.end(),
                                 [](const NetworkInterface &i) { return i.loopback; });
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_TRUE(loopback->up);
    EXPECT_TRUE(loopback->addressesListed);
    const std::vector<std::uint8_t> localhost = {127, 0, 0, 1};
    EXPECT_NE(std::find(loopback->addresses.begin(), loopback->addresses.end(), localhost),
              loopback->addresses.end());
    for (const auto &interface : interfaces) {
        for (const auto &address : interface.addresses) {
            // Addresses are raw bytes: 4 means IPv4 and 16 means IPv6, and no other length passes.
            EXPECT_TRUE(address.size() == 4 || address.size() == 16) << interface.name;
        }
    }
}

TEST(LinuxNetworkTest, HostNameHasNoDomain) {
    auto host = LinuxNetwork().hostName();
    ASSERT_TRUE(host.has_value());
    EXPECT_FALSE(host->empty());
    // A dot would mean the fully qualified name came back.
    EXPECT_EQ(host->find('.'), std::string::npos);
}

} // namespace

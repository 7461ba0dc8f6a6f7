/*
 * Tests GetLocalIP against the FixedNetwork of a TestWorld, which returns a chosen interface list
 * or a chosen error. adapter, v4 and mapped build interfaces and their raw address bytes, four
 * bytes for IPv4 and sixteen for IPv6. The first test runs a table of cases through one fixture,
 * calling network.set before each, and ends by checking that no error was logged. The second test
 * makes the listing fail and checks for the empty result and the single log line.
 */
#include "src/local_ip.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Interfaces are up and not loopback unless told otherwise, so most cases name only the addresses.
NetworkInterface adapter(std::string name, std::vector<Bytes> addresses, bool up = true,
                         bool loopback = false) {
    NetworkInterface result;
    result.name = std::move(name);
    result.up = up;
    result.loopback = loopback;
    result.addresses = std::move(addresses);
    return result;
}

Bytes v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {a, b, c, d};
}

Bytes mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    // The IPv4-mapped IPv6 form: ten zero bytes, two 0xFF bytes, then the four IPv4 bytes.
    return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
}

// Starts with the fe80 link-local prefix; an IPv6 address that must never be taken.
const Bytes linkLocalV6 = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 1};
// The IPv6 loopback address ::1.
const Bytes loopbackV6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// Compatible form (::a.b.c.d): its last four bytes are no IPv4 address of the machine.
const Bytes compatible = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 168, 1, 9};

class LocalIp : public ::testing::Test {
protected:
    TestWorld world;
    App &app = world.app;
    FixedNetwork &network = world.network;
    CapturedLog &errors = world.errors;
};

TEST_F(LocalIp, TakesTheFirstIPv4AddressOfAnInterfaceInUse) {
    NetworkInterface unreadable = adapter("vpn", {v4(10, 8, 0, 2)});
    // Marks an interface whose addresses could not be read, even though it lists one.
    unreadable.addressesListed = false;
    struct Case {
        const char *what;
        std::vector<NetworkInterface> interfaces;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing at all", {}, ""},
        {"the first of several, in the system's order",
         {adapter("eth0", {linkLocalV6, v4(192, 168, 1, 20), v4(192, 168, 1, 21)}),
          adapter("wlan0", {v4(10, 0, 0, 5)})},
         "192.168.1.20"},
        {"a link-local address only",
         {adapter("lo", {v4(127, 0, 0, 1), loopbackV6}, true, true),
          adapter("eth0", {linkLocalV6, v4(169, 254, 10, 20)})},
         "169.254.10.20"},
        {"IPv6 only", {adapter("eth0", {linkLocalV6, compatible})}, ""},
        {"a disconnected adapter is not looked at",
         {adapter("eth0", {v4(192, 168, 1, 20)}, false), adapter("wlan0", {v4(10, 0, 0, 5)})},
         "10.0.0.5"},
        {"a loopback interface is skipped whatever it holds",
         {adapter("lo", {v4(10, 1, 1, 1)}, true, true), adapter("eth0", {v4(10, 0, 0, 5)})},
         "10.0.0.5"},
        {"an interface whose addresses could not be read is passed over",
         {unreadable, adapter("eth0", {v4(172, 16, 0, 3)})},
         "172.16.0.3"},
        {"an IPv4-mapped address counts as IPv4",
         {adapter("eth0", {mapped(10, 1, 2, 3)})},
         "10.1.2.3"},
        {"loopback addresses on an ordinary interface are skipped",
         {adapter("eth0", {v4(127, 0, 1, 1), mapped(127, 0, 0, 1), v4(192, 168, 0, 2)})},
         "192.168.0.2"},
        {"addresses of other lengths are skipped",
         {adapter("odd", {Bytes{}, Bytes{10, 0, 0}, Bytes(6, 1), v4(10, 9, 8, 7)})},
         "10.9.8.7"},
        {"bytes are written in decimal", {adapter("eth0", {v4(255, 0, 9, 100)})}, "255.0.9.100"},
    };
    // Each set replaces the whole interface list, so the cases do not affect one another.
    for (const auto &c : cases) {
        network.set(c.interfaces);
        EXPECT_EQ(GetLocalIP(app), c.expected) << c.what;
    }
    // No case, including the empty and unreadable ones, may log an error.
    EXPECT_EQ(errors.text(), "");
}

TEST_F(LocalIp, AFailedListingIsLoggedAndGivesNothing) {
    network.set({adapter("eth0", {v4(192, 168, 1, 20)})});
    // The listing fails even though an adapter was set, so the result must come from the error
    // path alone.
    network.failWith(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(GetLocalIP(app), "");
    auto expected =
        "cannot get interfaces: " + std::make_error_code(std::errc::permission_denied).message() +
        "\n";
    EXPECT_TRUE(errors.text().ends_with(expected)) << errors.text();
    // Exactly one newline means exactly one log line was written.
    EXPECT_EQ(errors.count("\n"), 1);
}

} // namespace

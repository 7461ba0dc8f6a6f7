/*
 * Checks that a request's Host header must name this computer. isAcceptedHost is tested directly
 * against a table of host strings, with a callback that returns the computer's own name. The
 * server tests then drive a TestServer over real connections: a refused host gets a 403 with a
 * JSON error on each route, writes nothing to the clipboard, raises no notification and leaves one
 * warning per request in the error log. Accepted names, and requests with no Host header at all,
 * are served.
 */
#include "src/server/host_header.h"
#include "tests/support.h"

#include <gtest/gtest.h>

namespace {

TEST(HostHeader, NamesThisComputerByAddressLocalhostOrItsOwnName) {
    struct Case {
        std::string host;
        bool accepted;
    };
    // The computer's name counts only as the whole first label, so desk-pcx.local and x.desk-pc
    // fail while any domain after it passes. A trailing dot is allowed but an empty label is not.
    // IPv4 needs exactly four parts of at most 255. Bracketed IPv6 needs its closing bracket, at
    // most eight groups and a single ::, and a zone after %25 must not be empty. A port must be
    // all digits and small enough, and the empty string is refused.
    const Case cases[] = {
        {"192.168.1.20", true},
        {"192.168.1.20:9273", true},
        {"127.0.0.1", true},
        {"[::1]", true},
        {"[fe80::1%25wlan0]:9273", true},
        {"[::ffff:10.0.0.7]", true},
        {"[2001:db8:0:0:1:0:0:1]", true},
        {"localhost", true},
        {"LOCALHOST:9273", true},
        {"desk-pc", true},
        {"Desk-PC.local", true},
        {"desk-pc.lan:9273", true},
        {"desk-pc.fritz.box", true},
        {"desk-pc.local.", true},
        {"evil.example", false},
        {"desk-pc.evil.example", true}, // the computer's name in any domain is this computer
        {"desk-pcx.local", false},
        {"x.desk-pc", false},
        {"desk-pc..local", false},
        {"desk-pc.local:99999999", false},
        {"desk-pc.lo cal", false},
        {"192.168.1.256", false},
        {"192.168.1", false},
        {"1.2.3.4.5", false},
        {"[::1", false},
        {"[1:2:3:4:5:6:7:8:9]", false},
        {"[1::2::3]", false},
        {"[fe80::1%25]", false},
        {"localhost:9273x", false},
        {"", false},
    };
    for (const auto &c : cases) {
        // The callback returns Desk-PC in mixed case, so the lower-case and upper-case rows also
        // show that the name is compared without regard to case.
        EXPECT_EQ(isAcceptedHost(c.host, [] { return std::string("Desk-PC"); }), c.accepted)
            << c.host;
    }
    // Without a name of its own, only addresses and localhost name the computer.
    EXPECT_FALSE(isAcceptedHost("desk-pc", [] { return std::string(); }));
    EXPECT_TRUE(isAcceptedHost("localhost", [] { return std::string(); }));
}

TEST(HostCheck, AForeignHostIsRefusedOnEveryRouteAndLogged) {
    TestServer server;
    server.network.setHostName("desk-pc");
    {
        // The clipboard holds private text under its lock, so a 403 whose body is only the error
        // shows that /get did not hand the text out.
        std::lock_guard lock(server.app.clipboard.stateLock);
        server.app.clipboard.kind = "text";
        server.app.clipboard.text = "private";
    }
    auto client = server.client();
    const Headers foreign{
        {"Host", "rebind.attacker.example:9273"}, {"X-Version", "1"}, {"X-Content-Type", "text"}};
    // The icon route and the unknown /nothing get the same 403 rather than a route-specific reply,
    // so the host check comes before routing.
    for (const char *path : {"/get", "/poll", "/favicon.ico", "/nothing"}) {
        auto reply = client.get(path, foreign);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 403) << path;
        EXPECT_EQ(reply->body, R"({"error":"forbidden"})") << path;
    }
    auto push = client.post("/set", foreign, R"({"data":"from a web page"})", "application/json");
    ASSERT_TRUE(push);
    EXPECT_EQ(push->status, 403);
    // A refused /set must reach neither the clipboard writer nor the notifier.
    EXPECT_EQ(server.clipboard.writeCount(), 0);
    EXPECT_TRUE(server.notifier.all().empty());
    // Five requests carry the foreign host, four GETs and one POST, so the warning appears exactly
    // five times. The logged peer is the IPv4-mapped form of the loopback address.
    EXPECT_EQ(
        server.errors.count("[Warn] refused request for host \"rebind.attacker.example:9273\" "
                            "from ::ffff:127.0.0.1\n"),
        5);

    // A host name cannot drive the terminal that shows the log (U+009B is a control sequence
    // introducer there).
    auto forged = client.get("/get", {{"Host", "a\xc2\x9b"
                                               "31m.example"}});
    ASSERT_TRUE(forged);
    EXPECT_EQ(forged->status, 403);
    EXPECT_TRUE(server.errors.contains("for host \"a\\u009b31m.example\" from"));
}

TEST(HostCheck, ThePhonesOwnNamesAndRequestsWithoutHostAreServed) {
    TestServer server;
    server.network.setHostName("Desk-PC");
    auto client = server.client();
    // The phone may reach the server by its name with a local suffix and a port, by the bare name
    // in another case, by a LAN address, or by loopback IPv6 with any port.
    for (const char *host : {"desk-pc.local:9273", "DESK-PC", "192.168.1.20:9273", "[::1]:1"}) {
        auto reply = client.get("/poll", {{"Host", host}, {"X-Version", "0"}});
        ASSERT_TRUE(reply) << host;
        EXPECT_EQ(reply->status, 200) << host;
    }
    // The request is written by hand so that it carries no Host line at all, which HTTP/1.0
    // permits; such a request is served and is not logged as refused.
    RawConnection noHost("127.0.0.1", server.port());
    noHost.send("GET /poll HTTP/1.0\r\nX-Version: 0\r\n\r\n");
    auto reply = noHost.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_FALSE(server.errors.contains("refused request"));
}

} // namespace

/*
 * Exercises the settings form and what it sets off. A request to /settings that passes its checks
 * is expected to record one process start, carrying the new port, notify flag and password as
 * arguments, and one exit with status 0. A refused request is expected to leave both records
 * empty. The loopback helpers and the url-encoded form parser are checked on their own. Restart is
 * called directly against the registry double and the app's autoRun entry: the stored command line
 * is rewritten only when it equals the program's own.
 */
#include "src/restart.h"
#include "src/server/form.h"
#include "src/server/loopback.h"
#include "src/server/settings_route.h"
#include "tests/support.h"

#include <gtest/gtest.h>

namespace {

using Starts = std::vector<std::vector<std::string>>;

// Builds the argument vector a successor is expected to start with, always in the order port,
// notify, password. Every process record in this file is compared against it.
std::vector<std::string> argvFor(const std::string &program, const std::string &port,
                                 const std::string &notify, const std::string &password) {
    return {program, "-port", port, "-notify", notify, "-password", password};
}

// Sends the items as a form body to /settings, with any extra headers. No query string is added,
// so only the body can carry fields.
std::optional<Reply> postForm(TestServer &server, const std::vector<FormField> &items,
                              Headers headers = {}) {
    return server.client().post("/settings", headers, items);
}

// An empty "passed" means the request is refused with 400. A missing value falls back to the
// running port, 9273. Accepted values are re-printed in decimal: "+9000" gives 9000, and "010"
// gives 10, not octal 8. Signs alone, a leading blank, "0x50", 0, 65536 and a 20-digit number that
// overflows any 64-bit integer are all refused.
TEST(SettingsForm, ThePortFieldIsCheckedAndPassedOnInDecimal) {
    struct Case {
        std::string field;
        std::string passed; // empty: refused
    };
    const Case cases[] = {
        {"65535", "65535"}, {"1", "1"},
        {"+9000", "9000"},  {"010", "10"},
        {"08080", "8080"},  {"", "9273"},
        {"0", ""},          {"65536", ""},
        {"-5", ""},         {"80a", ""},
        {" 80", ""},        {"+", ""},
        {"0x50", ""},       {"99999999999999999999", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("port field \"" + c.field + "\"");
        // Each case gets a fresh server, because an accepted change ends the world with a recorded
        // exit and a process start.
        TestServer server({.port = 9273, .password = "", .notify = 1});
        auto reply = postForm(server, {{"port", c.field}});
        ASSERT_TRUE(reply);
        if (c.passed.empty()) {
            EXPECT_EQ(reply->status, 400);
            EXPECT_EQ(reply->body, R"({"error":"Port number must be between 1 and 65535"})");
            EXPECT_TRUE(server.errors.contains(" invalid port number\n"));
            EXPECT_FALSE(server.errors.contains("[!]Notify:"));
            // The server is stopped before the records are read, so their emptiness is checked
            // after serving has ended, not while a start could still be pending.
            server.shutDown();
            EXPECT_TRUE(server.processes.all().empty());
            EXPECT_TRUE(server.exits.all().empty());
        } else {
            EXPECT_EQ(reply->status, 200);
            EXPECT_EQ(reply->body, "");
            // The form carries no notify field, so notify is passed as 0 even though the running
            // settings have it on. The absent password is passed as an empty string.
            EXPECT_EQ(server.exits.waitFirst(), 0);
            EXPECT_EQ(server.processes.all(), Starts{argvFor("tandempaste", c.passed, "0", "")});
        }
    }
}

// Only the exact value "on" turns notifications on: "ON" and "1" give 0. The log line echoes the
// raw field, and an absent field logs an empty value.
TEST(SettingsForm, NotifyIsOnOnlyForExactlyOn) {
    struct Case {
        std::optional<std::string> field;
        std::string notify;
        std::string logged;
    };
    const Case cases[] = {
        {"on", "1", "[!]Notify: on\n"},
        {"ON", "0", "[!]Notify: ON\n"},
        {"1", "0", "[!]Notify: 1\n"},
        {std::nullopt, "0", "[!]Notify: \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        TestServer server({.port = 9273, .password = "", .notify = 1});
        std::vector<FormField> items{{"port", "9000"}, {"password", "new pass"}};
        if (c.field) {
            items.push_back({"notify", *c.field});
        }
        auto reply = postForm(server, items);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(server.exits.waitFirst(), 0);
        EXPECT_TRUE(server.errors.contains(c.logged));
        EXPECT_EQ(server.processes.all(),
                  Starts{argvFor("tandempaste", "9000", c.notify, "new pass")});
    }
}

// The query string also names port and password, but neither is used. In the body, "%2B7000"
// decodes to "+7000" and is passed as 7000. "a+b%26c" decodes to "a b&c", and the later
// password=second is ignored.
TEST(SettingsForm, FieldsComeFromTheBodyOnlyWithTheFirstValueCounting) {
    {
        TestServer server({.port = 9273, .password = "", .notify = 1});
        auto reply = server.client().post("/settings?port=1234&password=fromquery",
                                          "password=a+b%26c&port=%2B7000&password=second&notify=on",
                                          "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(server.exits.waitFirst(), 0);
        EXPECT_EQ(server.processes.all(), Starts{argvFor("tandempaste", "7000", "1", "a b&c")});
    }
    {
        // With repeated form fields the first value counts: port 9100 and password p1. The omitted
        // notify field gives 0.
        TestServer server({.port = 9273, .password = "", .notify = 1});
        auto reply = server.client().post("/settings?port=1234", std::vector<FormField>{
                                                                     {"port", "9100"},
                                                                     {"port", "9200"},
                                                                     {"password", "p1"},
                                                                     {"password", "p2"},
                                                                 });
        ASSERT_TRUE(reply);
        EXPECT_EQ(server.exits.waitFirst(), 0);
        EXPECT_EQ(server.processes.all(), Starts{argvFor("tandempaste", "9100", "0", "p1")});
    }
}

// The X-Password header is what lets the request through while a password is set. The empty body
// then restarts on the current port 9273 with an empty password and notify 0, even though the
// running settings have "old" and 1.
TEST(SettingsForm, NoBodyRestartsOnTheCurrentPortWithoutPasswordOrNotifications) {
    TestServer server({.port = 9273, .password = "old", .notify = 1});
    auto reply = server.client().post("/settings", {{"X-Password", "old"}}, "", "text/plain");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(server.exits.waitFirst(), 0);
    EXPECT_EQ(server.processes.all(), Starts{argvFor("tandempaste", "9273", "0", "")});
}

// Each case is refused before any restart. A wrong password gives 403 "wrong password". A foreign
// Origin, one that merely has localhost in its path, and the opaque "null" origin each give 403
// "forbidden", even though the password is right.
TEST(SettingsForm, ARefusedRequestRestartsNothing) {
    struct Case {
        const char *name;
        Headers headers;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"wrong password", {{"X-Password", "nope"}}, 403, R"({"error":"wrong password"})"},
        {"foreign page",
         {{"X-Password", "pw"}, {"Origin", "http://evil.example"}},
         403,
         R"({"error":"forbidden"})"},
        {"foreign page naming localhost in its path",
         {{"X-Password", "pw"}, {"Origin", "http://evil.example/localhost"}},
         403,
         R"({"error":"forbidden"})"},
        {"opaque origin",
         {{"X-Password", "pw"}, {"Origin", "null"}},
         403,
         R"({"error":"forbidden"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server({.port = 9273, .password = "pw", .notify = 1});
        auto reply = postForm(server, {{"port", "9000"}}, c.headers);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->body, c.body);
        server.shutDown();
        EXPECT_TRUE(server.processes.all().empty());
        EXPECT_TRUE(server.exits.all().empty());
    }
}

// Accepted passwords are empty or printable ASCII, including inner spaces and every punctuation
// mark tried. A blank at either end is refused, as are tab, newline, NUL, DEL and any byte above
// ASCII.
TEST(SettingsForm, APasswordAPhoneCannotSendIsRefused) {
    struct Case {
        std::string password;
        bool accepted;
    };
    const Case cases[] = {
        {"", true},
        {"pass word", true},
        {"~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", true},
        {" lead", false},
        {"trail ", false},
        {"tab\tinside", false},
        {"line\nbreak", false},
        {std::string("nul\0", 4), false},
        {"del\x7f", false},
        {"\xe5\xaf\x86\xe7\xa0\x81", false}, // "密码"
        {"caf\xc3\xa9", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("password \"" + c.password + "\"");
        TestServer server({.port = 9273, .password = "", .notify = 1});
        auto reply = postForm(server, {{"port", "9000"}, {"password", c.password}});
        ASSERT_TRUE(reply);
        if (c.accepted) {
            EXPECT_EQ(reply->status, 200);
            EXPECT_EQ(server.exits.waitFirst(), 0);
            EXPECT_EQ(server.processes.all(),
                      Starts{argvFor("tandempaste", "9000", "0", c.password)});
        } else {
            EXPECT_EQ(reply->status, 400);
            EXPECT_EQ(
                reply->body,
                R"({"error":"Password must be printable ASCII without blanks at either end"})");
            server.shutDown();
            EXPECT_TRUE(server.processes.all().empty());
        }
    }
}

// Three forms race for the restart. Exactly one is expected to get 200, and the other two get 503
// with "restart in progress". Each lambda writes only its own slot of statuses and bodies.
TEST(SettingsForm, ConcurrentChangesStartOneSuccessor) {
    TestServer server({.port = 9273, .password = "", .notify = 1});
    std::vector<std::thread> senders;
    std::vector<int> statuses(3);
    std::vector<std::string> bodies(3);
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back([&, i] {
            auto reply = postForm(server, {{"port", std::to_string(9001 + i)}});
            statuses[i] = reply ? reply->status : -1;
            bodies[i] = reply ? reply->body : "";
        });
    }
    for (auto &sender : senders) {
        sender.join();
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), 2);
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), R"({"error":"restart in progress"})"), 2);
    EXPECT_EQ(server.exits.waitFirst(), 0);
    // Stopping the server before counting means no late start can slip past: the records must hold
    // exactly one start and one exit.
    server.shutDown();
    EXPECT_EQ(server.processes.all().size(), 1U);
    EXPECT_EQ(server.exits.all().size(), 1U);
}

// Port 0 is refused with 400. The no-store and anti-framing headers are still expected on that
// error reply.
TEST(SettingsForm, RepliesAreNeverCachedOrFramed) {
    TestServer server({.port = 9273, .password = "pw", .notify = 1});
    auto reply = postForm(server, {{"port", "0"}}, {{"X-Password", "pw"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->header("Cache-Control"), "no-store");
    EXPECT_EQ(reply->header("X-Frame-Options"), "DENY");
    EXPECT_EQ(reply->header("Content-Security-Policy"), "frame-ancestors 'none'");
}

// Origins naming this computer are accepted, with a port or without one, by name, by IPv4 or as
// bracketed IPv6 ::1.
TEST(SettingsForm, APageOfThisComputerMaySendIt) {
    for (std::string origin : {"http://localhost:9273", "http://127.0.0.1:9273", "http://[::1]"}) {
        SCOPED_TRACE(origin);
        TestServer server({.port = 9273, .password = "", .notify = 1});
        auto reply = postForm(server, {{"port", "9000"}}, {{"Origin", origin}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(server.exits.waitFirst(), 0);
    }
}

TEST(Loopback, AddressesHostsAndOrigins) {
    for (std::string address : {"127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(isLoopbackAddress(address)) << address;
    }
    for (std::string address :
         {"192.168.1.5", "::ffff:10.0.0.1", "128.0.0.1", "fe80::1", "", "127.0.0.1.5", "::2"}) {
        EXPECT_FALSE(isLoopbackAddress(address)) << address;
    }
    for (std::string host : {"localhost", "LocalHost:9273", "127.0.0.1", "127.0.0.1:80",
                             "127.1.2.3:65535", "[::1]", "[::1]:9273"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (std::string host :
         {"", "evil.example", "localhost.evil.example", "127.0.0.1.nip.io", "evil.example:9273",
          "localhost:80x", "[::2]:80", "[::1", "192.168.0.2", "127.0.0.256"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
    // Any scheme except file is shown being accepted here. An origin with a path is refused even
    // when its host is loopback.
    EXPECT_TRUE(isLoopbackOrigin("https://localhost:8443"));
    EXPECT_FALSE(isLoopbackOrigin("file://localhost"));
    EXPECT_FALSE(isLoopbackOrigin("http://localhost:9273/path"));
}

TEST(UrlEncodedForm, DecodesAndKeepsTheFirstValue) {
    // Trace: a keeps its first value 1, "x+y%21" decodes to "x y!", and the empty pair and the
    // pair with an empty name are dropped. "c" with no equals sign maps to an empty string.
    // "bad=%zz" is dropped whole for its broken escape, and "%41%42" decodes to AB.
    auto fields = parseUrlEncodedForm("a=1&b=x+y%21&a=2&&=skip&c&bad=%zz&d=%41%42");
    EXPECT_EQ(fields, (std::map<std::string, std::string>{
                          {"a", "1"}, {"b", "x y!"}, {"c", ""}, {"d", "AB"}}));
}

// Restart, without a server.
class RestartTest : public ::testing::Test {
protected:
    // The world still starts its own server, but Restart is called directly instead of through the
    // form.
    TestServer world{{.port = 9273, .password = "", .notify = 1}};
    const std::string ownCommandLine = "tandempaste -port 9273";

    // The autoRun entry starts equal to ownCommandLine. A registry value equal to it therefore
    // marks the program as registered for login.
    void SetUp() override { world.app.autoRun.entry.Exec = ownCommandLine; }
};

// An executable path with spaces is quoted in the stored command line, and so is a password with a
// space. The registry value and the autoRun entry get the same string, and the process starts from
// execPath.
TEST_F(RestartTest, WhenRegisteredTheStoredCommandLineCarriesTheNewOptions) {
    world.app.execPath = R"(C:\Program Files\Tandempaste\tandempaste.exe)";
    world.registry.put("Tandempaste", registryString(ownCommandLine));
    Restart(world.app, "9000", "two words", 0);

    const std::string expected =
        R"("C:\Program Files\Tandempaste\tandempaste.exe" -port 9000 -notify 0 -password "two words")";
    EXPECT_EQ(world.registry.get("Tandempaste")->data, registryString(expected).data);
    EXPECT_EQ(world.app.autoRun.entry.Exec, expected);
    EXPECT_EQ(world.processes.all(), Starts{argvFor(world.app.execPath, "9000", "0", "two words")});
    EXPECT_EQ(world.exits.all(), std::vector{0});
}

// An empty password is written as two quotes in the stored command line, while the started process
// gets an empty argument.
TEST_F(RestartTest, AnEmptyPasswordIsStoredAsTwoQuotes) {
    world.registry.put("Tandempaste", registryString(ownCommandLine));
    Restart(world.app, "9273", "", 1);
    EXPECT_EQ(world.registry.get("Tandempaste")->data,
              registryString(R"(tandempaste -port 9273 -notify 1 -password "")").data);
    EXPECT_EQ(world.processes.all(), Starts{argvFor("tandempaste", "9273", "1", "")});
}

// The stored value differs from ownCommandLine, so the key is only opened with query access.
// Neither the value nor the autoRun entry changes, yet the restart still exits with 0.
TEST_F(RestartTest, WhenNotRegisteredTheRegistryIsOnlyAsked) {
    world.registry.put("Tandempaste", registryString("tandempaste -port 1234"));
    Restart(world.app, "9000", "pw", 1);
    EXPECT_EQ(world.registry.get("Tandempaste")->data,
              registryString("tandempaste -port 1234").data);
    EXPECT_EQ(world.registry.accessRequested(), std::vector<std::uint32_t>{keyQueryValue});
    EXPECT_EQ(world.app.autoRun.entry.Exec, ownCommandLine);
    EXPECT_EQ(world.exits.all(), std::vector{0});
}

// Without the Run key the query fails and a warning is logged. The process is still started once
// and the program exits with 0.
TEST_F(RestartTest, AFailedQueryIsLoggedAndTheRestartGoesOn) {
    world.registry.removeRunKey();
    Restart(world.app, "9000", "pw", 1);
    EXPECT_TRUE(world.errors.contains(
        "[Warn] Unable to query AutoRun status: The system cannot find the file specified.\n"));
    EXPECT_EQ(world.processes.all().size(), 1u);
    EXPECT_EQ(world.exits.all(), std::vector{0});
}

// A refused start ends with status 1. The password "pw" is stored unquoted because it has no
// space.
TEST_F(RestartTest, AFailedStartStopsTheProcessWithAnError) {
    world.registry.put("Tandempaste", registryString(ownCommandLine));
    world.processes.refuseWith(Error(std::string("No such file or directory")));
    Restart(world.app, "9000", "pw", 1);
    EXPECT_EQ(world.exits.all(), std::vector{1});
    // The next login already uses the new options.
    EXPECT_EQ(world.app.autoRun.entry.Exec, "tandempaste -port 9000 -notify 1 -password pw");
}

} // namespace

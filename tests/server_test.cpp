/*
 * Runs the HTTP service on a TestServer and checks routing and the password gate end to end. It
 * covers embedded files served without a password, plain-text 404s, exact first-header password
 * matching, client-name decoding, recovery from a throwing handler, log lines that cannot be
 * forged, start failures and graceful shutdown. HeaderSeen and SlowRequest together hold a request
 * open after its header is read. That lets the shutdown tests cancel the server while the request
 * is in flight and then release its body.
 */
#include "tests/support.h"

#include "src/assets.h"
#include "src/server/gate.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace {

RuntimeSettings withPassword(std::string password) {
    RuntimeSettings settings;
    settings.password = std::move(password);
    return settings;
}

TEST(StaticRoutes, ServeTheEmbeddedFilesEvenBehindAPassword) {
    // The two static files answer 200 with no X-Password even though a password is set.
    TestServer server(withPassword("secret"));
    auto client = server.client();

    auto icon = client.get("/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->header("Content-Type"), "image/x-icon");
    EXPECT_EQ(icon->body, assets::icon());
    EXPECT_EQ(icon->body.size(), 4286U);

    auto qr = client.get("/shortcuts.png");
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->status, 200);
    EXPECT_EQ(qr->header("Content-Type"), "image/png");
    EXPECT_EQ(qr->body, assets::shortcutsPng());

    // The dot is literal: a look-alike path is no icon.
    auto lookAlike = client.get("/faviconXico", {{"X-Password", "secret"}});
    ASSERT_TRUE(lookAlike);
    EXPECT_EQ(lookAlike->status, 404);
}

TEST(NotFound, PlainTextForUnknownPathsAndWrongMethods) {
    TestServer server;
    auto client = server.client();
    // No password is set here, so a GET to /set, unknown paths and a trailing slash after a file
    // name all reach the not-found reply.
    for (auto *path : {"/set", "/nothing/here", "/favicon.ico/"}) {
        auto reply = client.get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 404) << path;
        EXPECT_EQ(reply->header("Content-Type"), "text/plain") << path;
        EXPECT_EQ(reply->body, "404 page not found") << path;
    }
    // A known path with a method it does not take gets the same 404, not a different status.
    auto post = client.post("/poll", "", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
    auto put = client.request("PUT", "/get", {}, "x", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 404);
    EXPECT_EQ(put->body, "404 page not found");
}

TEST(Gate, PasswordMustMatchExactlyOnGatedAndUnknownRoutes) {
    TestServer server(withPassword("Secret"));
    auto client = server.client();
    struct Case {
        Headers headers;
        int status;
    };
    // A request without the right first X-Password gets 403 and a JSON error. With it, the gate
    // passes the request on, and both paths give 404 because /set is no GET route. Header names
    // match in any case, but a value with a differing letter or an extra or missing character
    // fails.
    const Case cases[] = {
        {{}, 403},
        {{{"X-Password", "secret"}}, 403},
        {{{"X-Password", "Secret1"}}, 403},
        {{{"X-Password", "Secre"}}, 403},
        {{{"X-Password", "Secret"}}, 404},
        {{{"x-password", "Secret"}}, 404},
        // Of a repeated header the first value counts.
        {{{"X-Password", "Secret"}, {"X-Password", "wrong"}}, 404},
        {{{"X-Password", "wrong"}, {"X-Password", "Secret"}}, 403},
    };
    for (const auto &c : cases) {
        for (auto *path : {"/nothing", "/set"}) {
            auto reply = client.get(path, c.headers);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, c.status) << path;
            if (c.status == 403) {
                EXPECT_EQ(reply->body, R"({"error":"wrong password"})");
                EXPECT_EQ(reply->header("Content-Type"), "application/json; charset=utf-8");
            }
        }
    }
    // A POST to /set with a wrong password is refused with 403 as well.
    auto post = client.post("/set", {{"X-Password", "nope"}}, "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 403);
}

TEST(Gate, HeaderValuesArriveAsSent) {
    // A percent sign in a password must not be decoded on the way in.
    TestServer server(withPassword("a%41"));
    auto client = server.client();
    auto raw = client.get("/nothing", {{"X-Password", "a%41"}});
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 404);
    auto decoded = client.get("/nothing", {{"X-Password", "aA"}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 403);
}

TEST(Gate, NoPasswordConfiguredLetsEveryRequestThrough) {
    TestServer server;
    // When no password is set, a sent one is ignored: the request reaches routing and gets 404.
    auto reply = server.client().get("/nothing", {{"X-Password", "anything"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
}

TEST(ClientName, DecodedLikeAPathSegment) {
    struct Case {
        std::string header;
        std::string name;
    };
    // Names are percent-decoded, but '+' stays a plus. A bad or truncated escape, or an empty
    // header, gives unknownDevice, while %2F decodes to a slash like any other byte.
    const Case cases[] = {
        {"My%20iPhone", "My iPhone"},
        {"My+iPhone", "My+iPhone"},
        {"100%", std::string(unknownDevice)},
        {"%4", std::string(unknownDevice)},
        {"%zz", std::string(unknownDevice)},
        {"", std::string(unknownDevice)},
        {"%E6%89%8B%E6%9C%BA", "手机"},
        {"%ff", "\xff"}, // taken as it is, even when not UTF-8
        {"%00", std::string(1, '\0')},
        {"a%2Fb%2fc", "a/b/c"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(clientNameFromHeader(c.header), c.name) << c.header;
    }
}

TEST(Password, ComparedWholeAndByteForByte) {
    // An empty expected password matches only an empty one, and the embedded zero byte shows that
    // the whole length is compared, not just a prefix.
    EXPECT_TRUE(passwordMatches("", ""));
    EXPECT_TRUE(passwordMatches("pa ss", "pa ss"));
    EXPECT_FALSE(passwordMatches("", "x"));
    EXPECT_FALSE(passwordMatches("x", ""));
    EXPECT_FALSE(passwordMatches("abc", "abcd"));
    EXPECT_FALSE(passwordMatches("abcd", "abc"));
    EXPECT_FALSE(passwordMatches("abC", "abc"));
    EXPECT_FALSE(passwordMatches(std::string("a\0b", 3), "a"));
}

TEST(Recovery, AFailingHandlerGives500AndAReportWithoutThePassword) {
    Router router;
    // Content is set before the throw, yet the client gets 500 with an empty body, so the partial
    // response is dropped.
    router.get("/boom", [](Exchange &exchange) {
        exchange.response.setContent("partial", "text/plain");
        throw std::runtime_error("handler exploded");
    });
    TestServer server({}, 0, std::chrono::seconds(5), {}, std::move(router));

    auto client = server.client();
    auto reply = client.get("/boom", {{"X-Password", "hunter2-secret"}, {"X-Client-Name", "Pad"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, "");
    // The server keeps serving.
    auto again = client.get("/boom");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 500);

    // The error log is read after shutDown. It must name the panic, the request line, the
    // exception message and the client name header, but never the sent X-Password value.
    server.shutDown();
    auto report = server.errors.text();
    EXPECT_NE(report.find("panic recovered"), std::string::npos);
    EXPECT_NE(report.find("GET /boom HTTP/1.1"), std::string::npos);
    EXPECT_NE(report.find("handler exploded"), std::string::npos);
    EXPECT_NE(report.find("X-Client-Name: Pad"), std::string::npos);
    EXPECT_EQ(report.find("hunter2-secret"), std::string::npos);
}

TEST(Service, LogsItsStartAndServesOnEveryLocalAddress) {
    TestServer server;
    // Port 0 asks for a free port: the start line still prints 0, but port() returns the real one.
    ASSERT_GT(server.port(), 0);
    EXPECT_TRUE(server.errors.contains("Server starting on http://localhost:0\n"));
    // The same port answers on both IPv4 and IPv6 loopback.
    for (auto *host : {"127.0.0.1", "::1"}) {
        auto reply = HttpClient(host, server.port()).get("/favicon.ico");
        ASSERT_TRUE(reply) << host;
        EXPECT_EQ(reply->status, 200) << host;
    }
    EXPECT_TRUE(server.requests.waitFor("GET \"/favicon.ico\""));
}

TEST(Service, ARequestCannotForgeALogLine) {
    TestServer server;
    // The path percent-encodes a newline, spaces and an escape byte, trying to start a second log
    // line that looks real.
    auto reply =
        server.client().get("/x%0A2026/01/01%2000:00:00%20[HTTP]%20200%20|%20forged%1b[2J");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    ASSERT_TRUE(server.requests.waitFor("\n"));
    // Exactly one newline shows the request was logged as one line, with the newline and escape
    // byte written as \n and \x1b inside quotes.
    EXPECT_EQ(server.requests.count("\n"), 1);
    EXPECT_TRUE(server.requests.contains(
        "| GET \"/x\\n2026/01/01 00:00:00 [HTTP] 200 | forged\\x1b[2J\"\n"));
}

TEST(Service, ASecondInstanceOnTheSamePortFailsToStart) {
    TestServer first;
    RuntimeSettings settings;
    // The second server asks for the first one's port, so its listen fails: port() is -1 and
    // startError starts with "server failed to start: ". The start line is logged before the
    // failure.
    TestServer second(settings, first.port());
    EXPECT_EQ(second.port(), -1);
    ASSERT_TRUE(second.startError());
    EXPECT_EQ(second.startError().text().rfind("server failed to start: ", 0), 0U)
        << second.startError().text();
    EXPECT_TRUE(second.errors.contains(
        "Server starting on http://localhost:" + std::to_string(first.port()) + "\n"));
    // The first one still serves.
    auto reply = first.client().get("/favicon.ico");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // Cancelling the failed one finds nothing to shut down.
    second.shutDown();
    EXPECT_FALSE(second.errors.contains("shutting down"));
    EXPECT_FALSE(second.errors.contains("forced"));
}

TEST(Service, PortsOutsideTheTcpRangeFailToStart) {
    // -1 and 65536 lie just outside 0..65535, and the last is the largest int64 value. Each one
    // gives the same listen error naming the port.
    for (std::int64_t port : {-1LL, 65536LL, 9223372036854775807LL}) {
        TestServer server({}, port);
        ASSERT_TRUE(server.startError()) << port;
        EXPECT_EQ(server.startError().text(), "server failed to start: listen tcp: address " +
                                                  std::to_string(port) + ": invalid port");
    }
}

// A route whose steps tell when the server has read a request's header: from then on the request
// is in progress, though its body has not all come yet.
struct HeaderSeen {
    Signal seen;
    // The middleware runs once a request's header is read and sets seen. Returning true lets
    // routing continue, so every path ends in the not-found handler with 404.
    Router router() {
        Router router;
        router.use([this](Exchange &) {
            seen.set();
            return true;
        });
        router.notFound([](Exchange &exchange) { exchange.response.status = 404; });
        return router;
    }
};

// A request whose body arrives in two parts, the second one only when the test says so.
class SlowRequest {
public:
    // Sends a header promising 10 bytes but only the first 5, then blocks until the middleware
    // signals. On return, the server is surely holding the request open.
    SlowRequest(int port, Signal &headerSeen) : connection("127.0.0.1", port) {
        connection.send("POST /nothing HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\n"
                        "12345");
        headerSeen.wait();
    }
    // Sends the remaining 5 bytes and returns the reply's status, or -1 if no reply can be read.
    int finish() {
        connection.send("67890");
        auto reply = connection.readReply();
        return reply ? reply->status : -1;
    }

private:
    RawConnection connection;
};

TEST(Shutdown, ClosesTheListenerAtOnceAndLetsARunningRequestFinish) {
    HeaderSeen header;
    TestServer server({}, 0, std::chrono::seconds(5), {}, header.router());
    SlowRequest inFlight(server.port(), header.seen);
    // Shutdown starts while the request still waits for its body. After waitServed, a new client
    // gets no answer within two seconds.
    server.cancel();
    server.waitServed();
    EXPECT_TRUE(server.errors.contains("HTTP server shutting down.\n"));
    // New connections find no listener.
    HttpClient late("127.0.0.1", server.port());
    late.timeout(std::chrono::seconds(2));
    EXPECT_FALSE(late.get("/favicon.ico"));

    // The held request still completes with 404 after shutdown began and within the five-second
    // limit, so no forced-shutdown line appears.
    EXPECT_EQ(inFlight.finish(), 404);
    server.waitStopped();
    EXPECT_FALSE(server.errors.contains("Server forced to shutdown"));
}

TEST(Shutdown, GivesUpWaitingAfterTheLimit) {
    HeaderSeen header;
    // A 200 ms limit makes shutdown stop waiting for the held request and log the deadline
    // message.
    TestServer server({}, 0, std::chrono::milliseconds(200), {}, header.router());
    SlowRequest stuck(server.port(), header.seen);
    server.cancel();
    EXPECT_TRUE(server.errors.waitFor("Server forced to shutdown: context deadline exceeded\n"));
    // The request was not cut off: it still completes.
    EXPECT_EQ(stuck.finish(), 404);
    server.waitStopped();
}

TEST(Shutdown, IdleKeepAliveConnectionsAreClosedAtOnce) {
    TestServer server;
    HttpClient idle("127.0.0.1", server.port());
    // After its reply, this connection stays open and idle.
    idle.keepAlive(true);
    ASSERT_TRUE(idle.get("/favicon.ico"));
    server.cancel();
    // Nothing runs, so the shutdown ends without waiting for the idle connection.
    server.waitStopped();
    EXPECT_FALSE(server.errors.contains("Server forced to shutdown"));
    // The same client's second get fails, because the server closed its idle connection.
    EXPECT_FALSE(idle.get("/favicon.ico"));
}

TEST(Service, KeepAliveClientsAreServedSideBySide) {
    TestServer server;
    std::vector<HttpClient> idle;
    // Twelve idle keep-alive connections stay open at once. A fresh client, and then each of the
    // twelve, must still be answered, so idle connections do not block new or returning requests.
    for (int i = 0; i < 12; ++i) {
        idle.emplace_back("127.0.0.1", server.port());
        idle.back().keepAlive(true);
        auto reply = idle.back().get("/favicon.ico");
        ASSERT_TRUE(reply);
    }
    auto reply = server.client().get("/favicon.ico");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    for (auto &client : idle) {
        auto again = client.get("/shortcuts.png");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200);
    }
}

} // namespace

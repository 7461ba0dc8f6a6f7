// The HTTP service under requests a phone would not send: bodies refused on their header alone,
// limits on headers and bodies, timers for idle and stalled connections, methods without a route,
// repeated headers, and handlers that take their time.
#include "tests/support.h"

#include <gtest/gtest.h>

namespace {

// Settings with only the password set; every other field keeps its default.
RuntimeSettings withPassword(std::string password) {
    RuntimeSettings settings;
    settings.password = std::move(password);
    return settings;
}

// Writes a text record with the given version straight into the app's clipboard state. This skips
// /set, so a test can fetch or poll against a known version. The lock keeps a handler thread from
// reading a half-written record.
void putTextOnRecord(TestServer &server, const std::string &text, std::int64_t version) {
    std::lock_guard lock(server.app.clipboard.stateLock);
    server.app.clipboard.kind = "text";
    server.app.clipboard.text = text;
    server.app.clipboard.version = version;
}

// No body bytes follow the header, so a reply can only arrive if the server never waits for the
// 200 MB it announced.
TEST(HeaderFirst, AWrongPasswordIsAnsweredWithoutReadingTheBody) {
    TestServer server(withPassword("right"));
    RawConnection connection("127.0.0.1", server.port());
    // 200 MB announced, none sent: the reply can only come if the body is never waited for.
    connection.send("POST /set HTTP/1.1\r\nHost: localhost\r\nX-Password: wrong\r\n"
                    "X-Version: 1\r\nX-Content-Type: text\r\nContent-Length: 200000000\r\n\r\n");
    auto reply = connection.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
    EXPECT_EQ(reply->body, R"({"error":"wrong password"})");
    // The unread body is still owed on this connection, so the test requires the server to close
    // it after the refusal.
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(connection.waitClosed());
    // Version 0 shows that nothing was stored. The lock is taken because server threads share this
    // state.
    std::lock_guard lock(server.app.clipboard.stateLock);
    EXPECT_EQ(server.app.clipboard.version, 0);
}

TEST(HeaderFirst, ContinueIsSentOnlyAfterTheGate) {
    TestServer server(withPassword("right"));
    const std::string body = R"({"data":"hello"})";
    // Builds the header of a push that asks for 100-continue. Its Content-Length matches the
    // 16-byte body.
    auto head = [&](const std::string &password) {
        return "POST /set HTTP/1.1\r\nHost: localhost\r\nX-Password: " + password +
               "\r\nX-Version: 5\r\nX-Content-Type: text\r\nExpect: 100-continue\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n";
    };

    RawConnection refused("127.0.0.1", server.port());
    refused.send(head("wrong"));
    // The refused connection's first reply must already be the 403, with no interim 100 before it,
    // and the body is never sent.
    auto refusal = refused.readReply();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 403);

    RawConnection accepted("127.0.0.1", server.port());
    accepted.send(head("right"));
    // readReply returns the interim 100 as a reply of its own. Only after it does the test send
    // the body.
    auto interim = accepted.readReply();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    accepted.send(body);
    auto reply = accepted.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // server.clipboard is the in-memory system clipboard of the world, so the pushed text is
    // checked where it finally lands.
    EXPECT_EQ(server.clipboard.contents().text, "hello");
}

TEST(Limits, BodiesOverTheLimitAreRefusedWith413) {
    ServiceLimits limits;
    limits.bodyBytes = 1000;
    // The arguments are default settings, port 0 (a free port) and a 5 s shutdown limit, with only
    // bodyBytes lowered to 1000.
    TestServer server({}, 0, std::chrono::seconds(5), limits);

    // Announced by its length: refused on the header.
    RawConnection announced("127.0.0.1", server.port());
    // 1001 is one byte over the limit, and no body follows, so only the header can trigger the
    // 413.
    announced.send("POST /set HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1001\r\n\r\n");
    auto tooLong = announced.readReply();
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->status, 413);
    EXPECT_EQ(tooLong->body, R"({"error":"request too large"})");

    // Chunked: cut off once the chunks pass the limit.
    RawConnection chunked("127.0.0.1", server.port());
    chunked.send("POST /set HTTP/1.1\r\nHost: localhost\r\nX-Version: 1\r\nX-Content-Type: text\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n");
    // Each chunk is 0x190 = 400 bytes. Two chunks total 800, and the third brings 1200, past 1000.
    // No terminating zero chunk is sent, so the reply must come mid-stream.
    for (int i = 0; i < 3; ++i) {
        chunked.send("190\r\n" + std::string(400, 'x') + "\r\n");
    }
    auto cutOff = chunked.readReply();
    ASSERT_TRUE(cutOff);
    EXPECT_EQ(cutOff->status, 413);
    EXPECT_TRUE(chunked.waitClosed());

    // Exactly at the limit is allowed.
    auto atLimit =
        server.client().post("/set", {{"X-Version", "1"}, {"X-Content-Type", "text"}},
                             R"({"data":")" + std::string(989, 'y') + "\"}", "application/json");
    // The posted body is 9 bytes of opening plus 989 plus 2 closing bytes, exactly 1000, so equal
    // to the limit is inside it.
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->status, 200);
}

TEST(Limits, TheDefaultBodyLimitIs256MiB) {
    TestServer server;
    RawConnection connection("127.0.0.1", server.port());
    // 268435457 is 256 MiB plus one byte.
    connection.send("POST /set HTTP/1.1\r\nHost: localhost\r\nContent-Length: 268435457\r\n\r\n");
    auto reply = connection.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
}

TEST(Limits, HeadersOver100FieldsOr64KiBAreRefusedWith431) {
    TestServer server;
    // Host already counts as one field, so the loop adds fields - 1 more. requestWith(100, ...)
    // therefore sends exactly 100 header fields.
    auto requestWith = [](int fields, std::size_t valueSize) {
        std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n";
        for (int i = 1; i < fields; ++i) {
            request += "X-Field-" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
        }
        return request + "\r\n";
    };
    struct Case {
        const char *what;
        std::string request;
        int status;
    };
    // The 64 KiB cases use two fields. One value of 64 KiB minus 200 leaves room for the names and
    // the request line, while a value of a full 64 KiB exceeds the limit by itself.
    const Case cases[] = {
        {"100 fields", requestWith(100, 1), 200},
        {"101 fields", requestWith(101, 1), 431},
        {"just under 64 KiB", requestWith(2, 64 * 1024 - 200), 200},
        {"over 64 KiB", requestWith(2, 64 * 1024), 431},
    };
    for (const auto &c : cases) {
        // Each case opens its own connection, so a refused header has no bearing on the next case.
        RawConnection connection("127.0.0.1", server.port());
        connection.send(c.request);
        auto reply = connection.readReply();
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what;
        if (c.status == 431) {
            EXPECT_EQ(reply->body, R"({"error":"request header too large"})") << c.what;
        }
    }
}

TEST(Timers, IdleHalfSentAndStalledConnectionsAreClosed) {
    ServiceLimits limits;
    limits.idle = std::chrono::milliseconds(100);
    limits.header = std::chrono::milliseconds(100);
    limits.transfer = std::chrono::milliseconds(100);
    TestServer server({}, 0, std::chrono::seconds(5), limits);

    // idle sends nothing, halfHeader stops inside the Host line, and stalledBody delivers 4 of its
    // 100 announced body bytes. With each timer at 100 ms, each connection is expected to be
    // closed.
    RawConnection idle("127.0.0.1", server.port());
    RawConnection halfHeader("127.0.0.1", server.port());
    halfHeader.send("GET /favicon.ico HTTP/1.1\r\nHost: loc");
    RawConnection stalledBody("127.0.0.1", server.port());
    stalledBody.send("POST /set HTTP/1.1\r\nHost: localhost\r\nX-Version: 1\r\n"
                     "X-Content-Type: text\r\nContent-Length: 100\r\n\r\n{\"da");
    for (auto *connection : {&idle, &halfHeader, &stalledBody}) {
        EXPECT_TRUE(connection->waitClosed());
    }
}

TEST(Timers, AReplyForWorkInProgressIsNeverCutOff) {
    ServiceLimits limits;
    limits.idle = std::chrono::milliseconds(50);
    limits.header = std::chrono::milliseconds(50);
    limits.transfer = std::chrono::milliseconds(50);
    TestServer server({}, 0, std::chrono::seconds(5), limits);
    putTextOnRecord(server, "slow to notify", 7);
    // While the notifier is held, a GET /get stays inside its handler until release, as
    // waitUntilHeld confirms.
    server.notifier.hold();

    std::optional<Reply> reply;
    std::thread fetch([&] { reply = server.client().get("/get"); });
    ASSERT_TRUE(server.notifier.waitUntilHeld());
    // Every timer has run out at least once meanwhile: an idle connection has been closed.
    RawConnection idle("127.0.0.1", server.port());
    EXPECT_TRUE(idle.waitClosed());
    server.notifier.release();
    fetch.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"data":"slow to notify","type":"text","version":7})");
}

TEST(Methods, HeadTraceAndUnknownMethodsGet404WithoutRunningAHandler) {
    TestServer server;
    putTextOnRecord(server, "secret text", 42);
    auto client = server.client();
    // Twelve requests: four methods on three paths, each expected to get 404.
    for (const char *method : {"HEAD", "TRACE", "OPTIONS", "BREW"}) {
        for (const char *path : {"/get", "/poll", "/"}) {
            auto reply = client.request(method, path, {{"X-Version", "1"}, {"Host", "localhost"}});
            ASSERT_TRUE(reply) << method << " " << path;
            EXPECT_EQ(reply->status, 404) << method << " " << path;
            if (std::string(method) == "HEAD") {
                EXPECT_EQ(reply->body, "") << path;
                // 18 is the length of "404 page not found". HEAD keeps that length while sending
                // no body.
                EXPECT_EQ(reply->header("Content-Length"), "18") << path;
            } else {
                EXPECT_EQ(reply->body, "404 page not found") << method << " " << path;
            }
        }
    }
    // Missing log lines, notifications and poll records show that no route handler ran for any of
    // the requests.
    EXPECT_FALSE(server.errors.contains("get clipboard text"));
    EXPECT_FALSE(server.errors.contains("from PC to phone"));
    EXPECT_TRUE(server.notifier.all().empty());
    std::lock_guard lock(server.app.devices.lock);
    EXPECT_TRUE(server.app.devices.lastPoll.empty());
}

TEST(Methods, UnroutedMethodsStillPassTheGate) {
    TestServer server(withPassword("pw"));
    auto client = server.client();
    // HEAD without a password gets 403, not 404, so the password check comes before the route
    // lookup.
    auto refused = client.request("HEAD", "/get", {});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    auto trace = client.request("TRACE", "/get", {{"X-Password", "pw"}});
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->status, 404);
}

TEST(RepeatedHeaders, TheFirstOccurrenceCounts) {
    TestServer server;
    auto client = server.client();

    // X-Version and X-Client-Name on a poll: "0" is in step; a later 7 would have been adopted.
    auto poll = client.get("/poll", {{"X-Version", "0"},
                                     {"X-Version", "7"},
                                     {"X-Client-Name", "First"},
                                     {"X-Client-Name", "Second"}});
    // X-Version 0 matches the stored version, so the poll reports ok and the version stays 0. Only
    // "First" is recorded as a device.
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->body, R"({"status":"ok"})");
    {
        std::lock_guard lock(server.app.clipboard.stateLock);
        EXPECT_EQ(server.app.clipboard.version, 0);
    }
    {
        std::lock_guard lock(server.app.devices.lock);
        EXPECT_EQ(server.app.devices.lastPoll.count("First"), 1U);
        EXPECT_EQ(server.app.devices.lastPoll.count("Second"), 0U);
    }

    // X-Content-Type on a push: read as text.
    auto push = client.post(
        "/set", {{"X-Version", "3"}, {"X-Content-Type", "text"}, {"X-Content-Type", "image"}},
        R"({"data":"as text"})", "application/json");
    ASSERT_TRUE(push);
    EXPECT_EQ(push->status, 200);
    EXPECT_EQ(server.clipboard.contents().text, "as text");

    // Host on the guide page.
    auto guide = client.get("/", {{"Host", "localhost"}, {"Host", "evil.example"}});
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->status, 200);
    auto foreign = client.get("/", {{"Host", "evil.example"}, {"Host", "localhost"}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);

    // Origin on the settings form: a foreign first origin refuses it.
    auto settings = client.post("/settings",
                                {{"Origin", "http://evil.example"}, {"Origin", "http://localhost"}},
                                std::vector<FormField>{{"port", "9000"}});
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->status, 403);
}

// The fetch is held inside its notification while a poll from another connection must be answered.
TEST(Handlers, ASlowNotificationDoesNotHoldUpOtherConnections) {
    TestServer server;
    putTextOnRecord(server, "for the phone", 10);
    server.notifier.hold();

    std::optional<Reply> slow;
    std::thread fetch([&] { slow = server.client().get("/get", {{"X-Client-Name", "Slow"}}); });
    ASSERT_TRUE(server.notifier.waitUntilHeld());

    // The fetch is still waiting on its notification, and a poll is answered meanwhile.
    auto poll = server.client().get("/poll", {{"X-Version", "10"}, {"X-Client-Name", "Quick"}});
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->body, R"({"status":"ok"})");
    // The fetch has not returned yet, so the poll was served while it was still held.
    EXPECT_FALSE(slow.has_value());

    server.notifier.release();
    fetch.join();
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 200);
}

TEST(Shutdown, ARunningHandlerFinishesAndItsReplyGoesOut) {
    TestServer server;
    putTextOnRecord(server, "last words", 11);
    server.notifier.hold();
    std::optional<Reply> reply;
    std::thread fetch([&] { reply = server.client().get("/get"); });
    ASSERT_TRUE(server.notifier.waitUntilHeld());

    // Stop is requested while the fetch is held. waitServed returns once the serving call has come
    // back, and the shutdown message must already be logged.
    server.cancel();
    server.waitServed(); // the listener is closed while the handler still runs
    EXPECT_TRUE(server.errors.contains("HTTP server shutting down.\n"));
    server.notifier.release();
    fetch.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // The reply is expected to carry Connection: close. The handler finishes within the 5 s
    // shutdown limit, so no forced shutdown is logged.
    EXPECT_EQ(reply->header("Connection"), "close");
    server.waitStopped();
    EXPECT_FALSE(server.errors.contains("Server forced to shutdown"));
}

TEST(Requests, PipelinedRequestsAreAnsweredInOrder) {
    TestServer server;
    RawConnection connection("127.0.0.1", server.port());
    // Both requests go out in one write. The replies must come back in that order: first the 404,
    // then the icon.
    connection.send("GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n"
                    "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n");
    auto first = connection.readReply();
    auto second = connection.readReply();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->status, 404);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->header("Content-Type"), "image/x-icon");
}

TEST(Requests, AMalformedRequestIsRefusedWith400) {
    TestServer server;
    RawConnection connection("127.0.0.1", server.port());
    // An unknown protocol version and no Host header are expected to get 400 and a closed
    // connection.
    connection.send("GET /favicon.ico HTTP/9.9\r\n\r\n");
    auto reply = connection.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_TRUE(connection.waitClosed());
}

} // namespace

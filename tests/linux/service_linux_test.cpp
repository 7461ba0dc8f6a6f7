// What the service costs the system under many connections, read from the process itself.
#include "tests/support.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(Connections, APhoneIsServedWhileAnotherAddressHoldsThousands) {
    TestServer server;
    const int threadsBefore = threadCount();
    asio::io_context io;
    std::vector<tcp::socket> held;
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                 static_cast<unsigned short>(server.port()));
    for (int i = 0; i < 2000; ++i) {
        tcp::socket socket(io);
        socket.connect(endpoint);
        if (i % 2 == 1) {
            // Half-sent: a header that never ends.
            boost::system::error_code ignored;
            asio::write(socket, asio::buffer(std::string_view("GET /poll HTTP/1.1\r\nHost: lo")),
                        ignored);
        }
        held.push_back(std::move(socket));
    }

    // One address holds at most 256 connections: another one from it is closed at once...
    RawConnection extra("127.0.0.1", server.port());
    EXPECT_TRUE(extra.waitClosed());
    // ...while a phone on another address is served, and no thread was added for any of them.
    auto reply = HttpClient("127.0.0.1", server.port(), "127.0.0.2")
                     .get("/poll", {{"X-Version", "0"}, {"X-Client-Name", "Phone"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, R"({"status":"ok"})");
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(Connections, TheServiceCapsItsConnectionsInAll) {
    ServiceLimits limits;
    limits.connections = 8;
    TestServer server({}, 0, std::chrono::seconds(5), limits);
    std::vector<RawConnection> held;
    for (int i = 0; i < 8; ++i) {
        held.emplace_back("127.0.0.1", server.port());
    }
    // Each one is in: it is answered.
    for (auto &connection : held) {
        connection.send("GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n");
        auto reply = connection.readReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    RawConnection ninth("127.0.0.2", server.port());
    EXPECT_TRUE(ninth.waitClosed());
    held.pop_back();
    // A place is free again once a connection has gone.
    std::optional<Reply> reply;
    for (int attempt = 0; attempt < 100 && !reply; ++attempt) {
        reply = server.client().get("/favicon.ico");
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
}

// Replies on a kept-alive connection must not wait for the peer's delayed acknowledgement: the
// service's own accepted sockets carry TCP_NODELAY.
TEST(Connections, AcceptedSocketsSendWithoutDelay) {
    TestServer server;
    RawConnection connection("127.0.0.1", server.port());
    connection.send("GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(connection.readReply());
    int found = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0) {
            continue;
        }
        auto portOf = [](const sockaddr_storage &address) {
            return address.ss_family == AF_INET6
                       ? ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port)
                       : ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
        };
        if (portOf(local) != server.port() || portOf(peer) != connection.localPort()) {
            continue;
        }
        int noDelay = 0;
        socklen_t size = sizeof(noDelay);
        ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
        EXPECT_NE(noDelay, 0);
        ++found;
    }
    EXPECT_EQ(found, 1);
}

} // namespace

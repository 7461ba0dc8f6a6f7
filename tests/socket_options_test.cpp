#include <httplib.h>

#include <gtest/gtest.h>

namespace {

// The service turns TCP_NODELAY on for its listening socket only; replies stay fast only if the
// accepted sockets inherit it, which this checks on the platform the suite runs on.
TEST(SocketOptions, AcceptedSocketsInheritNoDelay) {
    auto listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    int on = 1;
    ASSERT_EQ(setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
                         sizeof(on)),
              0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);

    auto client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    auto accepted = accept(listener, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);

    int value = 0;
    socklen_t size = sizeof(value);
    ASSERT_EQ(
        getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char *>(&value), &size), 0);
    EXPECT_NE(value, 0);

    httplib::detail::close_socket(accepted);
    httplib::detail::close_socket(client);
    httplib::detail::close_socket(listener);
}

} // namespace

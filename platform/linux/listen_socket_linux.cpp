#include "platform/listen_socket.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void configureListenSocket(socket_t socket) {
    // SO_REUSEADDR lets a restarted program bind while old connections linger in TIME_WAIT;
    // unlike SO_REUSEPORT it never lets two listeners share the port.
    int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

std::string anyAddress() {
    int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0) {
        return "0.0.0.0";
    }
    ::close(probe);
    return "::";
}

std::error_code lastSocketError() {
    return {errno, std::system_category()};
}

#include "platform/listen_socket.h"

#include <cerrno>
#include <sys/socket.h>

std::error_code configureListenSocket(std::uintptr_t socket) {
    // SO_REUSEADDR lets a restarted program bind while old connections linger in TIME_WAIT;
    // unlike SO_REUSEPORT it never lets two listeners share the port.
    int on = 1;
    if (setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        return socketError(errno);
    }
    return {};
}

std::error_code socketError(int code) {
    return {code, std::system_category()};
}

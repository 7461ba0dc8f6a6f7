#include "platform/listen_socket.h"

#include "platform/windows/system_error_windows.h"

void configureListenSocket(socket_t socket) {
    // Without it Windows lets another socket bind the same port with SO_REUSEADDR.
    BOOL on = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on),
               sizeof(on));
}

std::string anyAddress() {
    SOCKET probe = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET) {
        return "0.0.0.0";
    }
    closesocket(probe);
    return "::";
}

std::error_code lastSocketError() {
    return windowsError(WSAGetLastError());
}

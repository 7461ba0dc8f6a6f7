#include "platform/listen_socket.h"

#include <winsock2.h>

#include "platform/windows/system_error_windows.h"

std::error_code configureListenSocket(std::uintptr_t socket) {
    // Without it Windows lets another socket bind the same port with SO_REUSEADDR. SO_REUSEADDR
    // itself is never set here: it would let another program take the port over.
    BOOL on = TRUE;
    if (setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char *>(&on), sizeof(on)) != 0) {
        return socketError(WSAGetLastError());
    }
    return {};
}

std::error_code socketError(int code) {
    return windowsError(static_cast<DWORD>(code));
}

#pragma once

#include <cstdint>
#include <system_error>

// Options for the service's listening socket, given as the system's own handle: the port belongs
// to this process alone, so a second instance fails to bind instead of sharing it. Called before
// bind, on the thread that opens the listener; does not block.
std::error_code configureListenSocket(std::uintptr_t socket);

// A socket error number as the system reports it, with the system's own text.
std::error_code socketError(int code);

#pragma once

#include <httplib.h>

#include <string>
#include <system_error>

// Options for the service's listening socket: the port belongs to this process alone, so a
// second instance fails to bind instead of sharing it. Called before bind.
void configureListenSocket(socket_t socket);

// The address text that listens on every local address: IPv6 with IPv4 mapped into it when the
// system has IPv6, otherwise IPv4 alone.
std::string anyAddress();

// The error of the last failed socket call on this thread.
std::error_code lastSocketError();

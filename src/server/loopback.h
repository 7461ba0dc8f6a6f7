#pragma once

#include <string_view>

// What counts as this computer. The guide page shows the password and the settings form restarts
// the program, so both answer only to this computer, and only to pages it serves.

// A peer address as the server reports it: 127.0.0.0/8, ::1, or 127.0.0.0/8 in IPv4-mapped form.
bool isLoopbackAddress(std::string_view address);

// A "Host" header value naming this computer: localhost, a 127.0.0.0/8 address or [::1], with or
// without a port. Anything else could be a foreign name resolved to 127.0.0.1 (DNS rebinding).
bool isLoopbackHost(std::string_view host);

// An "Origin" header value of a page served by this computer: http or https with a loopback host.
bool isLoopbackOrigin(std::string_view origin);

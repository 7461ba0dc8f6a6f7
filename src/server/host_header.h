#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The name in a "Host" header value, without its port: "[::1]:80" gives "[::1]". Nothing when
// what follows the name is not a port.
std::optional<std::string_view> hostNameOf(std::string_view host);

// Dotted-decimal IPv4: four parts of one to three digits, each at most 255.
bool isIPv4Literal(std::string_view text);
// An IPv6 address between brackets, as a URL writes it ("[fe80::1]", "[::ffff:10.0.0.1]"), with
// an optional zone ("[fe80::1%25eth0]").
bool isBracketedIPv6Literal(std::string_view text);

// Whether a "Host" header value names this computer the way a phone or the local browser does:
// an IP literal, "localhost", the computer's own name, or that name followed by a domain
// ("name.local", "name.fritz.box"); letter case ignored, with or without a port. Any other name
// may be a foreign domain resolved to this computer (DNS rebinding).
// The computer's name is asked for only when the header holds a name that needs it.
bool isAcceptedHost(std::string_view host, const std::function<std::string()> &computerName);

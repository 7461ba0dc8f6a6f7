#include "src/server/host_header.h"
#include "src/server/loopback.h"

#include <arpa/inet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

constexpr std::string_view computer = "Desk-PC";

std::string withCase(std::string_view text, bool upper) {
    std::string out(text);
    for (char &c : out) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool accepted(std::string_view host) {
    return isAcceptedHost(host, [] { return std::string(computer); });
}

// The system's own reading of an address, where the text holds no NUL.
bool systemReads(int family, std::string_view text) {
    const std::string copy(text);
    std::array<unsigned char, 16> address{};
    return copy.find('\0') == std::string::npos &&
           inet_pton(family, copy.c_str(), address.data()) == 1;
}

void checkHost(std::string_view host) {
    // The computer's name is asked for once at most, and not at all for an address or localhost.
    int asked = 0;
    const bool ok = isAcceptedHost(host, [&] {
        ++asked;
        return std::string(computer);
    });
    check(asked <= 1);
    const auto name = hostNameOf(host);
    if (name) {
        check(host.starts_with(*name) && host.size() - name->size() <= 6);
        if (isIPv4Literal(*name) || isBracketedIPv6Literal(*name)) {
            check(ok && asked == 0);
        }
    } else {
        check(!ok);
    }
    // Letter case is ignored.
    check(accepted(withCase(host, true)) == ok && accepted(withCase(host, false)) == ok);
    const bool loopback = isLoopbackHost(host);
    check(isLoopbackHost(withCase(host, true)) == loopback);
    check(isLoopbackHost(withCase(host, false)) == loopback);
    // This computer by its loopback names is this computer.
    if (loopback && name) {
        check(ok);
    }
    for (std::string_view scheme : {"http://", "HTTPS://"}) {
        check(isLoopbackOrigin(std::string(scheme) + std::string(host)) == loopback);
    }
    if (isLoopbackOrigin(host)) {
        const auto slashes = host.find("://");
        check(slashes != std::string_view::npos && isLoopbackHost(host.substr(slashes + 3)));
    }

    // Addresses the system reads are literals here too; without an embedded IPv4 address (where
    // the system refuses leading zeros) the other way round as well.
    if (systemReads(AF_INET, host)) {
        check(isIPv4Literal(host));
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const auto inner = host.substr(1, host.size() - 2);
        if (inner.find('%') == std::string_view::npos) {
            const bool system = systemReads(AF_INET6, inner);
            const bool ours = isBracketedIPv6Literal(host);
            check(!system || ours);
            check(system || !ours || inner.find('.') != std::string_view::npos);
        }
    }

    // A loopback peer is 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6.
    if (isLoopbackAddress(host)) {
        std::string_view v4 = host;
        if (v4.size() > 7 && withCase(v4.substr(0, 7), false) == "::ffff:") {
            v4.remove_prefix(7);
        }
        check(host == "::1" || (isIPv4Literal(v4) && v4.starts_with("127.")));
    }
}

// Addresses as the system writes them, the way a server reports its peer.
void checkAddress(const unsigned char *bytes, std::size_t size) {
    char text[INET6_ADDRSTRLEN];
    if (size >= 4) {
        check(inet_ntop(AF_INET, bytes, text, sizeof text) != nullptr);
        check(isIPv4Literal(text) && accepted(text) && accepted(std::string(text) + ":9273"));
        check(isLoopbackAddress(text) == (bytes[0] == 127));
        check(isLoopbackHost(text) == (bytes[0] == 127));
    }
    if (size >= 16) {
        check(inet_ntop(AF_INET6, bytes, text, sizeof text) != nullptr);
        const std::string bracketed = "[" + std::string(text) + "]";
        check(isBracketedIPv6Literal(bracketed) && accepted(bracketed) &&
              accepted(bracketed + ":80") && accepted("[" + std::string(text) + "%25eth0]"));
        static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        static constexpr unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        const bool expected = std::memcmp(bytes, one, 16) == 0 ||
                              (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
        check(isLoopbackAddress(text) == expected);
        check(isLoopbackHost(bracketed) == (std::memcmp(bytes, one, 16) == 0));
    }
}

} // namespace

// Any Host, Origin or peer address is judged without a crash, and the judgements agree with each
// other, with letter case ignored, and with the system's own address parser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view host(reinterpret_cast<const char *>(data), size);
    checkHost(host);
    checkAddress(data, size);
    return 0;
}

/*
 * Lists the network interfaces and reads the DNS host name through Win32. listInterfaces fills a
 * buffer from GetAdaptersAddresses, growing it over up to four tries. Each adapter then becomes a
 * NetworkInterface with its friendly name, up and loopback flags, and its IPv4 and IPv6 addresses.
 * The caller's vector is replaced only on success and left as it was on an error. hostName first
 * asks for the buffer size, then reads the name into a buffer of that size.
 */
#include "platform/windows/network_windows.h"

#include "platform/portable/inet_address.h"

// Winsock before windows.h, which the error header brings in.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include "platform/windows/system_error_windows.h"
#include "platform/windows/wide_text.h"

#include <string>

namespace {} // namespace

std::error_code WindowsNetwork::listInterfaces(std::vector<NetworkInterface> &interfaces) {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list may grow between asking its size and reading it. The buffer holds 8-byte
    // aligned structures.
    ULONG size = 16 * 1024;
    std::vector<ULONGLONG> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // After an overflow the call writes the needed size into size, and the next pass resizes to
    // it. The +1 rounds up to whole ULONGLONGs: 20,000 bytes become 2,501 elements, or 20,008
    // bytes.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size / sizeof(ULONGLONG) + 1);
        size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
        result =
            GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
    }
    // No adapters at all is an empty list, not an error.
    if (result == ERROR_NO_DATA) {
        interfaces.clear();
        return {};
    }
    // This includes an overflow that outlasted all four tries.
    if (result != ERROR_SUCCESS) {
        return windowsError(result);
    }

    std::vector<NetworkInterface> found;
    for (auto *adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buffer.data());
         adapter != nullptr; adapter = adapter->Next) {
        NetworkInterface &listed = found.emplace_back();
        listed.name = utf8FromWide(adapter->FriendlyName);
        listed.up = adapter->OperStatus == IfOperStatusUp;
        listed.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto *unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            // Addresses of other families come back empty and are skipped.
            if (auto bytes = inetAddressBytes<sockaddr, sockaddr_in, sockaddr_in6>(
                    unicast->Address.lpSockaddr, AF_INET, AF_INET6);
                !bytes.empty()) {
                listed.addresses.push_back(std::move(bytes));
            }
        }
    }
    interfaces = std::move(found);
    return {};
}

std::optional<std::string> WindowsNetwork::hostName() {
    DWORD size = 0;
    // With a null buffer the call fails but reports the size it needs.
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size); // the size, terminator included
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) {
        return std::nullopt;
    }
    // On success size counts the characters without the terminator, so this drops it.
    name.resize(size);
    if (name.empty()) {
        return std::nullopt;
    }
    return utf16ToUtf8(std::u16string(name.begin(), name.end()));
}

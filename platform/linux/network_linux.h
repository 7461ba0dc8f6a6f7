#pragma once

#include "platform/network.h"

// Interfaces from getifaddrs, the host name from gethostname.
class LinuxNetwork final : public NetworkFacility {
public:
    std::error_code listInterfaces(std::vector<NetworkInterface> &interfaces) override;
    std::optional<std::string> hostName() override;
};

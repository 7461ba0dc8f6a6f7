#pragma once

#include "platform/network.h"

// Interfaces from GetAdaptersAddresses, the host name from GetComputerNameExW.
class WindowsNetwork final : public NetworkFacility {
public:
    std::error_code listInterfaces(std::vector<NetworkInterface> &interfaces) override;
    std::optional<std::string> hostName() override;
};

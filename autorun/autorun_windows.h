#pragma once

#include "autorun/registry.h"

#include <string>

// The Run key in the current user's registry hive.
class WindowsRegistry final : public Registry {
public:
    WindowsRegistry() = default;
    // Uses another key under HKEY_CURRENT_USER in place of the Run key; for tests.
    explicit WindowsRegistry(std::wstring subkey) : subkey(std::move(subkey)) {}

    std::error_code openRunKey(std::uint32_t access, std::unique_ptr<RegistryKey> &key) override;

private:
    std::wstring subkey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
};

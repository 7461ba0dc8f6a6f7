/*
 * Backs the Registry interface with the Windows registry. openRunKey opens the subkey under
 * HKEY_CURRENT_USER with the requested rights and wraps the handle in WindowsRegistryKey, which
 * closes it when destroyed. Value names and string data are converted from UTF-8 to wide text on
 * each call. Every LSTATUS becomes a std::error_code through registryResult, with success as the
 * empty code.
 */
#include "autorun/autorun_windows.h"

#include "platform/windows/system_error_windows.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <algorithm>

// The portable constants go straight into the Win32 calls, so the build fails if they ever differ
// from the Windows values.
static_assert(regSz == REG_SZ && regExpandSz == REG_EXPAND_SZ && regDword == REG_DWORD);
static_assert(keyQueryValue == KEY_QUERY_VALUE && keySetValue == KEY_SET_VALUE);

namespace {

std::error_code registryResult(LSTATUS status) {
    if (status == ERROR_SUCCESS) {
        return {};
    }
    return windowsError(static_cast<DWORD>(status));
}

class WindowsRegistryKey final : public RegistryKey {
public:
    explicit WindowsRegistryKey(HKEY key) : key(key) {}
    ~WindowsRegistryKey() override { RegCloseKey(key); }
    WindowsRegistryKey(const WindowsRegistryKey &) = delete;
    WindowsRegistryKey &operator=(const WindowsRegistryKey &) = delete;

    std::error_code readValue(const std::string &name, RegistryValue &value) override {
        std::wstring valueName = wideFromUtf8(name);
        DWORD type = 0;
        DWORD size = 0;
        // This first call passes no buffer and only fetches the type and the byte size.
        LSTATUS status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size);
        // The value may grow between asking its size and reading it.
        while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            // At least one byte, so that the call reads rather than only reports the size.
            std::vector<std::uint8_t> data(std::max<DWORD>(size, 1));
            size = static_cast<DWORD>(data.size());
            status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, data.data(), &size);
            if (status == ERROR_SUCCESS) {
                // size now holds the bytes actually stored, which can be fewer than the buffer
                // holds.
                data.resize(size);
                value = RegistryValue{.type = type, .data = std::move(data)};
                return {};
            }
        }
        // Any other status, including the one for an absent value, leaves value unchanged and is
        // returned as an error.
        return registryResult(status);
    }

    std::error_code writeString(const std::string &name, const std::string &text) override {
        std::wstring data = wideFromUtf8(text);
        // The size counts the terminating zero as REG_SZ data needs. For "ab" it is (2 + 1) * 2 =
        // 6 bytes.
        auto size = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        return registryResult(RegSetValueExW(key, wideFromUtf8(name).c_str(), 0, REG_SZ,
                                             reinterpret_cast<const BYTE *>(data.c_str()), size));
    }

    std::error_code deleteValue(const std::string &name) override {
        return registryResult(RegDeleteValueW(key, wideFromUtf8(name).c_str()));
    }

private:
    HKEY key;
};

} // namespace

std::error_code WindowsRegistry::openRunKey(std::uint32_t access,
                                            std::unique_ptr<RegistryKey> &key) {
    HKEY opened = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, access, &opened);
    if (status != ERROR_SUCCESS) {
        return registryResult(status);
    }
    key = std::make_unique<WindowsRegistryKey>(opened);
    return {};
}

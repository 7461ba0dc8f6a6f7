#include "platform/windows/system_error_windows.h"

#include "src/utf16.h"

#include <memory>
#include <string>

namespace {

class WindowsCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        wchar_t *buffer = nullptr;
        DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code), 0,
                                      reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
        std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
        if (length == 0) {
            return "error " + std::to_string(code);
        }
        std::u16string text(reinterpret_cast<const char16_t *>(buffer), length);
        while (!text.empty() &&
               (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
            text.pop_back();
        }
        return utf16ToUtf8(text);
    }
};

} // namespace

const std::error_category &windowsCategory() {
    static const WindowsCategory category;
    return category;
}

/*
 * Gives Windows error codes a std::error_category whose messages come from FormatMessageW, as
 * UTF-8. Three codes are mapped to portable errc conditions. windowsCategory returns a single
 * function-local instance, so codes made at different times compare equal by category.
 */
#include "platform/windows/system_error_windows.h"

#include "platform/windows/wide_text.h"

#include <memory>
#include <string>

namespace {

class WindowsCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "windows"; }

    // Portable conditions for the codes the program compares, so that code shared with Linux
    // can ask "missing?" whatever the system.
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::errc::no_such_file_or_directory;
        case ERROR_ACCESS_DENIED:
            return std::errc::permission_denied;
        default:
            // Any other code maps only to itself here, so it matches no generic errc condition.
            return {code, *this};
        }
    }

    std::string message(int code) const override {
        wchar_t *buffer = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
        // in buffer. The result is 0 when no message exists.
        DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code), 0,
                                      reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
        // Frees the text with LocalFree on every return, including the failure path where buffer
        // may be null.
        std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
        if (length == 0) {
            // For an unknown code 1234 this gives "error 1234".
            return "error " + std::to_string(code);
        }
        std::wstring_view text(buffer, length);
        // System messages end in a line break, as in "Access is denied.\r\n", which is trimmed to
        // "Access is denied.".
        while (!text.empty() &&
               (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
            text.remove_suffix(1);
        }
        return utf8FromWide(text);
    }
};

} // namespace

const std::error_category &windowsCategory() {
    static const WindowsCategory category;
    return category;
}

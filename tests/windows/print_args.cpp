// Reports the arguments it was started with, as CommandLineToArgvW reads its command line, to the
// file that TANDEMPASTE_PRINT_ARGS_OUT names: each argument in UTF-8 followed by a NUL byte. It
// writes a side file first and renames it, so the report appears whole.
#include <windows.h>

#include <shellapi.h>

#include <iterator>
#include <string>

namespace {

std::string utf8(const wchar_t *text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes; // ends in the NUL that separates the arguments
}

} // namespace

int main() {
    wchar_t target[MAX_PATH * 4];
    DWORD length =
        GetEnvironmentVariableW(L"TANDEMPASTE_PRINT_ARGS_OUT", target, std::size(target));
    if (length == 0 || length >= std::size(target)) {
        return 2;
    }
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return 3;
    }
    std::string report;
    for (int i = 0; i < count; ++i) {
        report += utf8(arguments[i]);
    }
    LocalFree(arguments);

    std::wstring part = std::wstring(target) + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 4;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != report.size() ||
        !MoveFileExW(part.c_str(), target, MOVEFILE_REPLACE_EXISTING)) {
        return 5;
    }
    return 0;
}

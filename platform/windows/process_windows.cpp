#include "platform/windows/process_windows.h"

#include "base/cmdline.h"
#include "platform/windows/system_error_windows.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Empty when the variable is unset.
std::wstring environmentVariable(const wchar_t *name) {
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length); // the size needed, terminator included
    }
}

// The non-empty elements of a ';'-separated list, with the quotes PATH may put around one.
std::vector<std::wstring> splitList(std::wstring_view list) {
    std::vector<std::wstring> elements;
    std::wstring element;
    for (wchar_t c : list) {
        if (c == L';') {
            if (!element.empty()) {
                elements.push_back(std::move(element));
            }
            element.clear();
        } else if (c != L'"') {
            element += c;
        }
    }
    if (!element.empty()) {
        elements.push_back(std::move(element));
    }
    return elements;
}

bool endsWithIgnoringCase(std::wstring_view text, std::wstring_view end) {
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.data() + text.size() - end.size(),
                                static_cast<int>(end.size()), end.data(),
                                static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

bool isFile(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Each PATH directory in turn; in each, the name as it is when it already carries one of the
// extensions, else the name with each extension.
std::optional<std::wstring> searchPath(const std::wstring &name) {
    std::vector<std::wstring> extensions = splitList(environmentVariable(L"PATHEXT"));
    if (extensions.empty()) {
        extensions = {L".exe", L".com", L".bat", L".cmd"};
    }
    std::vector<std::wstring> candidates;
    for (const auto &extension : extensions) {
        if (endsWithIgnoringCase(name, extension)) {
            candidates = {name};
            break;
        }
        candidates.push_back(name + extension);
    }
    for (std::wstring directory : splitList(environmentVariable(L"PATH"))) {
        if (directory.back() != L'\\' && directory.back() != L'/') {
            directory += L'\\';
        }
        for (const auto &candidate : candidates) {
            if (isFile(directory + candidate)) {
                return directory + candidate;
            }
        }
    }
    return std::nullopt;
}

bool isValid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

Error WindowsProcessStarter::start(const std::vector<std::string> &argv) {
    if (argv.empty()) {
        return Error(windowsError(ERROR_INVALID_PARAMETER));
    }
    std::wstring program = wideFromUtf8(argv[0]);
    if (program.find_first_of(L"\\/:") == std::wstring::npos) {
        std::optional<std::wstring> found = searchPath(program);
        if (!found) {
            return Error(windowsError(ERROR_FILE_NOT_FOUND));
        }
        program = *found;
    }
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring commandLine = wideFromUtf8(composeCommandLine(argv));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // A program started from Explorer has none; the child then gets its own.
    bool passHandles =
        isValid(startup.hStdInput) || isValid(startup.hStdOutput) || isValid(startup.hStdError);
    if (passHandles) {
        startup.dwFlags = STARTF_USESTDHANDLES;
    } else {
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nullptr;
    }

    // A console program (cmd opening the browser) would otherwise flash a console window up
    // from this windowed program; the flag means nothing to a windowed one such as a successor.
    DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, passHandles, flags,
                        nullptr, nullptr, &startup, &started)) {
        return Error(windowsError(GetLastError()));
    }
    OwnedHandle process(started.hProcess);
    OwnedHandle thread(started.hThread);
    return {};
}

std::vector<std::string> browserCommand(const std::string &url) {
    return {"cmd", "/c", "start", url};
}

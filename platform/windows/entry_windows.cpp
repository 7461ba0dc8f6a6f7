#include "autorun/autorun_windows.h"
#include "platform/windows/clipboard_windows.h"
#include "platform/windows/network_windows.h"
#include "platform/windows/notifier_windows.h"
#include "platform/windows/process_windows.h"
#include "platform/windows/tray_windows.h"
#include "src/cmdline.h"
#include "src/main.h"
#include "src/utf16.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string narrow(const wchar_t *text) {
    return utf16ToUtf8(reinterpret_cast<const char16_t *>(text));
}

// The argument vector by the Windows rules; for an empty command line, the executable's path.
std::vector<std::string> argumentVector() {
    auto args = splitCommandLine(narrow(GetCommandLineW()));
    if (args.empty()) {
        std::wstring path(MAX_PATH, L'\0');
        DWORD length = 0;
        while ((length = GetModuleFileNameW(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()))) == path.size()) {
            path.resize(path.size() * 2);
        }
        path.resize(length);
        args.push_back(narrow(path.c_str()));
    }
    return args;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    WindowsClipboard clipboard;
    WindowsTray tray;
    WindowsNotifier notifier(tray);
    WindowsProcessStarter processes;
    WindowsRegistry registry;
    WindowsNetwork network;
    Platform platform{clipboard, tray, notifier, processes, registry, network};
    int status = runProgram(argumentVector(), platform);
    // The service and the watchers may still be running: end without waiting for them.
    std::fflush(nullptr);
    std::_Exit(status);
}

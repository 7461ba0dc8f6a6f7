#include "autorun/autorun_windows.h"
#include "base/cmdline.h"
#include "platform/portable/detached_tasks.h"
#include "platform/windows/clipboard_windows.h"
#include "platform/windows/network_windows.h"
#include "platform/windows/notifier_windows.h"
#include "platform/windows/process_windows.h"
#include "platform/windows/termination_windows.h"
#include "platform/windows/tray_windows.h"
#include "platform/windows/wide_text.h"
#include "src/main.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The argument vector by the Windows rules; for an empty command line, the executable's path.
std::vector<std::string> argumentVector() {
    auto args = splitCommandLine(utf8FromWide(GetCommandLineW()));
    if (args.empty()) {
        std::wstring path(MAX_PATH, L'\0');
        DWORD length = 0;
        while ((length = GetModuleFileNameW(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()))) == path.size()) {
            path.resize(path.size() * 2);
        }
        path.resize(length);
        args.push_back(utf8FromWide(path.c_str()));
    }
    return args;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The same bytes as on Linux: log lines end in LF, not CRLF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    WindowsClipboard clipboard;
    WindowsTray tray;
    WindowsNotifier notifier(tray);
    WindowsProcessStarter processes;
    WindowsRegistry registry;
    WindowsNetwork network;
    ConsoleTermination termination;
    DetachedTasks tasks;
    Platform platform{clipboard, tray, notifier, processes, registry, network, termination, tasks};
    Program program(platform, std::cerr, std::cout);
    int status = program.run(argumentVector());
    // The service and the watchers may still be running: end without waiting for them.
    std::fflush(nullptr);
    std::_Exit(status);
}

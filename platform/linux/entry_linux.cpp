#include "autorun/autorun_linux.h"
#include "platform/headless/notifier_headless.h"
#include "platform/headless/tray_headless.h"
#include "platform/linux/network_linux.h"
#include "platform/linux/process_linux.h"
#include "platform/memory/clipboard_memory.h"
#include "src/main.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    MemoryClipboard clipboard;
    HeadlessTray tray;
    HeadlessNotifier notifier;
    LinuxProcessStarter processes;
    XdgAutostartRegistry registry(xdgAutostartDirectory());
    LinuxNetwork network;
    Platform platform{clipboard, tray, notifier, processes, registry, network};
    int status = runProgram(args, platform);
    // The service and the watchers may still be running: end without waiting for them and
    // without tearing down what they use.
    std::fflush(nullptr);
    std::_Exit(status);
}

#include "autorun/autorun_linux.h"
#include "platform/linux/clipboard_x11.h"
#include "platform/linux/network_linux.h"
#include "platform/linux/notifier_dbus.h"
#include "platform/linux/process_linux.h"
#include "platform/linux/tray_sni.h"
#include "src/assets.h"
#include "src/main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    // A lost X connection ends the program in order, as a request to end from the terminal
    // does: the signal is blocked in every thread and taken by the termination thread.
    X11Clipboard clipboard([] { ::kill(::getpid(), SIGTERM); });
    SniTray tray;
    DbusNotifier notifier({}, assets::icon());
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

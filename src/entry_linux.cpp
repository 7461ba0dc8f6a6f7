#include "autorun/autorun_xdg.h"
#include "platform/linux/clipboard_x11.h"
#include "platform/linux/network_linux.h"
#include "platform/linux/notifier_dbus.h"
#include "platform/linux/process_linux.h"
#include "platform/linux/termination_linux.h"
#include "platform/linux/tray_sni.h"
#include "platform/portable/detached_tasks.h"
#include "src/assets.h"
#include "src/main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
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
    SignalTermination termination;
    DetachedTasks tasks;
    Platform platform{clipboard, tray, notifier, processes, registry, network, termination, tasks};
    Program program(platform, std::cerr, std::cout);
    int status = program.run(args);
    // The service and the watchers may still be running: end without waiting for them and
    // without tearing down what they use.
    std::fflush(nullptr);
    std::_Exit(status);
}

#include "src/main.h"

#include "platform/termination.h"
#include "src/app.h"
#include "src/cmdline.h"
#include "src/fatal.h"
#include "src/options.h"
#include "src/server/service.h"
#include "src/tray_menu.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stop_token>
#include <thread>

namespace {

// Ends at once: the service and the watchers may still be running.
void endProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

void OnReady(App &app, TrayFacility &tray, std::stop_source &shutdownContext) {
    if (auto error = ClipboardInit(app.clipboard, app.systemClipboard)) {
        stopWithError(error);
    }
    // Each runs until the run context is cancelled; nobody waits for them.
    auto stop = shutdownContext.get_token();
    std::thread([&app, stop] {
        if (auto error = StartHTTPServer(app, stop, app.settings.port)) {
            app.log.line(error.text());
        }
    }).detach();
    std::thread(WatchText, std::ref(app.clipboard), std::ref(app.systemClipboard),
                std::ref(app.log), stop)
        .detach();
    std::thread(WatchImage, std::ref(app.clipboard), std::ref(app.systemClipboard),
                std::ref(app.log), stop)
        .detach();
    setupTray(app, tray, [&shutdownContext] { shutdownContext.request_stop(); });
}

void OnExit(App &app) {
    // What a phone put on the clipboard outlives the program where the desktop needs it to.
    app.systemClipboard.persist();
    app.log.line("Exit...");
}

} // namespace

int runProgram(const std::vector<std::string> &args, Platform &platform) {
    std::string programPath = args.empty() ? std::string() : args.front();
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    auto options = readOptions(programPath, rest);
    if (options.outcome != OptionsOutcome::run) {
        std::cerr << options.message << std::flush;
        return options.exitCode;
    }

    Logger log(std::cerr);
    Logger requestLog(std::cout);
    App app{.settings = options.settings,
            .execPath = programPath,
            .log = log,
            .requestLog = requestLog,
            .systemClipboard = platform.clipboard,
            .notifier = platform.notifier,
            .processes = platform.processes,
            .registry = platform.registry,
            .network = platform.network,
            .exitProcess = endProcess};
    app.autoRun.entry.Exec = composeCommandLine(args);

    log.println("Port:", app.settings.port, "Notify:", app.settings.notify);

    // Cancelling it stops the service and the watchers. Until the tray has its menu, a request to
    // end from the terminal plays the part of its Exit item.
    std::stop_source shutdownContext;
    onTerminationRequest([&] {
        shutdownContext.request_stop();
        platform.tray.quit();
    });
    platform.tray.run([&] { OnReady(app, platform.tray, shutdownContext); }, [&] { OnExit(app); });
    return 0;
}

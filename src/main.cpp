#include "src/main.h"

#include "platform/termination.h"
#include "src/app.h"
#include "src/cmdline.h"
#include "src/fatal.h"
#include "src/options.h"
#include "src/server/service.h"

#include <iostream>
#include <stop_token>
#include <thread>

namespace {

void OnReady(App &app, Platform &platform, std::stop_source &shutdownContext) {
    if (auto error = ClipboardInit(app.clipboard, app.systemClipboard)) {
        stopWithError(error);
    }
    auto stop = shutdownContext.get_token();
    std::thread([&app, stop] {
        if (auto error = StartHTTPServer(app, stop, app.settings.port)) {
            app.log.line(error.text());
        }
    }).detach();
    std::thread([&app, stop] {
        WatchText(app.clipboard, app.systemClipboard, app.log, stop);
    }).detach();
    std::thread([&app, stop] {
        WatchImage(app.clipboard, app.systemClipboard, app.log, stop);
    }).detach();
    // Until the tray has a menu, a request to end from the terminal plays the part of Exit.
    (void)platform;
}

void OnExit(App &app) {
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
            .notifier = platform.notifier};
    app.autoRun.entry.Exec = composeCommandLine(args);

    log.println("Port:", app.settings.port, "Notify:", app.settings.notify);

    // Cancelling it stops the service and the watchers.
    std::stop_source shutdownContext;
    onTerminationRequest([&] {
        shutdownContext.request_stop();
        platform.tray.quit();
    });
    platform.tray.run([&] { OnReady(app, platform, shutdownContext); }, [&] { OnExit(app); });
    return 0;
}

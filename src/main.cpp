#include "src/main.h"

#include "base/cmdline.h"
#include "src/assets.h"
#include "src/fatal.h"
#include "src/options.h"
#include "src/server/service.h"
#include "src/tray_menu.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Ends at once: the service and the watchers may still be running.
void endProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

Program::Program(Platform &platform, std::ostream &errors, std::ostream &output)
    : platform(platform), errors(errors), log(errors), requestLog(output) {}

int Program::run(const std::vector<std::string> &args) {
    std::string programPath = args.empty() ? std::string() : args.front();
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    auto options = readOptions(programPath, rest);
    if (options.outcome != OptionsOutcome::run) {
        errors << options.message << std::flush;
        return options.exitCode;
    }

    app.emplace(options.settings, programPath, log, requestLog, platform, endProcess);
    app->autoRun.entry.Exec = composeCommandLine(args);
    auto guide = parseHtmlTemplate("guide", assets::guideTemplate());
    if (guide.error) {
        stopWithError(guide.error);
    }
    app->guidePage = std::move(guide.page);
    auto phone = parseHtmlTemplate("phone", assets::phoneTemplate());
    if (phone.error) {
        stopWithError(phone.error);
    }
    app->phonePage = std::move(phone.page);

    log.println("Port:", app->settings.port, "Notify:", app->settings.notify);

    // Until the tray has its menu, and beside it, a request to end from outside plays the part
    // of its Exit item.
    platform.termination.onRequest([this] {
        shutdownContext.request();
        platform.tray.quit();
    });
    platform.tray.run([this] { OnReady(); }, [this] { OnExit(); });
    return 0;
}

void Program::OnReady() {
    if (auto error = ClipboardInit(app->clipboard, platform.clipboard)) {
        stopWithError(error);
    }
    // Each runs until the run context is cancelled; the process does not wait for them.
    platform.tasks.start([this] {
        StopSignal shutDown;
        ServerOptions options;
        options.stopped = [&shutDown] { shutDown.request(); };
        if (auto error = StartHTTPServer(*app, shutdownContext, app->settings.port, options)) {
            app->log.line(error.text());
        }
        // The task lasts until no request is running any more.
        shutDown.wait();
    });
    platform.tasks.start(
        [this] { WatchText(app->clipboard, platform.clipboard, log, shutdownContext); });
    platform.tasks.start(
        [this] { WatchImage(app->clipboard, platform.clipboard, log, shutdownContext); });
    setupTray(*app, platform.tray, [this] { shutdownContext.request(); });
}

void Program::OnExit() {
    // What a phone put on the clipboard outlives the program where the desktop needs it to.
    platform.clipboard.persist();
    log.line("Exit...");
}

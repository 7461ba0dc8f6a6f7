#include "src/restart.h"

#include "base/cmdline.h"

#include <cstdio>

void Restart(App &app, const std::string &port, const std::string &password, std::int64_t notify) {
    std::vector<std::string> argv{app.execPath,           "-port",     port,    "-notify",
                                  std::to_string(notify), "-password", password};

    auto registered = QueryAutoRun(app);
    if (registered.error) {
        app.log.println("[Warn] Unable to query AutoRun status:", registered.error.text());
    }
    if (registered.enabled) {
        {
            std::lock_guard lock(app.autoRun.autoRunEntryLock);
            app.autoRun.entry.Exec = composeCommandLine(argv);
        }
        // Its failure only means the next login uses the old options.
        (void)EnableAutoRun(app);
    }

    // The successor starts with an empty clipboard of its own: hand what this one placed over
    // first.
    app.platform.clipboard.persist();
    if (auto error = app.platform.processes.start(argv)) {
        std::fprintf(stderr, "%s\n", error.text().c_str());
        app.exitProcess(1);
        return;
    }
    app.exitProcess(0);
}

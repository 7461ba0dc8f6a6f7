#include "src/autorun.h"

#include "src/app.h"

namespace {

// The registry is never touched under the lock: only the copy is taken there.
AutoRunEntry copyEntry(App &app) {
    std::lock_guard lock(app.autoRun.autoRunEntryLock);
    return app.autoRun.entry;
}

} // namespace

AutoRunQuery QueryAutoRun(App &app) {
    return autorun::QueryAutoRun(app.platform.registry, copyEntry(app));
}

Error EnableAutoRun(App &app) {
    return autorun::EnableAutoRun(app.platform.registry, copyEntry(app));
}

Error DisableAutoRun(App &app) {
    return autorun::DisableAutoRun(app.platform.registry, copyEntry(app));
}

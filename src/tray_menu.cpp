#include "src/tray_menu.h"

#include "src/assets.h"
#include "src/open_browser.h"

#include <thread>

namespace {

struct Menu {
    TrayItem guide;
    TrayItem autorun;
    TrayItem exit;
};

void toggleAutoRun(App &app, TrayFacility &tray, TrayItem item) {
    if (tray.isChecked(item)) {
        if (auto error = DisableAutoRun(app)) {
            app.log.println("[Warn] Unable to disable AutoRun:", error.text());
            return;
        }
        tray.uncheck(item);
    } else {
        if (auto error = EnableAutoRun(app)) {
            app.log.println("[Warn] Unable to enable AutoRun:", error.text());
            return;
        }
        tray.check(item);
    }
}

// Handles one click at a time; a click made meanwhile is dropped by the tray. Ends only when the
// tray has ended.
void clickLoop(App &app, TrayFacility &tray, Menu menu, std::function<void()> cancel) {
    while (auto item = tray.nextClick()) {
        if (*item == menu.exit) {
            cancel();
            tray.quit();
        } else if (*item == menu.autorun) {
            toggleAutoRun(app, tray, menu.autorun);
        } else if (*item == menu.guide) {
            // Nothing to tell the user when no browser starts.
            (void)OpenBrowser(app, "http://localhost:" + std::to_string(app.settings.port));
        }
    }
}

} // namespace

void setupTray(App &app, TrayFacility &tray, std::function<void()> cancel) {
    // A desktop without a place for tray icons still syncs: say once why there is no icon.
    if (auto why = tray.warning(); !why.empty()) {
        app.log.line("[Warn] " + why);
    }
    tray.setIcon(assets::icon());
    tray.setTooltip("Tandempaste");

    auto registered = QueryAutoRun(app);
    if (registered.error) {
        app.log.println("[Warn] Unable to query AutoRun status:", registered.error.text());
    }

    Menu menu{};
    menu.guide = tray.addItem("连接指南 (Guide)", "Guide");
    tray.addSeparator();
    menu.autorun = tray.addCheckbox("开机自启 (Autorun)", "Autorun", registered.enabled);
    menu.exit = tray.addItem("退出 (Exit)", "Exit");

    app.platform.tasks.start(
        [&app, &tray, menu, cancel = std::move(cancel)] { clickLoop(app, tray, menu, cancel); });
}

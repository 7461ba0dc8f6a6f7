/*
 * Builds the guide page for the local browser. After the admission check, it gathers the auto-run
 * state, host name, local IP, port, settings and the devices seen so far, and fills them into the
 * page template. A template error is logged and answered with a bodiless 500.
 */
#include "src/server/guide.h"

#include "src/assets.h"
#include "src/local_ip.h"
#include "src/local_time.h"
#include "src/server/json_reply.h"
#include "src/server/local_page.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::string connectedDevices(DeviceTable &devices) {
    std::vector<std::pair<std::string, std::int64_t>> entries;
    {
        // Only copied under the table's lock: the local-time formatter has a lock of its own.
        std::lock_guard lock(devices.lock);
        // Copying frees the table's lock before any time is formatted, so the two locks are never
        // held together.
        entries.assign(devices.lastPoll.begin(), devices.lastPoll.end());
    }
    std::string text;
    for (const auto &[name, second] : entries) {
        auto time = std::chrono::system_clock::time_point(std::chrono::seconds(second));
        // Each device becomes "name(time), ", the trailing separator included; an empty table
        // gives the empty text.
        text += name + "(" + formatLocalDateTime(time) + "), ";
    }
    return text;
}

} // namespace

void guideHandler(App &app, Exchange &exchange, const HtmlTemplate &guide) {
    if (!admitLocalPage(exchange)) {
        return;
    }

    // The page shows No both when auto-run is off and when its state could not be read; the
    // failure is only logged.
    std::string isAutoRun = "否(No)";
    auto autoRun = QueryAutoRun(app);
    if (autoRun.error) {
        app.log.println("[Warn] Unable to query AutoRun status:", autoRun.error.text());
    } else if (autoRun.enabled) {
        isAutoRun = "是(Yes)";
    }

    auto hostName = app.platform.network.hostName().value_or("");
    auto localIP = GetLocalIP(app);
    auto port = std::to_string(app.settings.port);
    auto devices = connectedDevices(app.devices);

    // A development build's link leads nowhere: the page sends the user to the recipe instead.
    bool published = app.shortcutsUrl != assets::placeholderShortcutsUrl();
    // The stored password goes into the page as it is; admitLocalPage has already refused any
    // request failing its address and Host checks.
    auto page = renderHtmlTemplate(guide, {{"ShortcutsURL", app.shortcutsUrl},
                                           {"ShortcutsPublished", published ? "yes" : ""},
                                           {"ExecPath", app.execPath},
                                           {"IsAutoRun", isAutoRun},
                                           {"HostName", hostName},
                                           {"LocalIP", localIP},
                                           {"Port", port},
                                           {"Password", app.settings.password},
                                           {"Notify", app.settings.notify != 0 ? "checked" : ""},
                                           {"ConnectedDevices", devices},
                                           {"Version", std::string(assets::version())}});
    if (page.error) {
        app.log.line(page.error.text());
        replyStatus(exchange.response, 500);
        return;
    }
    exchange.response.status = 200;
    exchange.response.setContent(std::move(page.html), "text/html; charset=utf-8");
}

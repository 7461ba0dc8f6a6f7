#include "src/server/guide.h"

#include "src/assets.h"
#include "src/local_ip.h"
#include "src/local_time.h"
#include "src/server/json_reply.h"
#include "src/server/loopback.h"
#include "src/server/page_headers.h"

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
        entries.assign(devices.lastPoll.begin(), devices.lastPoll.end());
    }
    std::string text;
    for (const auto &[name, second] : entries) {
        auto time = std::chrono::system_clock::time_point(std::chrono::seconds(second));
        text += name + "(" + formatLocalDateTime(time) + "), ";
    }
    return text;
}

} // namespace

void guideHandler(App &app, Exchange &exchange, const HtmlTemplate &guide) {
    addPageHeaders(exchange.response);
    // The page shows the password: only this computer may see it, and only under a name of its
    // own, so that a foreign name resolved to 127.0.0.1 (DNS rebinding) cannot read it.
    auto host = exchange.request.findHeader("Host");
    if (!isLoopbackAddress(exchange.request.remoteAddr) || !host || !isLoopbackHost(*host)) {
        replyStatus(exchange.response, 403);
        return;
    }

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

    auto page = renderHtmlTemplate(guide, {{"ShortcutsURL", std::string(assets::shortcutsUrl())},
                                           {"ExecPath", app.execPath},
                                           {"IsAutoRun", isAutoRun},
                                           {"HostName", hostName},
                                           {"LocalIP", localIP},
                                           {"Port", port},
                                           {"Password", app.settings.password},
                                           {"Notify", app.settings.notify != 0 ? "checked" : ""},
                                           {"ConnectedDevices", devices}});
    if (page.error) {
        app.log.line(page.error.text());
        replyStatus(exchange.response, 500);
        return;
    }
    exchange.response.status = 200;
    exchange.response.setContent(std::move(page.html), "text/html; charset=utf-8");
}

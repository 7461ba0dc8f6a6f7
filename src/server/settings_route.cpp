#include "src/server/settings_route.h"

#include "src/restart.h"
#include "src/server/form.h"
#include "src/server/json_reply.h"
#include "src/server/loopback.h"
#include "src/server/page_headers.h"
#include "src/server/version.h"

#include <algorithm>
#include <thread>

namespace {

// The form restarts the program with new options: only this computer may send it, and only from
// a page this computer serves (a foreign page in the user's browser could post it otherwise).
bool isFromThisComputer(const Exchange &exchange) {
    if (!isLoopbackAddress(exchange.request.remoteAddr)) {
        return false;
    }
    auto origin = exchange.request.findHeader("Origin");
    return !origin || isLoopbackOrigin(*origin);
}

std::string fieldOf(const FormFields &fields, const std::string &name) {
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

} // namespace

std::optional<int> parsePortField(std::string_view text) {
    auto number = parseVersion(text);
    if (!number || *number < 1 || *number > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

bool isSendablePassword(std::string_view password) {
    if (!password.empty() && (password.front() == ' ' || password.back() == ' ')) {
        return false;
    }
    return std::all_of(password.begin(), password.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F; });
}

void settingsHandler(App &app, Exchange &exchange) {
    addPageHeaders(exchange.response);
    if (!isFromThisComputer(exchange)) {
        replyError(exchange.response, 403, "forbidden");
        return;
    }
    auto form = readFormBody(exchange.request);
    if (!form) {
        replyError(exchange.response, 400, "malformed form");
        return;
    }
    const auto &fields = *form;

    // The successor reads its port in plain decimal: a text such as "010" would otherwise be read
    // there as octal (port 8), and "08080" would stop it with nothing left running.
    auto portText = fieldOf(fields, "port");
    std::string port;
    if (portText.empty()) {
        port = std::to_string(app.settings.port);
    } else if (auto number = parsePortField(portText)) {
        port = std::to_string(*number);
    } else {
        app.log.line("invalid port number");
        replyError(exchange.response, 400, "Port number must be between 1 and 65535");
        return;
    }

    // A password the phone's HTTP client cannot send would lock every phone out, at the next
    // login too.
    auto password = fieldOf(fields, "password");
    if (!isSendablePassword(password)) {
        replyError(exchange.response, 400,
                   "Password must be printable ASCII without blanks at either end");
        return;
    }
    auto notifyText = fieldOf(fields, "notify");
    app.log.println("[!]Notify:", notifyText);
    std::int64_t notify = notifyText == "on" ? 1 : 0;

    // One successor, never two: a second form sent meanwhile is turned away.
    if (app.restartUnderway.exchange(true)) {
        replyError(exchange.response, 503, "restart in progress");
        return;
    }
    replyStatus(exchange.response, 200);
    // The old process must not end before this reply has reached the client.
    exchange.afterReply = [&app, port, password, notify] {
        app.platform.tasks.start(
            [&app, port, password, notify] { Restart(app, port, password, notify); });
    };
}

/*
 * Serves the clipboard routes: get replies with a snapshot of what the PC captured,
 * base64-encoding images, and set records the phone's version, then dispatches on X-Content-Type
 * to the text or image path. The write paths free request buffers once parsed, reply before
 * notifying, and turn clipboard refusals into 500.
 */
#include "src/server/clipboard_routes.h"

#include "src/base64.h"
#include "src/notify.h"
#include "src/server/json_reply.h"
#include "src/server/req_body.h"
#include "src/server/version.h"

namespace {

// The phone must not believe its content arrived when the PC's clipboard did not take it.
void replyWriteFailed(App &app, Exchange &exchange, const Error &error) {
    app.log.println("failed to set clipboard:", error.text());
    replyError(exchange.response, 500, "failed to set clipboard");
}

} // namespace

void getHandler(App &app, Exchange &exchange) {
    auto snapshot = takeSnapshot(app.clipboard);
    auto title = "To [" + exchange.clientName + "]";
    if (snapshot.kind == "text") {
        app.log.line("get clipboard text");
        replyJson(exchange.response, 200,
                  {{"data", snapshot.content}, {"type", "text"}, {"version", snapshot.version}});
        // The notification follows the reply, so notify being off or the notifier failing leaves
        // the reply unchanged.
        SendNotification(app, title, snapshot.content);
    } else if (snapshot.kind == "image") {
        replyJson(exchange.response, 200,
                  {{"data", encodeBase64(snapshot.content)},
                   {"type", "image"},
                   {"version", snapshot.version}});
        SendNotification(app, title, "[Image]");
    } else {
        // Any kind besides text and image, an empty one included, gets 400 without a notification.
        replyError(exchange.response, 400, "unknown content type");
    }
}

void setHandler(App &app, Exchange &exchange) {
    auto contentType = exchange.header("X-Content-Type");
    auto version = versionOfRequest(exchange);
    // When no version is obtained, the handler stops before touching the clipboard or reading the
    // content type.
    if (!version) {
        return;
    }
    {
        // The version is stored before the content type is checked, so it stays set even when the
        // type is then refused with 400.
        std::lock_guard lock(app.clipboard.stateLock);
        setClipboardVersion(app.clipboard, *version);
    }
    if (contentType == "text") {
        setTextHandler(app, exchange);
    } else if (contentType == "image") {
        setImageHandler(app, exchange);
    } else {
        replyError(exchange.response, 400, "unknown content type");
    }
}

void setTextHandler(App &app, Exchange &exchange) {
    auto read = readReqBody(exchange.request.body);
    // Swapping with an empty string releases the body's memory, unlike clear(), before the
    // clipboard write.
    std::string().swap(exchange.request.body);
    if (!read.ok) {
        app.log.line("failed to bind text body");
        replyStatus(exchange.response, 400);
        return;
    }
    const auto &text = read.body.Data;
    if (auto error = SetClipboardText(app.clipboard, app.platform.clipboard, text)) {
        replyWriteFailed(app, exchange, error);
        return;
    }
    app.log.line("set clipboard text");
    replyStatus(exchange.response, 200);
    // An empty text is shown as <empty> so the notification never carries a blank message.
    SendNotification(app, "From [" + exchange.clientName + "]", text.empty() ? "<empty>" : text);
}

void setImageHandler(App &app, Exchange &exchange) {
    auto read = readReqBody(exchange.request.body);
    // The body is no longer needed: dropping it keeps a large push within about twice its size.
    std::string().swap(exchange.request.body);
    if (!read.ok) {
        app.log.line("failed to bind image body");
        replyStatus(exchange.response, 400);
        return;
    }
    auto png = decodeBase64(read.body.Data);
    // The base64 text is freed once decoded, leaving only the PNG bytes alive for the clipboard
    // write.
    std::string().swap(read.body.Data);
    if (!png) {
        app.log.line("failed to decode base64 image");
        replyStatus(exchange.response, 400);
        return;
    }
    if (auto error = SetClipboardImage(app.clipboard, app.platform.clipboard, *png)) {
        replyWriteFailed(app, exchange, error);
        return;
    }
    app.log.line("set clipboard image");
    replyStatus(exchange.response, 200);
    SendNotification(app, "From [" + exchange.clientName + "]", "[Image]");
}

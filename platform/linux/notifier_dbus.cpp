/*
 * Sends desktop notifications by calling Notify on org.freedesktop.Notifications over a connection
 * opened for each call. show first learns whether the service takes markup in the body, asking
 * once and caching the answer under the mutex. It then fits and cleans the texts and builds the
 * call while keeping the first building failure. When no icon is named, it adds the program's
 * picture as image-data, then waits for the answer.
 */
#include "platform/linux/notifier_dbus.h"

#include "platform/linux/bus_linux.h"
#include "platform/portable/desktop_text.h"
#include "platform/portable/ico.h"

#include <cstdint>
#include <string_view>

namespace {

constexpr const char *service = "org.freedesktop.Notifications";
constexpr const char *path = "/org/freedesktop/Notifications";
constexpr const char *interface = "org.freedesktop.Notifications";
// This is 5 s, set as the method-call timeout on each new connection.
constexpr std::uint64_t timeout = 5'000'000; // microseconds

Error callFailed(const char *what, const BusError &error, int result) {
    // Both errors mean no service owns the name, and both are reported with the same message.
    if (error.is(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.is(SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
        return Error("no notification service on the session bus (" + error.text(result) + ")");
    }
    return Error(std::string(what) + " failed: " + error.text(result));
}

struct Capabilities {
    bool bodyMarkup = false;
    Error error;
};

Capabilities askCapabilities(sd_bus *bus) {
    BusError error;
    sd_bus_message *raw = nullptr;
    int result =
        sd_bus_call_method(bus, service, path, interface, "GetCapabilities", error.get(), &raw, "");
    MessageHandle reply(raw);
    if (result < 0) {
        return {false, callFailed("asking the notification service", error, result)};
    }
    Capabilities capabilities;
    if ((result = sd_bus_message_enter_container(reply.get(), 'a', "s")) < 0) {
        return {false, callFailed("reading the notification service's answer", error, result)};
    }
    const char *name = nullptr;
    // The flag turns true if any capability is "body-markup". The read returns 0 at the end of the
    // array.
    while ((result = sd_bus_message_read_basic(reply.get(), 's', &name)) > 0) {
        capabilities.bodyMarkup =
            capabilities.bodyMarkup || std::string_view(name) == "body-markup";
    }
    if (result < 0) {
        return {false, callFailed("reading the notification service's answer", error, result)};
    }
    return capabilities;
}

// Keeps the first failure of a series of sd-bus calls that build one message.
struct FirstFailure {
    // The value stays 0 until a step fails, and a later failure never replaces the first.
    int result = 0;
    void operator()(int step) {
        if (step < 0 && result >= 0) {
            result = step;
        }
    }
};

// The hint "image-data": width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
void appendPicture(sd_bus_message *message, const Bitmap &picture, FirstFailure &check) {
    check(sd_bus_message_open_container(message, 'e', "sv"));
    check(sd_bus_message_append_basic(message, 's', "image-data"));
    check(sd_bus_message_open_container(message, 'v', "(iiibiiay)"));
    check(sd_bus_message_open_container(message, 'r', "iiibiiay"));
    // Four 8-bit channels with alpha make the row stride width * 4. For example, a width of 32
    // gives 128 bytes per row.
    check(sd_bus_message_append(message, "iiibii", picture.width, picture.height, picture.width * 4,
                                1, 8, 4));
    check(sd_bus_message_append_array(message, 'y', picture.rgba.data(), picture.rgba.size()));
    check(sd_bus_message_close_container(message));
    check(sd_bus_message_close_container(message));
    check(sd_bus_message_close_container(message));
}

} // namespace

DbusNotifier::DbusNotifier(std::string busAddress, std::string_view icoBytes)
    : busAddress(std::move(busAddress)) {
    if (!icoBytes.empty()) {
        // An unreadable icon leaves picture empty, and notifications are then sent without one.
        if (auto parsed = parseIco(icoBytes); !parsed.error) {
            picture = std::move(parsed.bitmap);
        }
    }
}

Error DbusNotifier::show(const std::string &title, const std::string &message,
                         const std::string &iconPath) {
    auto opened = openBus(busAddress);
    if (opened.error) {
        return opened.error;
    }
    sd_bus *bus = opened.bus.get();
    sd_bus_set_method_call_timeout(bus, timeout);

    std::optional<bool> markup;
    {
        std::lock_guard lock(mutex);
        markup = bodyMarkup;
    }
    // Two calls at once may both ask the service. The answer stored last is the one that is kept.
    if (!markup) {
        auto capabilities = askCapabilities(bus);
        if (capabilities.error) {
            return capabilities.error;
        }
        markup = capabilities.bodyMarkup;
        std::lock_guard lock(mutex);
        bodyMarkup = markup;
    }

    // The summary is never markup; the body is, when the service says so.
    const std::string summary = fittedText(title, notificationTitleUnits);
    std::string body = fittedText(message, notificationMessageUnits);
    if (*markup) {
        body = escapeMarkup(body);
    }
    const std::string icon = cleanText(iconPath);

    sd_bus_message *raw = nullptr;
    FirstFailure check;
    check(sd_bus_message_new_method_call(bus, &raw, service, path, interface, "Notify"));
    MessageHandle call(raw);
    // If creating the message failed, call is empty and check already holds that failure.
    if (call) {
        // The fields are app name, replaces id 0 (a new notification), icon, summary, body and an
        // empty action list.
        check(sd_bus_message_append(call.get(), "susssas", "Tandempaste", 0U, icon.c_str(),
                                    summary.c_str(), body.c_str(), 0));
        check(sd_bus_message_open_container(call.get(), 'a', "{sv}"));
        // A named icon takes the place of the program's picture.
        if (iconPath.empty() && !picture.rgba.empty()) {
            appendPicture(call.get(), picture, check);
        }
        check(sd_bus_message_close_container(call.get()));
        // An expiry of -1 leaves the duration to the service.
        check(sd_bus_message_append(call.get(), "i", -1));
    }
    BusError error;
    if (check.result < 0) {
        // The message is built from the first failing step's result code.
        return Error("cannot build the notification: " + error.text(check.result));
    }
    sd_bus_message *answer = nullptr;
    int result = sd_bus_call(bus, call.get(), 0, error.get(), &answer);
    MessageHandle reply(answer);
    if (result < 0) {
        return callFailed("the notification", error, result);
    }
    return {};
}

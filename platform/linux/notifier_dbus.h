#pragma once

#include "platform/notifier.h"
#include "platform/portable/dib.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Notifications through the desktop's notification service (org.freedesktop.Notifications) on
// the session bus. Each call opens a connection of its own: notifications are rare, and sd-bus
// connections may not be shared between threads.
class DbusNotifier final : public Notifier {
public:
    // busAddress empty means the user's session bus. icoBytes (an .ico file, may be empty) is the
    // picture shown with a notification that names no icon of its own.
    explicit DbusNotifier(std::string busAddress = {}, std::string_view icoBytes = {});

    // Blocks until the service has answered, 5 s at most; an error when there is no service.
    // Any thread, several at once.
    Error show(const std::string &title, const std::string &message,
               const std::string &iconPath) override;

private:
    std::string busAddress;
    Bitmap picture; // empty when the icon could not be read

    // Whether the service shows the body as markup: asked once, then kept.
    std::mutex mutex;
    std::optional<bool> bodyMarkup;
};

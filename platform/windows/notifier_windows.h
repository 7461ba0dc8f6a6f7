#pragma once

#include "platform/notifier.h"
#include "platform/windows/tray_windows.h"

// Notifications as balloons of the tray's icon: there are none while the icon is not shown.
class WindowsNotifier final : public Notifier {
public:
    explicit WindowsNotifier(WindowsTray &tray) : tray(tray) {}

    Error show(const std::string &title, const std::string &message,
               const std::string &iconPath) override;

private:
    WindowsTray &tray;
};

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A menu item of the tray, as the facility numbers them.
using TrayItem = int;

// The notification-area icon, its pop-up menu and the loop that owns the main thread.
// Every operation but run may be called from any thread.
class TrayFacility {
public:
    virtual ~TrayFacility() = default;

    // Runs on the main thread until quit: creates the icon, calls onReady on a thread of its own
    // (without waiting for it), runs the loop, and after quit calls onExit on this thread.
    // When the session ends (log off, shutdown) it calls onExit and lets the system end the
    // process.
    virtual void run(std::function<void()> onReady, std::function<void()> onExit) = 0;

    // Removes the icon, calls onExit and ends run. Any thread; only the first call counts.
    virtual void quit() = 0;

    // Shows the given Windows icon file (.ico bytes) as the tray icon.
    virtual void setIcon(std::string_view icoBytes) = 0;
    virtual void setTooltip(const std::string &text) = 0;

    // Appends to the menu. Tooltips are handed over; a Windows menu does not show them.
    virtual TrayItem addItem(const std::string &title, const std::string &tooltip) = 0;
    virtual void addSeparator() = 0;
    virtual TrayItem addCheckbox(const std::string &title, const std::string &tooltip,
                                 bool checked) = 0;

    // The check mark; setting it updates the menu at once.
    virtual bool isChecked(TrayItem item) = 0;
    virtual void check(TrayItem item) = 0;
    virtual void uncheck(TrayItem item) = 0;

    // Why no icon is shown, or empty while it is. Any thread; known by the time onReady runs.
    virtual std::string warning() { return {}; }

    // Waits for the next chosen item. Clicks are not queued: one made while nobody waits here is
    // dropped. Gives nothing once the tray loop has ended.
    virtual std::optional<TrayItem> nextClick() = 0;
};

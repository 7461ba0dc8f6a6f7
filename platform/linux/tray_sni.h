#pragma once

#include "platform/linux/bus_linux.h"
#include "platform/portable/click_channel.h"
#include "platform/portable/dib.h"
#include "platform/tray.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The tray icon as a StatusNotifierItem on the session bus, with its menu exported through
// com.canonical.dbusmenu; the desktop's StatusNotifierWatcher hands both to the panel. The bus
// loop runs on the thread that calls run; other threads change the state kept here and wake the
// loop, which tells the panel. Without a watcher there is no icon, but the program runs on.
class SniTray final : public TrayFacility {
public:
    // busAddress empty means the user's session bus. onWarning (may be empty) is called on the
    // loop thread whenever the icon cannot be shown (no session bus, no watcher), with why.
    explicit SniTray(std::string busAddress = {},
                     std::function<void(const std::string &)> onWarning = {});
    SniTray(const SniTray &) = delete;
    SniTray &operator=(const SniTray &) = delete;

    // Calls onReady once the watcher has answered the registration (taken or refused), or at
    // once without a session bus. Ends when quit is called or the session bus goes away.
    void run(std::function<void()> onReady, std::function<void()> onExit) override;
    void quit() override;

    // An icon file that cannot be read leaves the icon as it was.
    void setIcon(std::string_view icoBytes) override;
    void setTooltip(const std::string &text) override;

    TrayItem addItem(const std::string &title, const std::string &tooltip) override;
    void addSeparator() override;
    TrayItem addCheckbox(const std::string &title, const std::string &tooltip,
                         bool checked) override;

    bool isChecked(TrayItem item) override;
    void check(TrayItem item) override;
    void uncheck(TrayItem item) override;

    std::optional<TrayItem> nextClick() override { return clicks.wait(); }

    // Why the icon is not shown now; empty while a watcher has it. Any thread.
    std::string warning() override;
    // The bus name the item is published under; empty before run. Any thread.
    std::string busName();
    // How many readers wait in nextClick. Any thread.
    int clickReaders() { return clicks.readers(); }

private:
    friend struct SniBus; // the bus side, on the loop thread

    struct Entry {
        std::string title = {};
        std::string tooltip = {}; // kept, not shown: dbusmenu items have no tooltips
        bool separator = false;
        bool checkable = false;
        bool checked = false;
    };

    TrayItem append(Entry entry);
    void setChecked(TrayItem item, bool checked);
    void wake();
    void setWarning(const std::string &text);

    const std::string busAddress;
    const std::function<void(const std::string &)> onWarning;

    // Guards the state below, which any thread may change.
    std::mutex mutex;
    Bitmap icon;
    std::string tooltip = "Tandempaste";
    std::vector<Entry> entries; // an item's TrayItem is its index here; its dbusmenu id is one more
    std::uint32_t revision = 1; // of the menu's layout
    bool iconChanged = false;
    bool tooltipChanged = false;
    bool layoutChanged = false;
    std::set<TrayItem> toggled; // items whose check mark changed since the loop last looked
    bool quitting = false;
    std::string problem;
    std::string name;

    // Any thread writes it to wake the loop.
    FileDescriptor wakeFd;

    // The loop thread's own.
    sd_bus *bus = nullptr;
    sd_event *event = nullptr;
    SlotHandle registration;
    std::function<void()> onReady;
    bool readyCalled = false;

    ClickChannel clicks;
};

#pragma once

#include "base/error.h"
#include "platform/portable/click_channel.h"
#include "platform/tray.h"

#include "platform/windows/icon_windows.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct MenuDestroyer {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

// The notification-area icon on a hidden window of the thread that calls run. Every change is
// recorded here and carried out on that thread, so that the icon can be rebuilt when the taskbar
// comes back (Explorer restarted) and a change made before run shows once the icon exists.
class WindowsTray final : public TrayFacility {
public:
    // Names the icon to Shell_NotifyIconW, together with the window.
    static constexpr UINT iconId = 1;
    // What the notification area sends the window about the icon (mouse and keyboard events).
    static constexpr UINT callbackMessage = WM_APP + 1;

    void run(std::function<void()> onReady, std::function<void()> onExit) override;
    void quit() override;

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

    // Shows a balloon on the icon (image may be null) and returns once the notification area has
    // taken or refused it; an error when there is no icon. Any thread; calls run one at a time.
    Error showBalloon(std::u16string_view title, std::u16string_view message, HICON image);

    // What a test looks at: the hidden window and the menu (null outside run), the icon image,
    // whether the icon is in the notification area, and how many readers wait in nextClick.
    HWND windowHandle();
    HMENU menuHandle();
    HICON iconHandle();
    bool hasIcon() const { return iconShown; }
    int clickReaders() { return clicks.readers(); }
    // Takes item as chosen from the menu, as the menu's choice is taken; returns once it is. A
    // test cannot drive the menu's own loop in step with its reader.
    void chooseForTest(TrayItem item);

private:
    struct Entry {
        std::u16string title = {};
        std::string tooltip = {}; // kept, not shown: a Windows menu has no item tooltips
        bool separator = false;
        bool checked = false;
    };
    struct IconRequest;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    TrayItem append(Entry entry);
    void setChecked(TrayItem item, bool checked);
    bool onTrayThread(const std::function<void()> &job);
    void runJobs();

    // These run on the tray thread.
    IconRequest iconRequest(UINT flags);
    void addIcon();
    void updateIcon();
    void removeIcon();
    void syncMenu();
    void openMenu(POINT anchor);
    void choose(UINT command);
    void end();

    // Guards the state below, which any thread may change.
    std::mutex mutex;
    std::condition_variable jobDone;
    std::condition_variable quitRequested;
    // Shared: the tray thread may be handing it to the shell while another thread replaces it.
    std::shared_ptr<std::remove_pointer_t<HICON>> icon;
    std::u16string tooltip;
    std::vector<Entry> entries; // a menu item's position and its TrayItem are its index here
    HWND window = nullptr;
    MenuHandle menu;
    bool quitting = false;
    // Jobs wait here for the tray thread; each caller waits until its ticket is finished.
    bool takingJobs = false;
    std::deque<const std::function<void()> *> jobs;
    std::uint64_t submitted = 0;
    std::uint64_t finished = 0;

    // The tray thread's own (the atomics are read by others).
    std::atomic<DWORD> trayThread = 0;
    std::atomic<bool> iconShown = false;
    std::function<void()> onExit;
    UINT taskbarCreated = 0;
    std::size_t menuLength = 0;
    bool menuOpen = false;
    bool rightReleased = false;
    bool ended = false;

    ClickChannel clicks;
};

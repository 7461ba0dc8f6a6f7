/*
 * Tests WindowsTray and WindowsNotifier on a live message loop. RunningTray runs the tray on a
 * thread of its own and takes the window handle only once the ready callback has fired; TearDown
 * quits and joins it. Icon events are simulated by posting the tray's callback message with the
 * mouse event in lParam. Menu keys are posted to the same window, and the modal menu reads them
 * from there. Choices reach the test through nextClick, and clickReaders is polled so a choice is
 * made only after someone waits. The shell's and the menu's state are read back directly through
 * the Win32 API.
 */
#include "base/utf16.h"
#include "platform/windows/notifier_windows.h"
#include "platform/windows/tray_windows.h"
#include "src/assets.h"

#include "platform/windows/wide_text.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

// Whether the notification area holds the tray's icon: changing nothing succeeds only then.
bool shellHasIcon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = WindowsTray::iconId;
    // NIM_MODIFY with no flags set changes nothing, and it fails when no icon with this window and
    // id exists. That makes it a check with no side effect.
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

struct MenuLine {
    UINT type = 0;
    UINT state = 0;
    std::string title;
};

MenuLine menuLine(HMENU menu, int position) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    // One below the zeroed buffer's size, so the last element always stays a terminator.
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) {
        // A failed lookup gives type 0 (MFT_STRING), no state and an empty title, which the tests
        // compare like any other line.
        return {};
    }
    return {info.fType, info.fState, utf8FromWide(text)};
}

// A tray run by a thread of the test, the way the program's main thread runs it.
class RunningTray : public ::testing::Test {
protected:
    void start() {
        loop =
            std::thread([this] { tray.run([this] { ready.set_value(); }, [this] { ++exits; }); });
        ready.get_future().wait();
        // The handle is taken only after ready, so posts never go to a null window.
        window = tray.windowHandle();
    }
    void TearDown() override {
        // quit is called even when start never ran. The joinable check covers tests that never
        // started the loop and tests that already joined it.
        tray.quit();
        if (loop.joinable()) {
            loop.join();
        }
    }

    // The tray's callback finds the icon event in lParam, where the notification area puts it.
    void post(UINT iconEvent) { PostMessageW(window, WindowsTray::callbackMessage, 0, iconEvent); }
    // Keys for the menu once it opens: it reads them from the window's queue.
    void press(std::initializer_list<WPARAM> keys) {
        for (WPARAM key : keys) {
            PostMessageW(window, WM_KEYDOWN, key, 0);
            PostMessageW(window, WM_KEYUP, key, 0);
        }
    }
    // A tray operation waits for what was posted to the window before it (but while a menu is
    // open, Wine may run it before the menu has taken its keys).
    void settle() { tray.setTooltip("Tandempaste"); }
    // Whether the tray's thread is still in a modal menu, read from the thread's GUI state.
    bool inMenu() {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
        return info.flags & GUI_INMENUMODE;
    }
    // A reader of clicks, started and (within a generous bound) waiting.
    std::future<std::optional<TrayItem>> waitingReader() {
        // nextClick blocks, so it runs on a thread of its own. The wait is up to 5000 × 2 ms, 10 s
        // in all, because a choice made while no reader waits is dropped.
        auto reader = std::async(std::launch::async, [this] { return tray.nextClick(); });
        for (int i = 0; i < 5000 && tray.clickReaders() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GT(tray.clickReaders(), 0);
        return reader;
    }

    WindowsTray tray;
    std::promise<void> ready;
    std::thread loop;
    HWND window = nullptr;
    std::atomic<int> exits = 0;
};

TEST_F(RunningTray, ShowsTheIconAndTheMenuMadeBeforeAndDuringRun) {
    tray.setIcon(assets::icon());
    tray.setTooltip("Tandempaste");
    const TrayItem guide = tray.addItem("连接指南 (Guide)", "Guide");
    tray.addSeparator();
    const TrayItem autorun = tray.addCheckbox("Copy & paste", "Autorun", true);
    start();
    // Added after run has started, so it checks that items added during run reach the live menu.
    const TrayItem exitItem = tray.addItem("退出 (Exit)", "Exit");

    EXPECT_TRUE(tray.hasIcon());
    EXPECT_TRUE(shellHasIcon(window));
    HMENU menu = tray.menuHandle();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 4);
    struct Expected {
        TrayItem item;
        UINT type;
        bool checked;
        std::string title;
    };
    const Expected expected[] = {
        {guide, MFT_STRING, false, "连接指南 (Guide)"},
        {1, MFT_SEPARATOR, false, ""},
        {autorun, MFT_STRING, true, "Copy && paste"},
        {exitItem, MFT_STRING, false, "退出 (Exit)"},
    };
    for (int position = 0; position < 4; ++position) {
        const auto &want = expected[position];
        const auto line = menuLine(menu, position);
        SCOPED_TRACE(position);
        EXPECT_EQ(want.item, position);
        // Masking with MFT_SEPARATOR leaves MFT_STRING, which is 0, for text lines.
        EXPECT_EQ(line.type & MFT_SEPARATOR, want.type);
        EXPECT_EQ((line.state & MFS_CHECKED) != 0, want.checked);
        EXPECT_EQ(line.title, want.title);
    }
    EXPECT_TRUE(tray.isChecked(autorun));
}

TEST_F(RunningTray, CheckMarksChangeTheMenuAtOnceFromAnyThread) {
    const TrayItem box = tray.addCheckbox("Autorun", "", false);
    start();
    HMENU menu = tray.menuHandle();
    for (bool checked : {true, false, true}) {
        // Each change comes from a new thread and is checked right after the join, so check and
        // uncheck must change the menu before they return. The item doubles as the position, since
        // ids equal positions.
        std::thread([&] { checked ? tray.check(box) : tray.uncheck(box); }).join();
        EXPECT_EQ(tray.isChecked(box), checked);
        EXPECT_EQ((menuLine(menu, box).state & MFS_CHECKED) != 0, checked);
    }
}

TEST_F(RunningTray, MenuChoiceReachesTheWaitingReader) {
    tray.setIcon(assets::icon());
    const TrayItem first = tray.addItem("Guide", "");
    tray.addSeparator();
    const TrayItem last = tray.addItem("Exit", "");
    start();

    auto reader = waitingReader();
    post(WM_LBUTTONUP);
    // The left click opens the menu. Down in a menu with nothing selected picks the first item,
    // and Up wraps to the last, skipping the separator.
    press({VK_DOWN, VK_RETURN});
    EXPECT_EQ(reader.get(), first);

    reader = waitingReader();
    post(WM_LBUTTONUP);
    press({VK_UP, VK_RETURN});
    EXPECT_EQ(reader.get(), last);
}

TEST_F(RunningTray, RightClickOpensTheMenuOnceAndTheMenuKeyOpensItToo) {
    const TrayItem first = tray.addItem("Guide", "");
    const TrayItem last = tray.addItem("Exit", "");
    start();

    auto reader = waitingReader();
    post(WM_RBUTTONDOWN);
    post(WM_RBUTTONUP);
    press({VK_DOWN, VK_RETURN});
    EXPECT_EQ(reader.get(), first);
    // The notification area follows the release with WM_CONTEXTMENU, here once the menu is closed.
    post(WM_CONTEXTMENU);
    // settle lets the trailing WM_CONTEXTMENU be handled. The menu must not open a second time for
    // the same click.
    settle();
    EXPECT_FALSE(inMenu());

    // From the keyboard WM_CONTEXTMENU comes alone.
    reader = waitingReader();
    post(WM_CONTEXTMENU);
    press({VK_UP, VK_RETURN});
    EXPECT_EQ(reader.get(), last);
}

TEST_F(RunningTray, AChoiceWhileNobodyWaitsIsDropped) {
    const TrayItem first = tray.addItem("Guide", "");
    const TrayItem last = tray.addItem("Exit", "");
    start();

    // No reader waits yet, so this choice is dropped, and the reader started next gets only the
    // later one.
    tray.chooseForTest(first);
    auto reader = waitingReader();
    tray.chooseForTest(last);
    EXPECT_EQ(reader.get(), last);
}

TEST_F(RunningTray, BalloonsShowWhileTheIconDoes) {
    WindowsNotifier notifier(tray);
    // Before run there is no icon, so show returns an error.
    EXPECT_TRUE(notifier.show("Tandempaste", "before run", ""));

    tray.setIcon(assets::icon());
    start();
    const auto iconPath =
        (std::filesystem::temp_directory_path() / "tray_windows_test.ico").string();
    std::ofstream(iconPath, std::ios::binary) << assets::icon();
    // Past the fields' limits, with a surrogate pair across the cut.
    const std::string title = std::string(62, 't') + "😀";
    const std::string message = std::string(254, 'm') + "😀";
    struct Shown {
        std::string title, message, iconPath;
    };
    const Shown shown[] = {
        {"Copied", "\"quoted\" & <marked> %PATH% `cmd`", ""},
        {"", "", ""},
        {title, message, ""},
        {"With its own icon", "text", iconPath},
        {"With an icon that is not there", "text", iconPath + ".missing"},
    };
    std::vector<std::future<Error>> calls;
    // All five balloons are shown at once from separate threads. Each must succeed, even the empty
    // one and the one whose icon file is missing.
    for (const auto &one : shown) {
        calls.push_back(std::async(std::launch::async, [&notifier, &one] {
            return notifier.show(one.title, one.message, one.iconPath);
        }));
    }
    for (auto &call : calls) {
        auto error = call.get();
        EXPECT_FALSE(error) << error.text();
    }
    std::filesystem::remove(iconPath);

    tray.quit();
    loop.join();
    // After quit the icon is gone, so show fails again.
    EXPECT_TRUE(notifier.show("Tandempaste", "after quit", ""));
}

TEST_F(RunningTray, QuitEndsRunAndCallsOnExitOnce) {
    tray.setIcon(assets::icon());
    start();
    // Two quits race here, and onExit must still fire only once.
    std::thread other([this] { tray.quit(); });
    tray.quit();
    other.join();
    loop.join();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(tray.hasIcon());
    EXPECT_FALSE(shellHasIcon(window));
    // After the loop ends, nextClick returns at once with no item.
    EXPECT_EQ(tray.nextClick(), std::nullopt);
}

TEST_F(RunningTray, QuitBeforeRunEndsRunAtOnce) {
    tray.quit();
    // run sees the earlier quit and returns right away, still calling onExit once.
    tray.run([] {}, [this] { ++exits; });
    EXPECT_EQ(exits, 1);
}

TEST_F(RunningTray, SessionEndRemovesTheIconAndCallsOnExitOnce) {
    start();
    // SendMessageW waits until the tray's thread has handled the message, so the effects can be
    // checked at once. The later quit must not call onExit again.
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(shellHasIcon(window));
    EXPECT_EQ(tray.nextClick(), std::nullopt);
    tray.quit();
    loop.join();
    EXPECT_EQ(exits, 1);
}

TEST_F(RunningTray, TaskbarsReturnBringsTheIconBack) {
    tray.setIcon(assets::icon());
    start();
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = WindowsTray::iconId;
    // Removes the icon behind the tray's back, as happens when the taskbar restarts.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(shellHasIcon(window));

    // The shell broadcasts this registered message when the taskbar comes back. The tray must add
    // its icon again, and balloons then work.
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(shellHasIcon(window));
    WindowsNotifier notifier(tray);
    EXPECT_FALSE(notifier.show("Tandempaste", "back", ""));
}

TEST_F(RunningTray, AnIconThatIsNoIconFileKeepsTheOneShown) {
    tray.setIcon(assets::icon());
    start();
    HICON shown = tray.iconHandle();
    ASSERT_NE(shown, nullptr);
    tray.setIcon("not an icon");
    // The rejected bytes leave the previously shown icon handle in place.
    EXPECT_EQ(tray.iconHandle(), shown);
}

TEST(IconFromFile, PicksTheImageAtTheRequestedSize) {
    auto icon = iconFromFile(assets::icon(), 16, 16);
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.get(), &info));
    BITMAP bitmap{};
    // hbmColor is null for a monochrome icon, whose mask bitmap has the same width.
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_EQ(bitmap.bmWidth, 16);
}

TEST(IconFromFile, RefusesWhatIsNoIconFile) {
    const std::string good(assets::icon());
    auto changed = [&](std::size_t at, std::string bytes) {
        auto copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // The offsets follow the ICO layout: a 6-byte header with the type at 2 and the image count at
    // 4, then 16-byte entries, each with the image's size at 8 and its data offset at 12. Dropping
    // the last byte makes the last image run past the end.
    const std::string bad[] = {
        "",
        good.substr(0, 5),
        changed(2, std::string("\2\0", 2)),              // a cursor file
        changed(4, std::string("\0\0", 2)),              // no images
        changed(4, std::string("\x20\0", 2)),            // more entries than bytes
        changed(6 + 12, std::string("\xff\xff\0\0", 4)), // image starts past the end
        changed(6 + 8, std::string("\xff\xff\0\0", 4)),  // image ends past the end
        good.substr(0, good.size() - 1),
    };
    for (const auto &bytes : bad) {
        EXPECT_FALSE(iconFromFile(bytes, 16, 16)) << bytes.size();
    }
}

} // namespace

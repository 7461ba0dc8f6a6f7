#include "platform/windows/tray_windows.h"

#include "base/utf16.h"
#include "platform/windows/system_error_windows.h"

#include <shellapi.h>

#include <cstring>
#include <thread>

namespace {

constexpr UINT runJobsMessage = WM_APP + 2;
constexpr UINT quitMessage = WM_APP + 3;
constexpr wchar_t windowClass[] = L"TandempasteTray";

const wchar_t *wide(const std::u16string &text) {
    return reinterpret_cast<const wchar_t *>(text.c_str());
}

// Copies text into a fixed field of NOTIFYICONDATAW, cut to fit without splitting a surrogate
// pair.
template <std::size_t N> void copyFitted(wchar_t (&field)[N], std::u16string_view text) {
    std::size_t length = text.size();
    if (length > N - 1) {
        length = N - 1;
        if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
            --length;
        }
    }
    std::memcpy(field, text.data(), length * sizeof(wchar_t));
    field[length] = L'\0';
}

// A menu shows '&' as the underline of the next letter; doubled, it shows itself.
std::u16string menuTitle(const std::string &title) {
    std::u16string out;
    for (char16_t c : utf8ToUtf16(title)) {
        out += c;
        if (c == u'&') {
            out += c;
        }
    }
    return out;
}

// Menu commands start at 1: TrackPopupMenu returns 0 when nothing was chosen.
UINT commandOf(std::size_t index) {
    return static_cast<UINT>(index + 1);
}

Error shellRefused(const char *what) {
    // Shell_NotifyIconW does not always set the last error.
    if (DWORD code = GetLastError()) {
        return Error(windowsError(code));
    }
    return Error(std::string("the notification area refused ") + what);
}

} // namespace

struct WindowsTray::IconRequest {
    NOTIFYICONDATAW data{};
    std::shared_ptr<std::remove_pointer_t<HICON>> image; // alive while the shell copies it
};

void WindowsTray::run(std::function<void()> onReady, std::function<void()> onExitCallback) {
    onExit = std::move(onExitCallback);
    trayThread = GetCurrentThreadId();
    taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClassInfo{};
    windowClassInfo.cbSize = sizeof windowClassInfo;
    windowClassInfo.lpfnWndProc = windowProc;
    windowClassInfo.hInstance = instance;
    windowClassInfo.lpszClassName = windowClass;
    RegisterClassExW(&windowClassInfo); // fails harmlessly when an earlier run registered it
    // A hidden top-level window rather than a message-only one: only top-level windows hear of
    // the session's end and of the taskbar's return.
    HWND hwnd = CreateWindowExW(0, windowClass, L"Tandempaste", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                nullptr, instance, this);
    if (!hwnd) {
        // No icon can exist; the program still runs until it is told to end.
        std::thread(std::move(onReady)).detach();
        std::unique_lock lock(mutex);
        quitRequested.wait(lock, [this] { return quitting; });
        lock.unlock();
        end();
        return;
    }
    // An elevated process would not hear of the taskbar's return otherwise.
    ChangeWindowMessageFilterEx(hwnd, taskbarCreated, MSGFLT_ALLOW, nullptr);
    {
        std::lock_guard lock(mutex);
        window = hwnd;
        menu.reset(CreatePopupMenu());
        takingJobs = true;
        if (quitting) {
            PostQuitMessage(0);
        }
    }
    // What was set before run is applied now; later changes arrive as jobs.
    syncMenu();
    addIcon();
    std::thread(std::move(onReady)).detach();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    end();
    DestroyWindow(hwnd);
    std::lock_guard lock(mutex);
    window = nullptr;
    menu.reset();
}

void WindowsTray::quit() {
    HWND target = nullptr;
    {
        std::lock_guard lock(mutex);
        if (quitting) {
            return;
        }
        quitting = true;
        target = window;
        quitRequested.notify_all();
    }
    clicks.close();
    if (target) {
        PostMessageW(target, quitMessage, 0, 0);
    }
}

void WindowsTray::setIcon(std::string_view icoBytes) {
    auto image =
        iconFromFile(icoBytes, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    if (!image) {
        return; // not an icon file: keep the one shown
    }
    {
        std::lock_guard lock(mutex);
        icon = std::move(image);
    }
    onTrayThread([this] { updateIcon(); });
}

void WindowsTray::setTooltip(const std::string &text) {
    {
        std::lock_guard lock(mutex);
        tooltip = utf8ToUtf16(text);
    }
    onTrayThread([this] { updateIcon(); });
}

TrayItem WindowsTray::addItem(const std::string &title, const std::string &tip) {
    return append({.title = menuTitle(title), .tooltip = tip});
}

void WindowsTray::addSeparator() {
    append({.separator = true});
}

TrayItem WindowsTray::addCheckbox(const std::string &title, const std::string &tip, bool checked) {
    return append({.title = menuTitle(title), .tooltip = tip, .checked = checked});
}

bool WindowsTray::isChecked(TrayItem item) {
    std::lock_guard lock(mutex);
    return entries.at(static_cast<std::size_t>(item)).checked;
}

void WindowsTray::check(TrayItem item) {
    setChecked(item, true);
}

void WindowsTray::uncheck(TrayItem item) {
    setChecked(item, false);
}

Error WindowsTray::showBalloon(std::u16string_view title, std::u16string_view message,
                               HICON image) {
    Error result("the tray icon is not shown");
    onTrayThread([&] {
        if (!iconShown) {
            return;
        }
        auto request = iconRequest(NIF_INFO | NIF_TIP | NIF_SHOWTIP);
        auto &data = request.data;
        copyFitted(data.szInfoTitle, title);
        // The notification area drops a balloon without text.
        copyFitted(data.szInfo, message.empty() ? u" " : message);
        data.dwInfoFlags = image ? NIIF_USER | NIIF_LARGE_ICON : NIIF_INFO;
        data.hBalloonIcon = image;
        SetLastError(0);
        result = Shell_NotifyIconW(NIM_MODIFY, &data) ? Error() : shellRefused("the notification");
    });
    return result;
}

HWND WindowsTray::windowHandle() {
    std::lock_guard lock(mutex);
    return window;
}

HMENU WindowsTray::menuHandle() {
    std::lock_guard lock(mutex);
    return menu.get();
}

HICON WindowsTray::iconHandle() {
    std::lock_guard lock(mutex);
    return icon.get();
}

LRESULT CALLBACK WindowsTray::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *tray = reinterpret_cast<WindowsTray *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return tray ? tray->handle(hwnd, message, wParam, lParam)
                : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT WindowsTray::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarCreated && taskbarCreated != 0) {
        if (!ended) {
            addIcon();
        }
        return 0;
    }
    switch (message) {
    case callbackMessage: {
        // With NOTIFYICON_VERSION_4 the event is in lParam and the icon's anchor in wParam.
        const POINT anchor{static_cast<short>(LOWORD(wParam)), static_cast<short>(HIWORD(wParam))};
        switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
            openMenu(anchor);
            break;
        case WM_RBUTTONDOWN:
            rightReleased = false;
            break;
        case WM_RBUTTONUP:
            // WM_CONTEXTMENU follows, possibly while the menu is open: that one must not open it
            // again.
            rightReleased = true;
            openMenu(anchor);
            break;
        case WM_CONTEXTMENU:
            if (rightReleased) {
                rightReleased = false;
            } else {
                openMenu(anchor); // from the keyboard
            }
            break;
        }
        return 0;
    }
    case runJobsMessage:
        runJobs();
        return 0;
    case quitMessage:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        // Sent by a polite "end this program" (taskkill without /f): the same as Exit.
        quit();
        return 0;
    case WM_ENDSESSION:
        if (wParam) {
            end(); // then Windows ends the process
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TrayItem WindowsTray::append(Entry entry) {
    TrayItem item = 0;
    {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        item = static_cast<TrayItem>(entries.size() - 1);
    }
    onTrayThread([this] { syncMenu(); });
    return item;
}

void WindowsTray::setChecked(TrayItem item, bool checked) {
    {
        std::lock_guard lock(mutex);
        entries.at(static_cast<std::size_t>(item)).checked = checked;
    }
    onTrayThread([this] { syncMenu(); });
}

// Runs job on the tray thread and waits for it; false when no tray thread takes jobs (before run,
// after the end), in which case the recorded state is applied when the icon is made, or never.
bool WindowsTray::onTrayThread(const std::function<void()> &job) {
    if (GetCurrentThreadId() == trayThread) {
        job();
        return true;
    }
    std::unique_lock lock(mutex);
    if (!takingJobs) {
        return false;
    }
    jobs.push_back(&job);
    const std::uint64_t ticket = ++submitted;
    PostMessageW(window, runJobsMessage, 0, 0);
    jobDone.wait(lock, [&] { return finished >= ticket || !takingJobs; });
    return finished >= ticket;
}

void WindowsTray::runJobs() {
    for (;;) {
        const std::function<void()> *job = nullptr;
        {
            std::lock_guard lock(mutex);
            if (jobs.empty()) {
                return;
            }
            job = jobs.front();
            jobs.pop_front();
        }
        (*job)();
        {
            std::lock_guard lock(mutex);
            ++finished;
        }
        jobDone.notify_all();
    }
}

// The icon's state for Shell_NotifyIconW (without NIF_ICON while there is no image). Every change
// carries NIF_TIP | NIF_SHOWTIP: with version 4 a change without them can leave the icon without
// its tooltip.
WindowsTray::IconRequest WindowsTray::iconRequest(UINT flags) {
    IconRequest request;
    auto &data = request.data;
    data.cbSize = sizeof data;
    data.uID = iconId;
    data.uFlags = flags;
    data.uCallbackMessage = callbackMessage;
    std::lock_guard lock(mutex);
    data.hWnd = window;
    copyFitted(data.szTip, tooltip);
    request.image = icon;
    data.hIcon = icon.get();
    if (!data.hIcon) {
        data.uFlags &= ~NIF_ICON;
    }
    return request;
}

void WindowsTray::addIcon() {
    auto request = iconRequest(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    // After "TaskbarCreated" the icon may have survived (the taskbar did not really go away).
    const bool added =
        Shell_NotifyIconW(NIM_ADD, &request.data) || Shell_NotifyIconW(NIM_MODIFY, &request.data);
    if (added) {
        request.data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &request.data);
    }
    iconShown = added;
}

void WindowsTray::updateIcon() {
    if (iconShown) {
        auto request = iconRequest(NIF_ICON | NIF_TIP | NIF_SHOWTIP);
        // A refusal means the taskbar is gone; its return re-adds the icon with this state.
        Shell_NotifyIconW(NIM_MODIFY, &request.data);
    }
}

void WindowsTray::removeIcon() {
    if (iconShown.exchange(false)) {
        auto request = iconRequest(0);
        Shell_NotifyIconW(NIM_DELETE, &request.data);
    }
}

void WindowsTray::syncMenu() {
    HMENU target = menu.get();
    if (!target) {
        return;
    }
    std::vector<Entry> now;
    {
        std::lock_guard lock(mutex);
        now = entries;
    }
    for (; menuLength < now.size(); ++menuLength) {
        const Entry &entry = now[menuLength];
        if (entry.separator) {
            AppendMenuW(target, MF_SEPARATOR, commandOf(menuLength), nullptr);
        } else {
            AppendMenuW(target, MF_STRING | (entry.checked ? MF_CHECKED : MF_UNCHECKED),
                        commandOf(menuLength), wide(entry.title));
        }
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!now[i].separator) {
            CheckMenuItem(target, commandOf(i),
                          MF_BYCOMMAND | (now[i].checked ? MF_CHECKED : MF_UNCHECKED));
        }
    }
}

void WindowsTray::openMenu(POINT anchor) {
    HWND hwnd = windowHandle();
    if (menuOpen || ended || !hwnd || !menu) {
        return;
    }
    menuOpen = true;
    // Without it the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(hwnd);
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const auto chosen = static_cast<UINT>(
        TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY | align, anchor.x,
                       anchor.y, 0, hwnd, nullptr));
    PostMessageW(hwnd, WM_NULL, 0, 0);
    menuOpen = false;
    choose(chosen);
}

void WindowsTray::choose(UINT command) {
    if (command != 0) {
        clicks.offer(static_cast<TrayItem>(command - 1));
    }
}

void WindowsTray::chooseForTest(TrayItem item) {
    onTrayThread([&] { choose(commandOf(static_cast<std::size_t>(item))); });
}

// The tray's end, once: no more jobs, no icon, no clicks, then onExit.
void WindowsTray::end() {
    if (ended) {
        return;
    }
    ended = true;
    {
        std::lock_guard lock(mutex);
        takingJobs = false;
        jobs.clear();
    }
    jobDone.notify_all();
    removeIcon();
    clicks.close();
    trayThread = 0;
    if (onExit) {
        onExit();
    }
}

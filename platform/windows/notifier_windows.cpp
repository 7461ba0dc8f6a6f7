/*
 * Shows a notification as a balloon of the tray icon, with an optional icon file loaded at the
 * system's large icon size. The loaded icon is destroyed when show returns, after showBalloon has
 * run.
 */
#include "platform/windows/notifier_windows.h"

#include "platform/windows/wide_text.h"

#include "base/utf16.h"

Error WindowsNotifier::show(const std::string &title, const std::string &message,
                            const std::string &iconPath) {
    IconHandle image;
    if (!iconPath.empty()) {
        // An icon that does not load leaves the balloon with the standard one.
        const auto path = wideFromUtf8(iconPath);
        image.reset(static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON),
                                                  GetSystemMetrics(SM_CYICON), LR_LOADFROMFILE)));
    }
    return tray.showBalloon(utf8ToUtf16(title), utf8ToUtf16(message), image.get());
}

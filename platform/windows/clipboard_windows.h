#pragma once

#include "platform/clipboard.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The Windows clipboard. What this program places is owned by a hidden window that lives on a
// thread of its own; each read or write holds the clipboard open only for its own duration.
// Text is exchanged as CF_UNICODETEXT; images are placed as "PNG", CF_DIBV5 and CF_DIB, and
// read from the first of those that holds a readable image. Content that the copying program
// marks as private is never read.
class WindowsClipboard final : public SystemClipboard {
public:
    explicit WindowsClipboard(TickerFactory ticks = [] {
        return makePeriodicTicker(std::chrono::seconds(1));
    });
    ~WindowsClipboard() override; // ends the window's thread
    WindowsClipboard(const WindowsClipboard &) = delete;
    WindowsClipboard &operator=(const WindowsClipboard &) = delete;

    Error init() override;
    // While another program holds the clipboard, tries again for a second or two, then gives
    // the system's error. An image of more than maxDecodedPixels (png_wic.h) is refused unread;
    // one within it takes about two bitmaps of memory (4 bytes a pixel) and a copy of its PNG.
    Error write(ClipboardKind kind, std::string_view bytes) override;
    // Watches must end before the clipboard is destroyed.
    std::unique_ptr<WatchStream> watch(const StopSignal &stop, ClipboardKind kind) override;

private:
    // The registered formats this clipboard uses.
    struct Formats {
        UINT png = 0;
        UINT excluded = 0; // present: keep out of every monitor
        UINT history = 0;  // a DWORD 0: keep out of the clipboard history
        UINT cloud = 0;    // a DWORD 0: keep off the cloud clipboard
    };

    std::optional<std::string> read(ClipboardKind kind);

    TickerFactory ticks;
    std::mutex mutex; // one read or write at a time
    Formats formats;
    HWND window = nullptr;
    DWORD windowThreadId = 0;
    std::thread windowThread;
};

#include "platform/windows/clipboard_windows.h"

#include "platform/portable/png_signature.h"

#include "base/utf16.h"
#include "platform/portable/dib.h"
#include "platform/windows/png_wic.h"
#include "platform/windows/system_error_windows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How long a write waits for another program to close the clipboard. A read gives up sooner:
// the watch tries again at its next tick.
constexpr std::chrono::milliseconds writePatience = 1500ms;
constexpr std::chrono::milliseconds readPatience = 200ms;

constexpr wchar_t ownerClass[] = L"TandempasteClipboardOwner";

Error lastError(DWORD fallback = ERROR_GEN_FAILURE) {
    DWORD code = GetLastError();
    return Error(windowsError(code != 0 ? code : fallback));
}

// A message-only window: it owns what this program places and is never shown.
HWND createOwnerWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    kind.lpfnWndProc = DefWindowProcW;
    kind.hInstance = instance;
    kind.lpszClassName = ownerClass;
    // A second clipboard in the same process finds the class registered.
    if (!RegisterClassExW(&kind) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return nullptr;
    }
    return CreateWindowExW(0, ownerClass, L"Tandempaste clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE,
                           nullptr, instance, nullptr);
}

// Opens the clipboard, trying again with growing pauses while another program holds it.
Error openClipboard(HWND owner, std::chrono::milliseconds patience) {
    std::chrono::milliseconds pause = 1ms;
    std::chrono::milliseconds waited = 0ms;
    while (!OpenClipboard(owner)) {
        if (waited >= patience) {
            // A clipboard held by another program is what "access denied" says.
            return lastError(ERROR_ACCESS_DENIED);
        }
        std::this_thread::sleep_for(pause);
        waited += pause;
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
    return {};
}

// Closes the clipboard this thread opened, however the call ends.
class ClipboardCloser {
public:
    ClipboardCloser() = default;
    ~ClipboardCloser() { CloseClipboard(); }
    ClipboardCloser(const ClipboardCloser &) = delete;
    ClipboardCloser &operator=(const ClipboardCloser &) = delete;
};

// Movable global memory, freed unless the clipboard has taken it. Empty when it could not be had.
class GlobalMemory {
public:
    GlobalMemory() = default;
    explicit GlobalMemory(std::size_t size) : handle(GlobalAlloc(GMEM_MOVEABLE, size)) {}
    ~GlobalMemory() {
        if (handle) {
            GlobalFree(handle);
        }
    }
    GlobalMemory(GlobalMemory &&other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    GlobalMemory &operator=(GlobalMemory &&other) noexcept {
        std::swap(handle, other.handle);
        return *this;
    }

    HGLOBAL get() const { return handle; }
    void release() { handle = nullptr; }

private:
    HGLOBAL handle = nullptr;
};

// Global memory locked for reading or writing; data() is null when it could not be locked.
class LockedMemory {
public:
    explicit LockedMemory(HGLOBAL handle)
        : handle(handle), pointer(handle ? GlobalLock(handle) : nullptr),
          length(pointer ? GlobalSize(handle) : 0) {}
    ~LockedMemory() {
        if (pointer) {
            GlobalUnlock(handle);
        }
    }
    LockedMemory(const LockedMemory &) = delete;
    LockedMemory &operator=(const LockedMemory &) = delete;

    void *data() const { return pointer; }
    std::size_t size() const { return length; }

private:
    HGLOBAL handle;
    void *pointer;
    std::size_t length;
};

// Hands the memory to the open clipboard, which owns it from then on.
Error place(UINT format, GlobalMemory &memory) {
    if (!SetClipboardData(format, memory.get())) {
        return lastError();
    }
    memory.release();
    return {};
}

// Global memory holding a copy of the bytes.
Error copyToGlobal(const void *bytes, std::size_t size, GlobalMemory &memory) {
    memory = GlobalMemory(size);
    if (!memory.get()) {
        return lastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    LockedMemory target(memory.get());
    if (!target.data()) {
        return lastError();
    }
    std::memcpy(target.data(), bytes, size);
    return {};
}

// A copy of one format's bytes on the open clipboard, as far as its memory goes.
std::optional<std::string> copyOut(UINT format) {
    HANDLE handle = GetClipboardData(format);
    if (!handle) {
        return std::nullopt;
    }
    LockedMemory source(handle);
    if (!source.data()) {
        return std::nullopt;
    }
    return std::string(static_cast<const char *>(source.data()), source.size());
}

// Whether the clipboard has a format this kind is read from.
bool holds(ClipboardKind kind, UINT pngFormat) {
    if (kind == ClipboardKind::text) {
        return IsClipboardFormatAvailable(CF_UNICODETEXT);
    }
    return IsClipboardFormatAvailable(pngFormat) || IsClipboardFormatAvailable(CF_DIBV5) ||
           IsClipboardFormatAvailable(CF_DIB);
}

// The text on the open clipboard, up to its first NUL; an odd last byte is no character.
std::optional<std::string> takeText() {
    auto raw = copyOut(CF_UNICODETEXT);
    if (!raw) {
        return std::nullopt;
    }
    std::u16string units(raw->size() / 2, u'\0');
    std::memcpy(units.data(), raw->data(), units.size() * sizeof(char16_t));
    units.resize(std::min(units.find(u'\0'), units.size()));
    return utf16ToUtf8(units);
}

// Whether the program that copied asked monitors like this one to leave the content alone.
bool isPrivate(UINT excluded, UINT history, UINT cloud) {
    if (IsClipboardFormatAvailable(excluded)) {
        return true;
    }
    for (UINT format : {history, cloud}) {
        if (!IsClipboardFormatAvailable(format)) {
            continue;
        }
        auto value = copyOut(format);
        DWORD allowed = 1;
        if (value && value->size() >= sizeof(allowed)) {
            std::memcpy(&allowed, value->data(), sizeof(allowed));
            if (allowed == 0) {
                return true;
            }
        }
    }
    return false;
}

// The image on the open clipboard: the bytes of a PNG file, or else a bitmap to encode as one.
struct ClipboardImage {
    std::optional<std::string> png;
    std::optional<Bitmap> bitmap;
};

ClipboardImage takeImage(UINT pngFormat) {
    auto png = copyOut(pngFormat);
    if (png && startsLikePng(*png)) {
        return {std::move(png), std::nullopt};
    }
    // The system makes either bitmap format from the other; the one with alpha goes first.
    for (UINT format : {UINT(CF_DIBV5), UINT(CF_DIB)}) {
        if (auto packed = copyOut(format)) {
            ParsedDib parsed = parseDib(*packed);
            if (!parsed.error) {
                return {std::nullopt, std::move(parsed.bitmap)};
            }
        }
    }
    return {};
}

// Headers of packed bitmaps whose 32-bit pixels follow them, rows bottom-up (the order every
// reader takes). CF_DIBV5 gets one with an alpha mask and sRGB; CF_DIB the 40 bytes that readers
// without alpha know, the alpha still in the fourth byte of each pixel.
BITMAPV5HEADER dibV5Header(int width, int height) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = width;
    header.bV5Height = height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5SizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    header.bV5CSType = 0x73524742; // LCS_sRGB, whose macro is a multi-character constant
    header.bV5Intent = LCS_GM_IMAGES;
    return header;
}

BITMAPINFOHEADER dibHeader(int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    return header;
}

// An image in every form it is placed in, in global memory for the clipboard to take.
struct PreparedImage {
    GlobalMemory png;
    GlobalMemory dibV5;
    GlobalMemory dib;
};

// Builds the forms one after another so that at most two bitmaps' worth of memory is held at
// once: the PNG decodes straight into the CF_DIBV5 memory (WIC's byte order is the bitmap's), and
// CF_DIB copies those pixels under its own header once the decoder has let go of its own.
Error prepareImage(std::string_view png, PreparedImage &image) {
    int width = 0;
    int height = 0;
    {
        std::optional<LockedMemory> target;
        Error error = decodePngInto(png, RowOrder::bottomUp, [&](int w, int h) -> std::uint8_t * {
            width = w;
            height = h;
            BITMAPV5HEADER header = dibV5Header(w, h);
            image.dibV5 = GlobalMemory(sizeof(header) + header.bV5SizeImage);
            if (!image.dibV5.get() || !target.emplace(image.dibV5.get()).data()) {
                return nullptr;
            }
            std::memcpy(target->data(), &header, sizeof(header));
            return static_cast<std::uint8_t *>(target->data()) + sizeof(header);
        });
        if (error) {
            return error;
        }
    }
    BITMAPINFOHEADER header = dibHeader(width, height);
    image.dib = GlobalMemory(sizeof(header) + header.biSizeImage);
    if (!image.dib.get()) {
        return lastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    {
        LockedMemory source(image.dibV5.get());
        LockedMemory target(image.dib.get());
        if (!source.data() || !target.data()) {
            return lastError();
        }
        auto *into = static_cast<char *>(target.data());
        std::memcpy(into, &header, sizeof(header));
        std::memcpy(into + sizeof(header),
                    static_cast<const char *>(source.data()) + sizeof(BITMAPV5HEADER),
                    header.biSizeImage);
    }
    return copyToGlobal(png.data(), png.size(), image.png);
}

} // namespace

WindowsClipboard::WindowsClipboard(TickerFactory ticks) : ticks(std::move(ticks)) {}

WindowsClipboard::~WindowsClipboard() {
    if (windowThread.joinable()) {
        if (windowThreadId != 0) {
            PostThreadMessageW(windowThreadId, WM_QUIT, 0, 0);
        }
        windowThread.join();
    }
}

Error WindowsClipboard::init() {
    if (windowThread.joinable()) {
        return {};
    }
    formats.png = RegisterClipboardFormatW(L"PNG");
    formats.excluded = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
    formats.history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
    formats.cloud = RegisterClipboardFormatW(L"CanUploadToCloudClipboard");
    if (!formats.png || !formats.excluded || !formats.history || !formats.cloud) {
        return lastError();
    }

    struct Started {
        HWND window = nullptr;
        DWORD threadId = 0;
        DWORD error = 0;
    };
    std::promise<Started> promise;
    std::future<Started> started = promise.get_future();
    // The window lives on a thread of its own that answers its messages, so that it outlives
    // the thread calling init() and never holds up a program that sends it one.
    windowThread = std::thread([promise = std::move(promise)]() mutable {
        HWND owner = createOwnerWindow();
        if (!owner) {
            promise.set_value({nullptr, 0, GetLastError()});
            return;
        }
        promise.set_value({owner, GetCurrentThreadId(), 0});
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
        DestroyWindow(owner);
    });
    Started result = started.get();
    if (!result.window) {
        windowThread.join();
        return Error(windowsError(result.error != 0 ? result.error : ERROR_GEN_FAILURE));
    }
    window = result.window;
    windowThreadId = result.threadId;
    return {};
}

Error WindowsClipboard::write(ClipboardKind kind, std::string_view bytes) {
    if (!window) {
        return Error("the clipboard is not set up");
    }
    // Decoding and building take a while: they are done before the clipboard is held.
    PreparedImage image;
    Error refused;
    if (kind == ClipboardKind::image && !bytes.empty()) {
        refused = prepareImage(bytes, image);
    }

    std::lock_guard lock(mutex);
    if (Error error = openClipboard(window, writePatience)) {
        return error;
    }
    ClipboardCloser closer;
    if (!EmptyClipboard()) {
        return lastError();
    }
    if (bytes.empty()) {
        return {};
    }
    if (refused) {
        return refused;
    }
    Error error;
    if (kind == ClipboardKind::text) {
        if (bytes.find('\0') != std::string_view::npos) {
            return Error("text contains a NUL character");
        }
        std::u16string wide = utf8ToUtf16(bytes);
        GlobalMemory text;
        error = copyToGlobal(wide.c_str(), (wide.size() + 1) * sizeof(char16_t), text);
        if (!error) {
            error = place(CF_UNICODETEXT, text);
        }
    } else {
        // Readers take the first format they know: the lossless one with alpha comes first.
        error = place(formats.png, image.png);
        if (!error) {
            error = place(CF_DIBV5, image.dibV5);
        }
        if (!error) {
            error = place(CF_DIB, image.dib);
        }
    }
    if (error) {
        EmptyClipboard(); // nothing half placed
    }
    return error;
}

std::unique_ptr<WatchStream> WindowsClipboard::watch(const StopSignal &stop, ClipboardKind kind) {
    WatchSource source{
        .changeCount = [] { return std::uint64_t{GetClipboardSequenceNumber()}; },
        .read = [this, kind] { return read(kind); },
    };
    return std::make_unique<WatchStream>(stop, std::move(source), ticks());
}

std::optional<std::string> WindowsClipboard::read(ClipboardKind kind) {
    // Looking needs no opening; opening when there is nothing to read would only hold up the
    // programs that copy.
    if (!holds(kind, formats.png)) {
        return std::nullopt;
    }
    ClipboardImage image;
    {
        std::lock_guard lock(mutex);
        if (openClipboard(window, readPatience)) {
            return std::nullopt;
        }
        ClipboardCloser closer;
        if (isPrivate(formats.excluded, formats.history, formats.cloud)) {
            return std::nullopt;
        }
        if (kind == ClipboardKind::text) {
            return takeText();
        }
        image = takeImage(formats.png);
    }
    // Encoding takes a while: it is done after the clipboard is let go.
    if (image.png || !image.bitmap) {
        return std::move(image.png);
    }
    EncodedPng encoded = encodePng(*image.bitmap);
    if (encoded.error) {
        return std::nullopt;
    }
    return std::move(encoded.png);
}

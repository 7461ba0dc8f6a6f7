/*
 * Tests a WindowsClipboard against the real clipboard of the session, with OtherProgram playing
 * every other program through plain Win32 calls on a message-only window of its own. The fixture
 * initializes the clipboard and empties the real one before each test. Writes are checked by
 * reading formats back through OtherProgram; reads are checked by placing formats and taking the
 * next item from a watch stream, which next() gets by ticking the manual clock until one comes.
 * The memory test starts write_image.exe so that the peak it reports belongs to one write alone,
 * and the last tests call the PNG encoder and decoder directly.
 */
#include "platform/windows/clipboard_windows.h"

#include "base/utf16.h"
#include "platform/portable/dib.h"
#include "platform/windows/png_wic.h"
#include "tests/doubles/manual_ticks.h"

#include "tests/images.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// These tests use the clipboard of the Wine prefix or Windows session they run in.

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Plays the other programs on the desktop, with plain Win32 calls and a window of its own.
class OtherProgram {
public:
    // A message-only window (parent HWND_MESSAGE) gives OpenClipboard an owner without showing
    // anything, and STATIC is a predefined class, so no window class has to be registered.
    OtherProgram()
        : window(CreateWindowExW(0, L"STATIC", L"other program", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, GetModuleHandleW(nullptr), nullptr)) {}
    ~OtherProgram() { DestroyWindow(window); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    // Empties the clipboard and places each format's bytes.
    bool copy(const std::vector<std::pair<UINT, std::string>> &formats) {
        if (!open()) {
            return false;
        }
        // EmptyClipboard makes this window the owner; if it fails, that failure is remembered but
        // each format is still placed.
        bool placed = EmptyClipboard();
        for (const auto &[format, bytes] : formats) {
            // SetClipboardData takes GMEM_MOVEABLE memory and, on success, the system owns the
            // block, so the block is freed here only when placing failed.
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
            std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
            GlobalUnlock(memory);
            if (!SetClipboardData(format, memory)) {
                GlobalFree(memory);
                placed = false;
            }
        }
        return CloseClipboard() && placed;
    }

    // With no formats, copy only opens, empties and closes, so afterwards the clipboard holds no
    // format at all.
    bool empty() { return copy({}); }

    // The bytes of one format, or nothing when the clipboard has none.
    std::optional<std::string> data(UINT format) {
        if (!open()) {
            return std::nullopt;
        }
        std::optional<std::string> bytes;
        if (HANDLE handle = GetClipboardData(format)) {
            // GlobalSize can be larger than what was placed, because the allocator may round a
            // block up, which is why callers compare only a prefix of these bytes.
            bytes = std::string(static_cast<const char *>(GlobalLock(handle)), GlobalSize(handle));
            GlobalUnlock(handle);
        }
        CloseClipboard();
        return bytes;
    }

    // CountClipboardFormats works without opening the clipboard, so counting never has to wait for
    // it.
    int formatCount() { return CountClipboardFormats(); }

    // Opens and keeps the clipboard open until close().
    bool open() {
        // Tries 200 times, 10 ms apart (about two seconds), because another thread or process may
        // hold the clipboard for a moment. A true result leaves the clipboard open, and the caller
        // must call CloseClipboard.
        for (int i = 0; i < 200; ++i) {
            if (OpenClipboard(window)) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    HWND window;
};

bool underWine() {
    // Only Wine's ntdll exports wine_get_version, so this tells the two systems apart where their
    // clipboards behave differently.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

UINT registered(const wchar_t *name) {
    return RegisterClipboardFormatW(name);
}

// The raw bytes of the UTF-16 units, two per unit in the host's byte order, with no terminator;
// callers append two NUL bytes where clipboard text needs one.
std::string utf16Bytes(std::u16string_view text) {
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// The four bytes of a DWORD in host order, as the clipboard marker formats hold them.
std::string dword(DWORD value) {
    return std::string(reinterpret_cast<const char *>(&value), sizeof(value));
}

// Opaque, partly and fully transparent pixels, so that a lost or premultiplied alpha shows.
const Bitmap sample = bitmapOf(3, 2,
                               {{255, 0, 0, 255},
                                {0, 255, 0, 128},
                                {0, 0, 255, 0},
                                {255, 255, 255, 255},
                                {10, 20, 30, 64},
                                {128, 64, 32, 200}});

std::string pngOf(const Bitmap &bitmap) {
    // EXPECT_FALSE records a failed encode without stopping the test, so the caller goes on with
    // whatever png holds.
    EncodedPng encoded = encodePng(bitmap);
    EXPECT_FALSE(encoded.error) << encoded.error.text();
    return encoded.png;
}

enum class Pixels { blackAndWhite, rgba };

// A well-formed PNG file whose pixels are all zero (black, and transparent with alpha), a few
// hundred kilobytes at most for any size a test uses: large images without large files.
std::string zeroPng(std::uint32_t width, std::uint32_t height, Pixels pixels) {
    // 1-bit grayscale (colour type 0) packs eight pixels into a byte and keeps huge
    // black-and-white files small; 8-bit RGBA (colour type 6) takes four bytes per pixel.
    const bool rgba = pixels == Pixels::rgba;
    // Every row starts with its filter type, 0.
    const std::uint64_t row =
        1 + (rgba ? std::uint64_t(width) * 4 : (std::uint64_t(width) + 7) / 8);
    // Example: 6000 RGBA pixels give 1 + 24000 = 24001 bytes per row, and 8193 black-and-white
    // pixels give 1 + 8200/8 = 1026. The row size is kept in 64 bits so that row * height cannot
    // overflow.
    return pngFile(width, height, rgba ? 8 : 1, rgba ? 6 : 0, zlibOfZeros(row * height));
}

class WindowsClipboardTest : public testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs, and emptying the clipboard first
    // keeps content from an earlier test away from the watches.
    void SetUp() override {
        Error error = clipboard.init();
        ASSERT_FALSE(error) << error.text();
        ASSERT_TRUE(other.empty());
    }

    // The next item of the stream, ticking until it comes; nothing if it never does.
    std::optional<std::string> next(WatchStream &stream) {
        // stream.next() blocks, so it runs on a thread of its own while this one ticks the manual
        // clock every 10 ms, at most 1000 times (about ten seconds).
        auto item = std::async(std::launch::async, [&stream] { return stream.next(); });
        for (int i = 0; i < 1000 && item.wait_for(10ms) != std::future_status::ready; ++i) {
            ticks.tick();
        }
        if (item.wait_for(0ms) != std::future_status::ready) {
            // stop is shared by every watch of the fixture, so a timeout asks all of them to stop,
            // and later next() calls in the same test are affected too.
            stop.request();
        }
        return item.get();
    }

    // One tick, and its work done, before the test goes on.
    void tickOnce() {
        // settle waits until the tick's work is done, so a clipboard change made after tickOnce is
        // seen as a change of its own.
        ticks.tick();
        ticks.settle();
    }

    StopSignal stop;
    ManualTicks ticks;
    // Declared after ticks, so it is built from a live factory and destroyed before the clock it
    // was given.
    WindowsClipboard clipboard{ticks.factory()};
    OtherProgram other;
};

TEST_F(WindowsClipboardTest, TextRoundTripsAsUnicodeText) {
    const std::u16string texts[] = {
        u"Hello, world", u"café Ünïcödé", u"连接指南 漢字", u"😀 emoji 🎉", u"one\r\ntwo\r\n",
    };
    auto stream = clipboard.watch(stop, ClipboardKind::text);
    for (const std::u16string &text : texts) {
        const std::string utf8 = utf16ToUtf8(text);
        Error error = clipboard.write(ClipboardKind::text, utf8);
        ASSERT_FALSE(error) << error.text();
        // What other programs see: the UTF-16 text and its terminator.
        auto placed = other.data(CF_UNICODETEXT);
        ASSERT_TRUE(placed) << utf8;
        // "Hello, world" is 12 units, so the first 26 bytes are compared: its text and the
        // two-byte terminator, and no allocator rounding.
        EXPECT_EQ(placed->substr(0, text.size() * 2 + 2), utf16Bytes(text) + std::string(2, '\0'))
            << utf8;
        // The watch also reports what this clipboard wrote itself, one item for each write.
        EXPECT_EQ(next(*stream), utf8);
    }
}

TEST_F(WindowsClipboardTest, EmptyTextEmptiesTheClipboard) {
    ASSERT_TRUE(other.copy({{CF_UNICODETEXT, utf16Bytes(u"before") + std::string(2, '\0')}}));
    Error error = clipboard.write(ClipboardKind::text, "");
    EXPECT_FALSE(error) << error.text();
    // Writing empty text leaves no format at all, rather than an empty string.
    EXPECT_EQ(other.formatCount(), 0);
}

TEST_F(WindowsClipboardTest, RefusedContentLeavesTheClipboardEmpty) {
    struct Case {
        const char *what;
        ClipboardKind kind;
        std::string bytes;
    };
    const std::string png = pngOf(sample);
    const Case cases[] = {
        {"text with a NUL", ClipboardKind::text, std::string("a\0b", 3)},
        {"plain text as an image", ClipboardKind::image, "hello"},
        {"a GIF", ClipboardKind::image, "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
        {"a cut PNG", ClipboardKind::image, png.substr(0, png.size() / 2)},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(other.copy({{CF_UNICODETEXT, utf16Bytes(u"before") + std::string(2, '\0')}}));
        // A truthy Error means refused. Each refused write still clears the "before" text, so the
        // clipboard ends up empty and not holding old content.
        EXPECT_TRUE(clipboard.write(c.kind, c.bytes)) << c.what;
        EXPECT_EQ(other.formatCount(), 0) << c.what;
    }
}

TEST_F(WindowsClipboardTest, TextIsReadUpToItsFirstNulWithinItsMemory) {
    struct Case {
        const char *what;
        std::string bytes;
        std::string text;
    };
    // Wine writes a NUL over the last unit of text placed without one; Windows keeps it.
    const Case cases[] = {
        {"terminated", utf16Bytes(u"abc") + std::string(2, '\0'), "abc"},
        {"a NUL inside", utf16Bytes(std::u16string(u"ab\0cd", 5)) + std::string(2, '\0'), "ab"},
        {"no terminator", utf16Bytes(u"xyz"), underWine() ? "xy" : "xyz"},
        {"an odd last byte", utf16Bytes(u"pq") + "r", "pq"},
        {"an unpaired surrogate", utf16Bytes(std::u16string{u'a', char16_t(0xD800), 0}), "a\uFFFD"},
    };
    auto stream = clipboard.watch(stop, ClipboardKind::text);
    for (const Case &c : cases) {
        // A copy in every iteration makes a fresh clipboard change, which the single watch
        // delivers in turn.
        ASSERT_TRUE(other.copy({{CF_UNICODETEXT, c.bytes}}));
        EXPECT_EQ(next(*stream), c.text) << c.what;
    }
}

TEST_F(WindowsClipboardTest, ImageIsPlacedAsPngAndBothBitmapsAndReadBack) {
    const std::string png = pngOf(sample);
    auto stream = clipboard.watch(stop, ClipboardKind::image);
    Error error = clipboard.write(ClipboardKind::image, png);
    ASSERT_FALSE(error) << error.text();

    auto placedPng = other.data(registered(L"PNG"));
    ASSERT_TRUE(placedPng);
    EXPECT_EQ(placedPng->substr(0, png.size()), png);
    // Readers that know only the 40-byte header find one in CF_DIB.
    for (auto [format, headerSize] :
         {std::pair{UINT(CF_DIBV5), 124}, std::pair{UINT(CF_DIB), 40}}) {
        auto packed = other.data(format);
        ASSERT_TRUE(packed && packed->size() > 4) << format;
        EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), headerSize) << format;
        ParsedDib parsed = parseDib(*packed);
        ASSERT_FALSE(parsed.error) << format << ": " << parsed.error.text();
        // Both bitmap forms must keep the sample's partial and zero alpha exactly, not
        // premultiplied.
        EXPECT_EQ(parsed.bitmap, sample) << format;
    }

    auto delivered = next(*stream);
    ASSERT_TRUE(delivered);
    // An image watch delivers PNG bytes, so they are decoded and compared pixel by pixel.
    DecodedPng decoded = decodePng(*delivered);
    ASSERT_FALSE(decoded.error) << decoded.error.text();
    EXPECT_EQ(decoded.bitmap, sample);
}

TEST_F(WindowsClipboardTest, BitmapsOfOtherProgramsAreReadAsPng) {
    // 2x2, 24 bits, bottom-up rows of blue, green, red padded to four bytes.
    std::string dib24 = std::string("\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0", 16) +
                        std::string(24, '\0') +
                        std::string("\x00\x00\xff\x00\xff\x00\0\0"  // bottom: red, green
                                    "\xff\x00\x00\xff\xff\xff\0\0", // top: blue, white
                                    16);
    const Bitmap dib24Image = bitmapOf(
        2, 2, {{0, 0, 255, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}});
    // 32 bits whose fourth bytes are all zero, as programs without alpha leave them.
    Bitmap noAlpha = sample;
    // Each pixel takes four bytes in RGBA order, so index 3, 7, 11 and so on is alpha.
    for (std::size_t i = 3; i < noAlpha.rgba.size(); i += 4) {
        noAlpha.rgba[i] = 0;
    }
    Bitmap opaqueSample = sample;
    for (std::size_t i = 3; i < opaqueSample.rgba.size(); i += 4) {
        opaqueSample.rgba[i] = 255;
    }
    struct Case {
        const char *what;
        UINT format;
        std::string bytes;
        Bitmap expected;
    };
    const Case cases[] = {
        {"24-bit CF_DIB", CF_DIB, dib24, dib24Image},
        {"32-bit CF_DIB without alpha", CF_DIB, buildDib(noAlpha), opaqueSample},
        {"CF_DIBV5 with alpha", CF_DIBV5, buildDibV5(sample), sample},
    };
    auto stream = clipboard.watch(stop, ClipboardKind::image);
    for (const Case &c : cases) {
        ASSERT_TRUE(other.copy({{c.format, c.bytes}})) << c.what;
        auto delivered = next(*stream);
        ASSERT_TRUE(delivered) << c.what;
        DecodedPng decoded = decodePng(*delivered);
        ASSERT_FALSE(decoded.error) << c.what << ": " << decoded.error.text();
        EXPECT_EQ(decoded.bitmap, c.expected) << c.what;
    }
}

TEST_F(WindowsClipboardTest, PngOfOtherProgramsIsPassedOnAsItIs) {
    const std::string png = pngOf(sample);
    const Bitmap other2x1 = bitmapOf(2, 1, {{1, 2, 3, 255}, {4, 5, 6, 255}});
    auto stream = clipboard.watch(stop, ClipboardKind::image);
    // PNG and CF_DIB hold different images, so a delivery that starts with the PNG shows the PNG
    // was used as it stood, not converted from the bitmap.
    ASSERT_TRUE(other.copy({{registered(L"PNG"), png}, {CF_DIB, buildDib(other2x1)}}));
    auto delivered = next(*stream);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->substr(0, png.size()), png);
}

TEST_F(WindowsClipboardTest, SequenceNumberMovesOnWritesAndOnEmptying) {
    DWORD before = GetClipboardSequenceNumber();
    // Error converts to false on success, so ASSERT_FALSE requires the write to work.
    ASSERT_FALSE(clipboard.write(ClipboardKind::text, "one"));
    DWORD written = GetClipboardSequenceNumber();
    EXPECT_NE(written, before);
    ASSERT_TRUE(other.empty());
    DWORD emptied = GetClipboardSequenceNumber();
    EXPECT_NE(emptied, written);
    ASSERT_FALSE(clipboard.write(ClipboardKind::image, pngOf(sample)));
    EXPECT_NE(GetClipboardSequenceNumber(), emptied);
}

TEST_F(WindowsClipboardTest, WatchSkipsWhatWasThereAndWhatItCannotRead) {
    ASSERT_TRUE(
        other.copy({{CF_UNICODETEXT, utf16Bytes(u"already there") + std::string(2, '\0')}}));
    auto text = clipboard.watch(stop, ClipboardKind::text);
    auto image = clipboard.watch(stop, ClipboardKind::image);
    // Both watches exist before this tick, so the content already present when they started is
    // never delivered.
    tickOnce();
    ASSERT_TRUE(other.copy({{CF_UNICODETEXT, utf16Bytes(u"text only") + std::string(2, '\0')}}));
    tickOnce(); // the image watch finds nothing it can read
    const std::string png = pngOf(sample);
    ASSERT_TRUE(other.copy(
        {{CF_UNICODETEXT, utf16Bytes(u"both") + std::string(2, '\0')}, {registered(L"PNG"), png}}));
    // The text watch delivers both later changes in order; the image watch skipped "text only" and
    // gives the PNG from "both".
    EXPECT_EQ(next(*text), "text only");
    EXPECT_EQ(next(*text), "both");
    auto delivered = next(*image);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->substr(0, png.size()), png);
}

TEST_F(WindowsClipboardTest, ContentMarkedPrivateIsNeverRead) {
    struct Case {
        const char *what;
        std::vector<std::pair<UINT, std::string>> markers;
        bool isPrivate;
    };
    const UINT excluded = registered(L"ExcludeClipboardContentFromMonitorProcessing");
    const UINT history = registered(L"CanIncludeInClipboardHistory");
    const UINT cloud = registered(L"CanUploadToCloudClipboard");
    // The monitor-exclusion marker makes content private whatever DWORD it holds, and a history or
    // cloud flag of 0 does too; only flags of 1 allow reading.
    const Case cases[] = {
        {"kept from monitors", {{excluded, dword(0)}}, true},
        {"kept from monitors, whatever it holds", {{excluded, dword(1)}}, true},
        {"kept from the history", {{history, dword(0)}}, true},
        {"kept from the cloud", {{cloud, dword(0)}}, true},
        {"history and cloud allowed", {{history, dword(1)}, {cloud, dword(1)}}, false},
    };
    const std::string png = pngOf(sample);
    for (const Case &c : cases) {
        // Fresh watches for each case, so one case's deliveries never reach the next; they end
        // with the iteration.
        auto text = clipboard.watch(stop, ClipboardKind::text);
        auto image = clipboard.watch(stop, ClipboardKind::image);
        auto formats = c.markers;
        formats.emplace_back(CF_UNICODETEXT, utf16Bytes(u"secret") + std::string(2, '\0'));
        formats.emplace_back(registered(L"PNG"), png);
        ASSERT_TRUE(other.copy(formats)) << c.what;
        // The tick lets the marked change be seen on its own before "later" replaces it.
        tickOnce();
        // A watch holds the first change it could read: "later" shows the marked one was not.
        ASSERT_TRUE(other.copy({{CF_UNICODETEXT, utf16Bytes(u"later") + std::string(2, '\0')}}));
        EXPECT_EQ(next(*text), c.isPrivate ? "later" : "secret") << c.what;
        // In private cases "later" holds no PNG, so the image watch has nothing to give, and
        // asking would wait out next()'s bound and request the shared stop.
        if (!c.isPrivate) {
            auto delivered = next(*image);
            ASSERT_TRUE(delivered) << c.what;
            EXPECT_EQ(delivered->substr(0, png.size()), png) << c.what;
        }
    }
}

TEST_F(WindowsClipboardTest, WriteGivesTheSystemErrorWhileAnotherProgramHoldsTheClipboard) {
    std::promise<void> opened;
    std::promise<void> release;
    // The holder creates its window and opens the clipboard on its own thread and keeps it open
    // until release is set.
    std::thread holder([&] {
        OtherProgram holding;
        bool held = holding.open();
        // opened is set even when open failed, so the main thread never waits forever;
        // ASSERT_TRUE(error) then decides the result.
        opened.set_value();
        release.get_future().wait();
        if (held) {
            CloseClipboard();
        }
    });
    opened.get_future().wait();
    Error error = clipboard.write(ClipboardKind::text, "blocked");
    // Release and join come before any ASSERT, because a failed assertion returning while holder
    // is still joinable would end the program when the thread is destroyed.
    release.set_value();
    holder.join();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error.text().empty());

    // Once it is free again, writing works.
    EXPECT_FALSE(clipboard.write(ClipboardKind::text, "free"));
    auto placed = other.data(CF_UNICODETEXT);
    ASSERT_TRUE(placed);
    // "free" is 4 units plus a terminator, 10 bytes.
    EXPECT_EQ(placed->substr(0, 10), utf16Bytes(u"free") + std::string(2, '\0'));
}

// The folder of the test program, where the build puts write_image.exe.
fs::path programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    // GetModuleFileNameW returns the buffer size when the path was cut off, so the buffer doubles
    // from MAX_PATH (260, 520, ...) until a shorter length comes back.
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
           path.size()) {
        path.resize(path.size() * 2);
    }
    path.resize(length);
    return fs::path(path).parent_path();
}

using HandleOwner = std::unique_ptr<void, decltype(&CloseHandle)>;

// A folder of its own in the temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(std::size(temp), temp);
        // The process id and a tick count in the name keep concurrent runs and repeated calls from
        // sharing a folder.
        folder = fs::path(temp) / (L"tandempaste-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(GetTickCount64()));
        fs::create_directories(folder);
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code form keeps the destructor from throwing when removal fails.
        fs::remove_all(folder, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const fs::path &path() const { return folder; }

private:
    fs::path folder;
};

struct WriteReport {
    // How much higher the child's peak memory rose during the write, as the child reports it.
    std::uint64_t peakRise = 0; // bytes
    std::string error;
};

// Writes the PNG file onto the clipboard from write_image.exe, a process of its own whose peak
// memory is that write's alone, and reads back what it reports.
std::optional<WriteReport> writeInOwnProcess(const std::string &png) {
    TempFolder folder;
    const fs::path image = folder.path() / L"image.png";
    const fs::path report = folder.path() / L"report.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child starts.
    std::ofstream(image, std::ios::binary) << png;

    // Each path is quoted so that blanks in the temporary folder do not split it into several
    // arguments.
    std::wstring command = L"\"" + (programFolder() / L"write_image.exe").wstring() + L"\" \"" +
                           image.wstring() + L"\" \"" + report.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into its command-line buffer, so it gets command.data() of a
    // mutable string.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        ADD_FAILURE() << "write_image.exe belongs next to the test program";
        return std::nullopt;
    }
    // Both handles are closed on every return path.
    HandleOwner process(started.hProcess, CloseHandle);
    HandleOwner thread(started.hThread, CloseHandle);
    // A generous bound against a hang, not a time to meet.
    if (WaitForSingleObject(process.get(), 5 * 60 * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        ADD_FAILURE() << "write_image.exe did not end";
        return std::nullopt;
    }
    // status starts non-zero, so a failed GetExitCodeProcess still counts as a failure.
    DWORD status = 1;
    GetExitCodeProcess(process.get(), &status);
    EXPECT_EQ(status, 0U) << "write_image.exe failed before writing";
    WriteReport result;
    {
        std::ifstream in(report, std::ios::binary);
        in >> result.peakRise;
        in.get();
        result.error.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (status != 0) {
        return std::nullopt;
    }
    return result;
}

TEST_F(WindowsClipboardTest, ImageWriteHoldsAboutTwoBitmapsAndRefusesLargerImagesUnread) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool refused;
    };
    const Case cases[] = {
        {6000, 4000, false}, // a 24-megapixel photo
        {8192, 8192, false}, // the most pixels taken
        {8193, 8192, true},
    };
    for (const Case &c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // Bytes of one 32-bit bitmap: 6000 x 4000 gives 96,000,000.
        const double bitmap = 4.0 * c.width * c.height;
        const std::string png = zeroPng(c.width, c.height, Pixels::rgba);
        ASSERT_TRUE(other.copy({{CF_UNICODETEXT, utf16Bytes(u"before") + std::string(2, '\0')}}));

        auto report = writeInOwnProcess(png);
        ASSERT_TRUE(report) << size;
        const double ratio = double(report->peakRise) / bitmap;
        std::cout << size << ": the write's peak is " << report->peakRise << " bytes, " << ratio
                  << " times the bitmap\n";
        if (c.refused) {
            EXPECT_EQ(report->error, "image too large: " + size);
            // Nothing near the bitmap was allocated, by WIC or by the clipboard.
            EXPECT_LT(ratio, 0.125) << size;
            EXPECT_EQ(other.formatCount(), 0) << size;
            continue;
        }
        EXPECT_EQ(report->error, "") << size;
        // Two bitmap forms at once, plus the PNG file and its copy.
        EXPECT_LT(report->peakRise, 2.25 * bitmap + 4.0 * png.size()) << size;
        auto placed = other.data(registered(L"PNG"));
        ASSERT_TRUE(placed) << size;
        EXPECT_EQ(placed->substr(0, png.size()), png) << size;
        for (UINT format : {UINT(CF_DIBV5), UINT(CF_DIB)}) {
            EXPECT_TRUE(IsClipboardFormatAvailable(format)) << size << " " << format;
        }
    }
    // Emptying releases the large bitmaps the clipboard still holds after the last case.
    ASSERT_TRUE(other.empty()); // the large bitmaps go
}

TEST(WindowsPng, EncodesAndDecodesWithAlpha) {
    EncodedPng encoded = encodePng(sample);
    ASSERT_FALSE(encoded.error) << encoded.error.text();
    // The eight bytes are the fixed PNG signature, which every PNG file starts with.
    EXPECT_EQ(encoded.png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    DecodedPng decoded = decodePng(encoded.png);
    ASSERT_FALSE(decoded.error) << decoded.error.text();
    EXPECT_EQ(decoded.bitmap, sample);

    // Empty input, a PNG cut after 40 bytes and a bitmap with no pixel bytes must all give errors.
    EXPECT_TRUE(decodePng("").error);
    EXPECT_TRUE(decodePng(encoded.png.substr(0, 40)).error);
    EXPECT_TRUE(encodePng(Bitmap{2, 2, {}}).error);
}

TEST(WindowsPng, ImageOverTheLimitIsRefusedBeforeItsPixelsAreAskedFor) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool refused;
    };
    // 8192 x 8192 is 67,108,864 pixels; (1 << 26) + 1 by 1 is one pixel over, which shows that the
    // limit applies to the total and not to the height.
    static_assert(maxDecodedPixels == 8192 * 8192);
    const Case cases[] = {
        {8192, 8192, false},  {8193, 8192, true},        {8192, 8193, true},
        {16384, 16384, true}, {(1U << 26) + 1, 1, true},
    };
    for (const Case &c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::optional<std::pair<int, int>> asked;
        // Giving up when asked spares the test the memory of the pixels.
        Error error = decodePngInto(zeroPng(c.width, c.height, Pixels::blackAndWhite),
                                    RowOrder::bottomUp, [&](int width, int height) {
                                        asked.emplace(width, height);
                                        // Returning no buffer ends decoding with a "no memory"
                                        // error, so the pixels are never allocated.
                                        return nullptr;
                                    });
        ASSERT_TRUE(error) << size;
        if (c.refused) {
            EXPECT_EQ(error.text(), "image too large: " + size);
            // A refused size never reaches the callback, so nothing the size of the bitmap is
            // asked for.
            EXPECT_FALSE(asked) << size;
        } else {
            EXPECT_NE(error.text().find("no memory"), std::string::npos) << error.text();
            EXPECT_EQ(asked, std::pair(int(c.width), int(c.height))) << size;
        }
    }
}

} // namespace

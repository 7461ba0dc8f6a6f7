#include "platform/windows/clipboard_windows.h"
#include "platform/windows/system_error_windows.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

// The phone's pushes through the program's HTTP service onto the clipboard of the Wine prefix or
// Windows session the tests run in.

namespace {

using namespace std::chrono_literals;

// Another program that holds the clipboard open, from a thread and a window of its own, until the
// holder ends.
class ClipboardHolder {
public:
    ClipboardHolder() {
        thread = std::thread([this] {
            HWND window =
                CreateWindowExW(0, L"STATIC", L"holding program", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
            bool open = false;
            for (int i = 0; i < 200 && !(open = OpenClipboard(window)); ++i) {
                std::this_thread::sleep_for(10ms);
            }
            opened.set_value(open);
            released.get_future().wait();
            if (open) {
                CloseClipboard();
            }
            DestroyWindow(window);
        });
        holding = opened.get_future().get();
    }
    ~ClipboardHolder() {
        released.set_value();
        thread.join();
    }
    ClipboardHolder(const ClipboardHolder &) = delete;
    ClipboardHolder &operator=(const ClipboardHolder &) = delete;

    bool holds() const { return holding; }

private:
    std::promise<bool> opened;
    std::promise<void> released;
    bool holding = false;
    std::thread thread;
};

// The text on the clipboard, read as another program would.
std::optional<std::wstring> clipboardText() {
    std::optional<std::wstring> text;
    if (!OpenClipboard(nullptr)) {
        return text;
    }
    if (HANDLE handle = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *units = static_cast<const wchar_t *>(GlobalLock(handle))) {
            text = std::wstring(units);
            GlobalUnlock(handle);
        }
    }
    CloseClipboard();
    return text;
}

class WindowsPush : public testing::Test {
protected:
    void SetUp() override {
        Error error = clipboard.init();
        ASSERT_FALSE(error) << error.text();
        ASSERT_FALSE(clipboard.write(ClipboardKind::text, "on the PC before"));
    }

    std::optional<Reply> pushText(const std::string &body) {
        return server.client().post(
            "/set", {{"X-Content-Type", "text"}, {"X-Version", "321"}, {"X-Client-Name", "iPhone"}},
            body, "application/json");
    }

    WindowsClipboard clipboard;
    TestServer server{{}, 0, std::chrono::seconds(5), {}, std::nullopt, &clipboard};
};

TEST_F(WindowsPush, AWriteWhileAnotherProgramHoldsTheClipboardAnswers500AndIsNotAnnounced) {
    {
        ClipboardHolder other;
        ASSERT_TRUE(other.holds());
        auto reply = pushText(R"({"data":"from the phone"})");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 500);
        EXPECT_EQ(reply->body, R"({"error":"failed to set clipboard"})");
    }
    // The system's own words for a clipboard that another program holds.
    EXPECT_EQ(server.errors.count(
                  "failed to set clipboard: " + windowsError(ERROR_ACCESS_DENIED).message() + "\n"),
              1)
        << server.errors.text();
    EXPECT_FALSE(server.errors.contains("set clipboard text"));
    EXPECT_TRUE(server.notifier.all().empty());
    EXPECT_EQ(clipboardText(), L"on the PC before");

    // Once the other program lets go, the same push goes through and is announced.
    auto reply = pushText(R"({"data":"from the phone"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(clipboardText(), L"from the phone");
    EXPECT_TRUE(server.errors.contains("set clipboard text\n"));
    EXPECT_EQ(server.notifier.all().size(), 1U);
}

} // namespace

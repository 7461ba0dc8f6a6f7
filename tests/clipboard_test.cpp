#include "platform/memory/clipboard_memory.h"
#include "platform/memory/manual_ticks.h"
#include "src/clipboard.h"

#include <gtest/gtest.h>

#include <stop_token>

namespace {

// The smallest well-formed PNG: a 1x1 grey pixel.
const std::string tinyPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\0\0\0\0\x3a\x7e\x9b\x55\0\0\0\nIDATx\x9c"
    "c\xf8\x0f\0\x01\x01\x01\0\x18\xdd\x8d\xb0\0\0\0\0IEND\xae\x42\x60\x82",
    67);

std::chrono::system_clock::time_point at(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

TEST(ClipboardVersion, ZeroStampsTheCurrentSecondOtherValuesAreTaken) {
    ClipboardState state;
    state.clock = [] { return at(1700000000.75); };
    setClipboardVersion(state, 0);
    EXPECT_EQ(state.version, 1700000000);
    setClipboardVersion(state, -3);
    EXPECT_EQ(state.version, -3);
    setClipboardVersion(state, 42);
    EXPECT_EQ(state.version, 42);
}

TEST(ClipboardState, StartsEmptyAndSnapshotsTheCurrentKind) {
    ClipboardState state;
    auto empty = takeSnapshot(state);
    EXPECT_EQ(empty.kind, "");
    EXPECT_EQ(empty.version, 0);

    // Both kinds are kept side by side; the kind says which one is current.
    state.image = tinyPng;
    state.text = "hello";
    state.kind = "text";
    state.version = 7;
    auto text = takeSnapshot(state);
    EXPECT_EQ(text.content, "hello");
    EXPECT_EQ(text.version, 7);
    state.kind = "image";
    EXPECT_EQ(takeSnapshot(state).content, tinyPng);
}

TEST(ClipboardInit, FailsWhenTheSystemClipboardCannotBeUsed) {
    ClipboardState state;
    MemoryClipboard clipboard;
    EXPECT_FALSE(ClipboardInit(state, clipboard));
    clipboard.failInitWith(Error("no clipboard here"));
    auto error = ClipboardInit(state, clipboard);
    ASSERT_TRUE(error);
    EXPECT_EQ(error.text(), "no clipboard here");
}

TEST(ClipboardWriters, PutContentOnTheSystemClipboardAndMarkTheWriteAsOwn) {
    struct Case {
        const char *what;
        ClipboardKind kind;
        std::string bytes;
        std::optional<std::string> text;
        std::optional<std::string> image;
    };
    const Case cases[] = {
        {"text", ClipboardKind::text, "héllo <b>", "héllo <b>", std::nullopt},
        {"image", ClipboardKind::image, tinyPng, std::nullopt, tinyPng},
        {"empty text", ClipboardKind::text, "", std::nullopt, std::nullopt},
        {"no image bytes", ClipboardKind::image, "", std::nullopt, std::nullopt},
        {"text with NUL", ClipboardKind::text, std::string("a\0b", 3), std::nullopt, std::nullopt},
        {"not a PNG", ClipboardKind::image, "\xff\xd8\xff\xe0 JFIF", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        ClipboardState state;
        MemoryClipboard clipboard;
        clipboard.copyText("what the user had");
        auto before = clipboard.changeCount();
        if (c.kind == ClipboardKind::text) {
            SetClipboardText(state, clipboard, c.bytes);
        } else {
            SetClipboardImage(state, clipboard, c.bytes);
        }
        auto contents = clipboard.contents();
        EXPECT_EQ(contents.text, c.text) << c.what;
        EXPECT_EQ(contents.image, c.image) << c.what;
        EXPECT_GT(clipboard.changeCount(), before) << c.what;
        EXPECT_TRUE(state.selfWritePending) << c.what;
        // Writing never touches what was captured.
        EXPECT_EQ(state.kind, "") << c.what;
        EXPECT_EQ(state.version, 0) << c.what;
    }
}

TEST(MemoryClipboard, WriteReportsContentItCannotPlace) {
    MemoryClipboard clipboard;
    EXPECT_FALSE(clipboard.write(ClipboardKind::text, ""));
    EXPECT_FALSE(clipboard.write(ClipboardKind::image, ""));
    EXPECT_FALSE(clipboard.write(ClipboardKind::text, "fine"));
    EXPECT_FALSE(clipboard.write(ClipboardKind::image, tinyPng));
    EXPECT_TRUE(clipboard.write(ClipboardKind::text, std::string("a\0b", 3)));
    EXPECT_TRUE(clipboard.write(ClipboardKind::image, "GIF89a...................."));
}

class WatchTest : public ::testing::Test {
protected:
    ManualTicks ticks;
    MemoryClipboard clipboard{ticks.factory()};
    std::stop_source stop;
};

TEST_F(WatchTest, DeliversChangesOfItsKindButNotWhatWasThereAtStart) {
    clipboard.copyText("already there");
    auto text = clipboard.watch(stop.get_token(), ClipboardKind::text);
    auto image = clipboard.watch(stop.get_token(), ClipboardKind::image);
    ticks.tick();
    ticks.settle();

    clipboard.copyText("A");
    clipboard.copyText("B");
    ticks.tick();
    EXPECT_EQ(text->next(), "B"); // two copies within one tick are one change
    ticks.settle();

    clipboard.copyText("B");
    ticks.tick();
    EXPECT_EQ(text->next(), "B"); // the same text copied again is a change too
    ticks.settle();

    clipboard.copyTextAndImage("caption", tinyPng);
    ticks.tick();
    EXPECT_EQ(text->next(), "caption");
    EXPECT_EQ(image->next(), tinyPng);
    ticks.settle();

    stop.request_stop();
    EXPECT_EQ(text->next(), std::nullopt);
    EXPECT_EQ(image->next(), std::nullopt);
}

TEST_F(WatchTest, KeepsTryingWhileTheClipboardHoldsNothingOfItsKind) {
    auto image = clipboard.watch(stop.get_token(), ClipboardKind::image);
    clipboard.copyText("text only");
    ticks.tick();
    ticks.settle();
    // The counter moved without an image; once one arrives it is delivered.
    clipboard.copyImage(tinyPng);
    ticks.tick();
    EXPECT_EQ(image->next(), tinyPng);
    stop.request_stop();
}

TEST_F(WatchTest, AWaitingItemIsStillTakenAfterTheEnd) {
    auto text = clipboard.watch(stop.get_token(), ClipboardKind::text);
    clipboard.copyText("last one");
    ticks.tick();
    ticks.settle(); // delivered, not yet taken
    stop.request_stop();
    EXPECT_EQ(text->next(), "last one");
    EXPECT_EQ(text->next(), std::nullopt);
}

TEST(Watch, EndsWhenCancelledWithRealTicks) {
    MemoryClipboard clipboard([] { return makePeriodicTicker(std::chrono::milliseconds(5)); });
    std::stop_source stop;
    auto text = clipboard.watch(stop.get_token(), ClipboardKind::text);
    clipboard.copyText("x");
    EXPECT_EQ(text->next(), "x");
    stop.request_stop();
    EXPECT_EQ(text->next(), std::nullopt);
}

} // namespace

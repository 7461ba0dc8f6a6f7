/*
 * Tests the clipboard layer against MemoryClipboard, an in-memory clipboard. This covers
 * ClipboardState's version stamping and snapshots, ClipboardInit, and the text and image writers.
 * It also covers the watch streams that MemoryClipboard opens and the WatchText and WatchImage
 * loops that store each delivery into a shared ClipboardState under its stateLock. Most watch
 * tests drive polling by hand through ManualTicks: tick makes the watchers look, and settle is
 * called before the test goes on. The tests that use makePeriodicTicker run on real time instead.
 * A StopSignal ends a watch: after request, next() still returns an item already delivered, then
 * std::nullopt.
 */
#include "src/clipboard.h"
#include "tests/doubles/clipboard_memory.h"
#include "tests/doubles/manual_ticks.h"
#include "tests/support.h"

#include "tests/images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

namespace {

// Converts fractional seconds since the system clock's epoch into a time point, so a test clock
// can stand partway through a second, as at(1700000000.75) does.
std::chrono::system_clock::time_point at(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

TEST(ClipboardVersion, ZeroStampsTheCurrentSecondOtherValuesAreTaken) {
    ClipboardState state;
    state.clock = [] { return at(1700000000.75); };
    // With the clock at 1700000000.75, zero stores 1700000000, so the fraction is dropped; the
    // nonzero values -3 and 42 are stored unchanged.
    setClipboardVersion(state, 0);
    EXPECT_EQ(state.version, 1700000000);
    setClipboardVersion(state, -3);
    EXPECT_EQ(state.version, -3);
    setClipboardVersion(state, 42);
    EXPECT_EQ(state.version, 42);
}

TEST(ClipboardState, StartsEmptyAndSnapshotsTheCurrentKind) {
    ClipboardState state;
    // A fresh state snapshots as kind "" with version 0, before anything has been captured.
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
    // ClipboardInit returns an Error that tests false on success; after failInitWith, it returns
    // that error with its text unchanged.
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
        bool ownWritePending; // only a write that leaves content a watcher delivers
    };
    const Case cases[] = {
        {"text", ClipboardKind::text, "héllo <b>", "héllo <b>", std::nullopt, true},
        {"image", ClipboardKind::image, tinyPng, std::nullopt, tinyPng, true},
        {"empty text", ClipboardKind::text, "", std::nullopt, std::nullopt, false},
        {"no image bytes", ClipboardKind::image, "", std::nullopt, std::nullopt, false},
        {"text with NUL", ClipboardKind::text, std::string("a\0b", 3), std::nullopt, std::nullopt,
         false},
        {"not a PNG", ClipboardKind::image, "\xff\xd8\xff\xe0 JFIF", std::nullopt, std::nullopt,
         false},
    };
    for (const auto &c : cases) {
        ClipboardState state;
        MemoryClipboard clipboard;
        // The clipboard starts with content and changeCount is read beforehand, so the EXPECT_GT
        // below shows that every write moves the counter, including empty and refused ones.
        clipboard.copyText("what the user had");
        auto before = clipboard.changeCount();
        // Both writers take the same state and clipboard; the case's kind picks which one is
        // called.
        Error error = c.kind == ClipboardKind::text ? SetClipboardText(state, clipboard, c.bytes)
                                                    : SetClipboardImage(state, clipboard, c.bytes);
        // Only content that cannot be placed is an error; an empty write is not.
        EXPECT_EQ(static_cast<bool>(error), !c.text && !c.image && !c.bytes.empty()) << c.what;
        auto contents = clipboard.contents();
        EXPECT_EQ(contents.text, c.text) << c.what;
        EXPECT_EQ(contents.image, c.image) << c.what;
        EXPECT_GT(clipboard.changeCount(), before) << c.what;
        // Per the table, only text without NUL and PNG bytes set selfWritePending. Empty,
        // NUL-bearing or non-PNG content leaves it false.
        EXPECT_EQ(state.selfWritePending, c.ownWritePending) << c.what;
        // Writing never touches what was captured.
        EXPECT_EQ(state.kind, "") << c.what;
        EXPECT_EQ(state.version, 0) << c.what;
    }
}

TEST(MemoryClipboard, WriteReportsContentItCannotPlace) {
    MemoryClipboard clipboard;
    // write returns an Error: empty content and valid text or PNG give none, while text holding a
    // NUL or image bytes that are not PNG give one.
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
    // The clipboard is built from ticks.factory(), so every watch it opens polls only when the
    // test calls tick.
    MemoryClipboard clipboard{ticks.factory()};
    StopSignal stop;
};

TEST_F(WatchTest, DeliversChangesOfItsKindButNotWhatWasThereAtStart) {
    clipboard.copyText("already there");
    auto text = clipboard.watch(stop, ClipboardKind::text);
    auto image = clipboard.watch(stop, ClipboardKind::image);
    // The first tick and settle let both watches take their starting view, so "already there"
    // counts as present at start and is never delivered.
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

    // One copy carrying both kinds reaches both streams from the same tick.
    clipboard.copyTextAndImage("caption", tinyPng);
    ticks.tick();
    EXPECT_EQ(text->next(), "caption");
    EXPECT_EQ(image->next(), tinyPng);
    ticks.settle();

    stop.request();
    // With nothing waiting, a stopped stream returns std::nullopt.
    EXPECT_EQ(text->next(), std::nullopt);
    EXPECT_EQ(image->next(), std::nullopt);
}

TEST_F(WatchTest, KeepsTryingWhileTheClipboardHoldsNothingOfItsKind) {
    auto image = clipboard.watch(stop, ClipboardKind::image);
    // The text-only change gives the image watch nothing to deliver, yet the watch goes on and
    // delivers the image copied afterwards.
    clipboard.copyText("text only");
    ticks.tick();
    ticks.settle();
    // The counter moved without an image; once one arrives it is delivered.
    clipboard.copyImage(tinyPng);
    ticks.tick();
    EXPECT_EQ(image->next(), tinyPng);
    stop.request();
}

TEST_F(WatchTest, AWaitingItemIsStillTakenAfterTheEnd) {
    auto text = clipboard.watch(stop, ClipboardKind::text);
    clipboard.copyText("last one");
    ticks.tick();
    ticks.settle(); // delivered, not yet taken
    stop.request();
    // The item delivered before the stop is returned first, and only after it does the stream
    // report its end.
    EXPECT_EQ(text->next(), "last one");
    EXPECT_EQ(text->next(), std::nullopt);
}

TEST(Watch, EndsWhenCancelledWithRealTicks) {
    // This clipboard polls every 5 ms in real time, so next() returns "x" after a real poll has
    // seen it, with no manual tick.
    MemoryClipboard clipboard([] { return makePeriodicTicker(std::chrono::milliseconds(5)); });
    StopSignal stop;
    auto text = clipboard.watch(stop, ClipboardKind::text);
    clipboard.copyText("x");
    EXPECT_EQ(text->next(), "x");
    stop.request();
    EXPECT_EQ(text->next(), std::nullopt);
}

} // namespace

namespace {

class Watchers : public ::testing::Test {
protected:
    // Runs each watcher loop on its own thread and waits until both have created their tickers. A
    // copy made afterwards is then seen as a change rather than as starting content.
    void start() {
        texts = std::thread([this] { WatchText(state, clipboard, log, stop); });
        images = std::thread([this] { WatchImage(state, clipboard, log, stop); });
        ticks.waitForTickers(2);
    }
    // Stops and joins both threads. Tests that join early replace them with empty threads so these
    // joins still have threads to join.
    void TearDown() override {
        stop.request();
        texts.join();
        images.join();
    }

    CapturedLog captured;
    Logger log{captured.sink()};
    ManualTicks ticks;
    MemoryClipboard clipboard{ticks.factory()};
    ClipboardState state;
    StopSignal stop;
    std::thread texts;
    std::thread images;
};

TEST_F(Watchers, AnItemWaitingAtCancellationIsStillStored) {
    start();
    std::unique_lock hold(state.stateLock); // the text watcher takes A, then waits for the lock
    clipboard.copyText("A");
    ticks.tick();
    ticks.settle();
    clipboard.copyText("B");
    ticks.tick();
    ticks.settle(); // B waits in the stream
    stop.request();
    hold.unlock();
    texts.join();
    images.join();
    // The text watcher stores A and then B once the lock is free, even though stop was already
    // requested, so an item waiting at cancellation is not lost.
    EXPECT_EQ(state.text, "B");
    EXPECT_EQ(state.kind, "text");
    // Replaces the joined threads with empty ones so TearDown's joins stay valid.
    texts = std::thread([] {});
    images = std::thread([] {});
}

TEST_F(Watchers, EachDeliveryStampsTheVersionAnew) {
    std::atomic<int> second = 1000;
    // The clock reads an atomic because the watcher threads call it while the test thread changes
    // the second between copies.
    state.clock = [&] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(second));
    };
    start();
    // Each copy is waited for until its watcher has logged it, so they are stored in order.
    auto deliver = [&](const std::function<void()> &copy, int lines) {
        copy();
        ticks.tick();
        // Each watcher logs one line per delivery, so waiting for 1, 2, then 3 newlines orders the
        // stores: image, then each "same".
        ASSERT_TRUE(captured.waitForCount("\n", lines));
    };
    deliver([&] { clipboard.copyImage(tinyPng); }, 1);
    second = 1001;
    deliver([&] { clipboard.copyText("same"); }, 2);
    second = 1002;
    deliver([&] { clipboard.copyText("same"); }, 3);
    ticks.tick(); // a tick without a change delivers nothing
    ticks.settle();
    stop.request();
    texts.join();
    images.join();
    texts = std::thread([] {});
    images = std::thread([] {});

    auto log = captured.text();
    // The image watcher logs a byte count, while the text watcher logs the text itself, once for
    // each of the two copies of "same".
    EXPECT_NE(log.find(" Image data: 67\n"), std::string::npos);
    EXPECT_EQ(captured.count(" Text data: same\n"), 2);
    EXPECT_EQ(captured.count("\n"), 3);
    // 1002 shows that the second copy of identical text was stored as a new delivery and stamped
    // with the clock at that time.
    EXPECT_EQ(state.version, 1002);
    EXPECT_EQ(state.kind, "text");
    // Storing text changed the kind but left the earlier image in place.
    EXPECT_EQ(state.image, tinyPng); // the older capture of the other kind stays
}

TEST(WatchersWithRealTicks, EndSoonAfterCancellation) {
    CapturedLog lines;
    Logger log(lines.sink());
    MemoryClipboard clipboard([] { return makePeriodicTicker(std::chrono::milliseconds(20)); });
    ClipboardState state;
    StopSignal stop;
    std::thread texts([&] { WatchText(state, clipboard, log, stop); });
    std::thread images([&] { WatchImage(state, clipboard, log, stop); });
    // Copied until seen: a copy made before the watch opened would count as already there.
    while (!lines.contains("Text data: seen")) {
        clipboard.copyText("seen");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.request();
    texts.join(); // would hang if a watcher missed the cancellation
    images.join();
    EXPECT_EQ(state.text, "seen");
}

} // namespace

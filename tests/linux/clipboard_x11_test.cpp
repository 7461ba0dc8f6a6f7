/*
 * Tests X11Clipboard against a private Xvfb server started for each test, with xclip and a helper
 * script standing in for other programs that copy, paste or own the clipboard. SetUp makes a
 * temporary directory, starts the server and points DISPLAY at it. Each test then calls open to
 * build the clipboard under test, and often a Watcher that drains a watch stream on its own thread
 * into a queue. Spawned helpers are recorded in children. TearDown destroys the clipboard first,
 * then ends every child, the server and the directory, in that order. All timeouts are loose
 * bounds on waiting, so a hang fails a check instead of blocking the run.
 */
#include "platform/linux/clipboard_x11.h"

#include "tests/images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawnp so that children inherit the DISPLAY value that startServer sets with
// setenv.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Generous bounds for things that happen within a second or two; never an assertion on time.
constexpr auto patience = 60s;

const std::string helper = std::string(TANDEMPASTE_SOURCE_DIR) + "/tests/linux/x11_owner.py";

// Checks every 10 ms until check holds, returning false once patience has passed. The check always
// runs at least once, and a check that turns true just after the deadline is not retried.
template <typename Check> bool waitUntil(Check check) {
    auto end = std::chrono::steady_clock::now() + patience;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Starts a program; its standard output goes to `output` when given, else nowhere.
pid_t spawn(const std::vector<std::string> &argv, int output = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin reads /dev/null and its stderr is discarded, so helpers never wait on the
    // terminal or clutter the test log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) {
        // dup2 into fd 1 clears close-on-exec on the copy, so the child keeps the pipe even though
        // the caller opened it with O_CLOEXEC.
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers borrow argv's strings, which outlive the posix_spawnp call that reads them.
    std::vector<char *> args;
    for (const auto &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH, so bare names such as "Xvfb" and "xclip" work. A non-zero return
    // means no child was made, and the caller sees -1.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Finished {
    // Also stays -1 when the pipe could not be made, when spawning failed, or when the program was
    // killed by a signal.
    int status = -1; // the exit code; -1 when the program did not exit by itself
    std::string output;
};

// Runs a program to its end and collects what it printed.
Finished run(const std::vector<std::string> &argv) {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        return {};
    }
    pid_t pid = spawn(argv, pipe[1]);
    // The parent must drop its write end, or read below would never see end-of-file after the
    // child exits.
    close(pipe[1]);
    Finished finished;
    std::array<char, 65536> buffer;
    // Everything is read until end-of-file before waitpid, so a child that fills the pipe cannot
    // block while the parent waits on it.
    for (ssize_t n; (n = read(pipe[0], buffer.data(), buffer.size())) > 0;) {
        finished.output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(pipe[0]);
    int status = 0;
    // A pid of -1 from a failed spawn skips waitpid, and the status then stays -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        finished.status = WEXITSTATUS(status);
    }
    return finished;
}

void writeFile(const fs::path &path, const std::string &bytes) {
    // The temporary stream flushes and closes at the end of the statement, and write failures are
    // not reported.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// --- a real PNG file of noise, stored without compression so that its size is what is asked --

std::string makePng(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::string pixels;
    // Each row is one filter byte plus four RGBA bytes per pixel. For example, 16x16 gives 16 * 65
    // = 1040 bytes.
    pixels.reserve(std::size_t{height} * (width * 4 + 1));
    // OR-ing in 1 keeps the xorshift state non-zero, because a zero state would stay zero and give
    // a blank image.
    std::uint32_t state = seed | 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        pixels += '\0'; // no filter
        for (std::uint32_t x = 0; x < width * 4; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Only the low byte of each xorshift step becomes a channel value.
            pixels += static_cast<char>(state);
        }
    }
    // Stored zlib keeps the file about as large as the raw rows. For example, 2048x2560 gives 2560
    // * 8193 = 20,974,080 bytes, which the INCR test checks is above 20 MB.
    return pngFile(width, height, 8, 6, storedZlib(pixels)); // 8-bit RGBA
}

// --- the watch, read on a thread of its own so that the test can wait with a bound -----------

class Watcher {
public:
    // Members are built in declaration order: stop, stream, the lock, the queue, and pump last.
    // The thread therefore starts only after everything it touches exists.
    Watcher(SystemClipboard &clipboard, ClipboardKind kind)
        : stream(clipboard.watch(stop, kind)), pump([this] {
              // The loop ends when next yields nothing, which the destructor relies on after it
              // requests a stop.
              while (auto item = stream->next()) {
                  std::lock_guard lock(mutex);
                  items.push_back(std::move(*item));
                  // Notifying under the lock wakes any next() waiting for this item.
                  arrived.notify_all();
              }
          }) {}
    // Requesting the stop lets the blocked stream->next() return, so join cannot hang. The stream
    // itself is destroyed only after the thread has finished.
    ~Watcher() {
        stop.request();
        pump.join();
    }

    // The next item, or nothing when none came within the bound.
    std::optional<std::string> next() {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and items that arrived before this call. The
        // result is false only if the queue is still empty after patience.
        if (!arrived.wait_for(lock, patience, [this] { return !items.empty(); })) {
            return std::nullopt;
        }
        std::string item = std::move(items.front());
        items.pop_front();
        return item;
    }

private:
    StopSignal stop;
    std::unique_ptr<WatchStream> stream;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> items;
    std::thread pump;
};

// --- a private X server per test, and the other programs on it -------------------------------

class X11ClipboardTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tandempaste-x11-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(startServer({}));
    }

    void TearDown() override {
        // The clipboard is destroyed while the server and the other programs are still running.
        clipboard.reset();
        for (pid_t pid : children) {
            // Each xclip or script still serving the clipboard is terminated and reaped, so none
            // outlives its test.
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        stopServer(SIGTERM);
        fs::remove_all(dir);
    }

    // Xvfb picks a free display number itself and reports it once it takes connections.
    bool startServer(const std::vector<std::string> &extra) {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0) {
            return false;
        }
        // -displayfd 1 makes Xvfb print its display number on its fd 1, which spawn connects to
        // the pipe. -nolisten tcp keeps it to local connections.
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "1", "-nolisten",
                                         "tcp",  "-screen",    "0", "320x240x24"};
        // Extra arguments reach the server as given, such as "-extension XFIXES", which turns that
        // extension off.
        argv.insert(argv.end(), extra.begin(), extra.end());
        server = spawn(argv, pipe[1]);
        close(pipe[1]);
        std::string number;
        pollfd wait{.fd = pipe[0], .events = POLLIN, .revents = 0};
        // Reads one byte at a time up to the newline, waiting at most 60 s for each byte. A poll
        // timeout or error ends the loop.
        while (number.find('\n') == std::string::npos && poll(&wait, 1, 60000) > 0) {
            char c;
            if (read(pipe[0], &c, 1) != 1) {
                break;
            }
            number += c;
        }
        close(pipe[0]);
        // No newline means the server exited or never became ready, and DISPLAY is left unchanged.
        if (number.find('\n') == std::string::npos) {
            return false;
        }
        // A reported "5\n" becomes DISPLAY=":5" for this process and for every child spawned
        // afterwards.
        setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
        return true;
    }

    void stopServer(int signal) {
        if (server > 0) {
            // The caller picks the signal: SIGTERM for a normal stop, SIGKILL to cut the
            // connection abruptly.
            kill(server, signal);
            waitpid(server, nullptr, 0);
            server = -1;
        }
    }

    X11Clipboard &open(std::function<void()> onLost = {}) {
        // Any earlier clipboard is replaced. Each ticker the clipboard asks for fires every 50 ms.
        clipboard = std::make_unique<X11Clipboard>(std::move(onLost),
                                                   [] { return makePeriodicTicker(50ms); });
        Error error = clipboard->init();
        // EXPECT rather than ASSERT, so a failed init is reported and the clipboard is still
        // returned.
        EXPECT_FALSE(error) << error.text();
        return *clipboard;
    }

    void start(const std::vector<std::string> &argv) {
        pid_t pid = spawn(argv);
        // An ASSERT in a void helper returns only from the helper, so the test itself keeps
        // running.
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }

    // Another program copies: xclip owns the clipboard with the bytes as one target.
    void xclipCopies(const std::string &bytes, const std::string &target) {
        // Each copy gets a fresh file number, so an earlier xclip still serving its own file is
        // never overwritten.
        fs::path file = dir / ("copy" + std::to_string(++files));
        writeFile(file, bytes);
        // -quiet keeps xclip in the foreground serving the selection until another owner takes it
        // or TearDown kills it.
        start({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()});
    }

    // Another program pastes.
    Finished xclipPastes(const std::string &target) {
        // A non-zero status means no owner or a refused target. The TARGETS checks below rely on
        // that.
        return run({"xclip", "-o", "-selection", "clipboard", "-t", target});
    }

    // The helper script owns the clipboard (see x11_owner.py); returns once it does, with the
    // file where it lists the targets it is asked for.
    fs::path scriptOwns(const std::string &mode, const std::vector<std::string> &offers = {}) {
        // The script creates the ready file once it owns the clipboard. It logs each target it is
        // asked for in the same path with ".asked" appended.
        fs::path ready = dir / ("ready" + std::to_string(++files));
        std::vector<std::string> argv = {"/usr/bin/python3", helper, mode, ready.string()};
        argv.insert(argv.end(), offers.begin(), offers.end());
        start(argv);
        // EXPECT, not ASSERT, so a timeout is reported and the path is still returned.
        EXPECT_TRUE(waitUntil([&] { return fs::exists(ready); }));
        return ready.string() + ".asked";
    }

    // Waits until the script's list of targets asked for has the target.
    static bool waitUntilAsked(const fs::path &asked, const std::string &target) {
        // Rereads the whole log on each poll. The target must be followed by a newline to count.
        return waitUntil([&] { return readFile(asked).find(target + "\n") != std::string::npos; });
    }

    std::string offerFile(const std::string &target, const std::string &bytes) {
        fs::path file = dir / ("offer" + std::to_string(++files));
        writeFile(file, bytes);
        // Builds the "target=path" argument the script takes for each offer.
        return target + "=" + file.string();
    }

    fs::path dir;
    pid_t server = -1;
    std::vector<pid_t> children;
    int files = 0;
    std::unique_ptr<X11Clipboard> clipboard;
};

TEST(X11ClipboardInit, NeedsADisplay) {
    // DISPLAY is saved and restored because the process environment is shared with the tests that
    // run later.
    const char *saved = std::getenv("DISPLAY");
    std::string savedValue = saved ? saved : "";
    unsetenv("DISPLAY");
    X11Clipboard missing;
    EXPECT_NE(missing.init().text().find("DISPLAY is not set"), std::string::npos);
    setenv("DISPLAY", ":65000", 1); // no server there
    X11Clipboard unreachable;
    EXPECT_NE(unreachable.init().text().find("cannot connect to the X display :65000"),
              std::string::npos);
    if (saved) {
        setenv("DISPLAY", savedValue.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

TEST_F(X11ClipboardTest, NeedsXFixes) {
    // The fixture's normal server is replaced by one without XFixes, and TearDown stops that one
    // instead.
    stopServer(SIGTERM);
    ASSERT_TRUE(startServer({"-extension", "XFIXES"}));
    X11Clipboard withoutXFixes;
    EXPECT_NE(withoutXFixes.init().text().find("XFixes"), std::string::npos);
}

TEST_F(X11ClipboardTest, ReadsTextOtherProgramsCopy) {
    struct Case {
        std::string offered;
        std::string target;
        std::string expected;
    };
    // The STRING case shows Latin-1 decoding: the bytes 0xE9, 0xA0 and 0xFF read back as é, a
    // no-break space and ÿ. In UTF8_STRING, text stops at the first NUL, and each invalid byte
    // becomes one U+FFFD.
    const Case cases[] = {
        {"plain ASCII", "UTF8_STRING", "plain ASCII"},
        {"café crème brûlée", "UTF8_STRING", "café crème brûlée"},
        {"漢字とかな", "text/plain;charset=utf-8", "漢字とかな"},
        {"emoji 😀👍🏽", "UTF8_STRING", "emoji 😀👍🏽"},
        {"caf\xe9 \xa0\xff", "STRING", "café \u00a0ÿ"}, // Latin-1 only
        {"up to\0the NUL"s, "UTF8_STRING", "up to"},
        {"broken \xff\xfe UTF-8", "UTF8_STRING", "broken \uFFFD\uFFFD UTF-8"},
    };
    auto &clipboard = open();
    // The watch starts before any copy, since content already present when it starts is not
    // delivered.
    Watcher text(clipboard, ClipboardKind::text);
    for (const auto &[offered, target, expected] : cases) {
        // Each new xclip takes ownership from the previous one, so each case's next() sees only
        // its own offer.
        xclipCopies(offered, target);
        EXPECT_EQ(text.next(), expected) << target << ": " << offered;
    }
}

TEST_F(X11ClipboardTest, OtherProgramsPasteTextItWrites) {
    auto &clipboard = open();
    for (std::string text : {"plain ASCII", "café", "漢字とかな 😀"}) {
        // write returns an error that is true on failure, so ASSERT_FALSE requires success.
        ASSERT_FALSE(clipboard.write(ClipboardKind::text, text));
        EXPECT_EQ(xclipPastes("UTF8_STRING").output, text);
        EXPECT_EQ(xclipPastes("text/plain;charset=utf-8").output, text);
        EXPECT_EQ(xclipPastes("TEXT").output, text);
    }
    // STRING is offered only while the text fits Latin-1.
    ASSERT_FALSE(clipboard.write(ClipboardKind::text, "café"));
    // The é comes back as the single Latin-1 byte 0xE9.
    EXPECT_EQ(xclipPastes("STRING").output, "caf\xe9");
    EXPECT_NE(xclipPastes("TARGETS").output.find("STRING"), std::string::npos);
    ASSERT_FALSE(clipboard.write(ClipboardKind::text, "漢字"));
    // "漢字" has no Latin-1 form, so the STRING request is refused and xclip exits non-zero.
    EXPECT_NE(xclipPastes("STRING").status, 0);
    std::string targets = xclipPastes("TARGETS").output;
    for (std::string target :
         {"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "text/plain;charset=utf-8", "TEXT"}) {
        EXPECT_NE(targets.find(target + "\n"), std::string::npos) << target;
    }
    // Searching with a newline before STRING keeps the UTF8_STRING line from matching.
    EXPECT_EQ(targets.find("\nSTRING\n"), std::string::npos);
}

TEST_F(X11ClipboardTest, PngBothWaysWholeAndInIncrChunks) {
    // 20 MB is more than the server takes in one request: both directions go in INCR chunks.
    const std::string small = makePng(16, 16, 7);
    const std::string large = makePng(2048, 2560, 11);
    ASSERT_GT(large.size(), std::size_t{20'000'000});
    auto &clipboard = open();
    Watcher images(clipboard, ClipboardKind::image);
    // Each image goes three ways: read from xclip, written by the clipboard and echoed through the
    // watch, then pasted by xclip.
    for (const std::string *png : {&small, &large}) {
        xclipCopies(*png, "image/png");
        auto read = images.next();
        ASSERT_TRUE(read);
        // Compared with == rather than EXPECT_EQ, so a mismatch prints sizes instead of megabytes
        // of bytes.
        EXPECT_TRUE(*read == *png) << "read " << read->size() << " of " << png->size();

        ASSERT_FALSE(clipboard.write(ClipboardKind::image, *png));
        read = images.next(); // its own write, from memory
        EXPECT_TRUE(read && *read == *png);
        Finished pasted = xclipPastes("image/png");
        EXPECT_EQ(pasted.status, 0);
        EXPECT_TRUE(pasted.output == *png) << "pasted " << pasted.output.size();
    }
}

TEST_F(X11ClipboardTest, MultipleAnswersEachTarget) {
    auto &clipboard = open();
    ASSERT_FALSE(clipboard.write(ClipboardKind::text, "several at once"));
    fs::path out = dir / "multiple";
    fs::create_directory(out);
    // In "multiple" mode the script asks for these targets in one MULTIPLE request. It writes each
    // answer to a file named after the target with '/' replaced by '_', then writes "done".
    Finished asked = run({"/usr/bin/python3", helper, "multiple", out.string(), "UTF8_STRING",
                          "image/png", "text/plain;charset=utf-8"});
    ASSERT_EQ(asked.status, 0);
    ASSERT_TRUE(fs::exists(out / "done"));
    EXPECT_EQ(readFile(out / "UTF8_STRING"), "several at once");
    EXPECT_EQ(readFile(out / "text_plain;charset=utf-8"), "several at once");
    EXPECT_FALSE(fs::exists(out / "image_png")); // refused: it holds text
}

TEST_F(X11ClipboardTest, ContentOnTheClipboardBeforeTheWatchIsNotDelivered) {
    // Waiting until xclip really serves the text ensures it is on the clipboard before the
    // clipboard and its watch exist.
    xclipCopies("already there", "UTF8_STRING");
    ASSERT_TRUE(waitUntil([&] { return xclipPastes("UTF8_STRING").output == "already there"; }));
    auto &clipboard = open();
    Watcher text(clipboard, ClipboardKind::text);
    xclipCopies("copied later", "UTF8_STRING");
    EXPECT_EQ(text.next(), "copied later");
}

TEST_F(X11ClipboardTest, OwnWriteComesBackOnceThroughTheWatch) {
    auto &clipboard = open();
    Watcher text(clipboard, ClipboardKind::text);
    Watcher images(clipboard, ClipboardKind::image);
    // The text write must reach the text watcher only.
    ASSERT_FALSE(clipboard.write(ClipboardKind::text, "mine"));
    EXPECT_EQ(text.next(), "mine");
    xclipCopies("theirs", "UTF8_STRING");
    EXPECT_EQ(text.next(), "theirs");
    // The image watcher saw neither: the next thing it delivers is the next image.
    const std::string png = makePng(4, 4, 3);
    xclipCopies(png, "image/png");
    EXPECT_EQ(images.next(), png);
}

TEST_F(X11ClipboardTest, RefusedOrEmptyWritesLeaveTheClipboardEmpty) {
    struct Case {
        ClipboardKind kind;
        std::string bytes;
        bool refused;
    };
    // A NUL in text, a non-PNG, and a bare PNG signature are refused. Empty text or images are
    // accepted and clear the clipboard.
    const Case cases[] = {
        {ClipboardKind::text, std::string("a\0b", 3), true},
        {ClipboardKind::image, "not a PNG file at all, just text", true},
        {ClipboardKind::image, std::string("\x89PNG\r\n\x1a\n", 8), true}, // no IHDR
        {ClipboardKind::text, "", false},
        {ClipboardKind::image, "", false},
    };
    auto &clipboard = open();
    for (const auto &[kind, bytes, refused] : cases) {
        // Every case starts with an owner, so an ownerless clipboard afterwards proves the write
        // gave ownership up.
        ASSERT_FALSE(clipboard.write(ClipboardKind::text, "something before"));
        EXPECT_EQ(bool(clipboard.write(kind, bytes)), refused) << bytes;
        // xclip exits with 1 when the clipboard has no owner.
        EXPECT_EQ(xclipPastes("TARGETS").status, 1) << "the clipboard has an owner: " << bytes;
    }
    // The same holds when another program owned the clipboard.
    xclipCopies("theirs", "UTF8_STRING");
    ASSERT_TRUE(waitUntil([&] { return xclipPastes("UTF8_STRING").output == "theirs"; }));
    // An empty write also removes another program's ownership.
    ASSERT_FALSE(clipboard.write(ClipboardKind::text, ""));
    EXPECT_EQ(xclipPastes("TARGETS").status, 1);
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersHoldsNobodyUp) {
    auto &clipboard = open();
    Watcher text(clipboard, ClipboardKind::text);
    Watcher images(clipboard, ClipboardKind::image);
    // In "hang" mode the script owns the clipboard and never answers any request.
    fs::path asked = scriptOwns("hang");
    // Both watchers are stuck on the silent owner before the next copy.
    ASSERT_TRUE(waitUntilAsked(asked, "TARGETS"));
    xclipCopies("after the silent one", "UTF8_STRING");
    EXPECT_EQ(text.next(), "after the silent one");
    const std::string png = makePng(4, 4, 5);
    xclipCopies(png, "image/png");
    EXPECT_EQ(images.next(), png);
}

TEST_F(X11ClipboardTest, SecretContentIsSkipped) {
    auto &clipboard = open();
    Watcher text(clipboard, ClipboardKind::text);
    // The same owner without the mark is read, so the skip is the mark's doing.
    scriptOwns("own", {offerFile("UTF8_STRING", "an ordinary note"),
                       offerFile("x-kde-passwordManagerHint", "public")});
    EXPECT_EQ(text.next(), "an ordinary note");
    // The hint reads "secret" this time, and the wait below ensures the watch looked at this owner
    // before xclip replaces it.
    fs::path asked = scriptOwns("own", {offerFile("UTF8_STRING", "hunter2"),
                                        offerFile("x-kde-passwordManagerHint", "secret")});
    ASSERT_TRUE(waitUntilAsked(asked, "x-kde-passwordManagerHint"));
    xclipCopies("after the password", "UTF8_STRING");
    EXPECT_EQ(text.next(), "after the password");
    EXPECT_EQ(readFile(asked).find("UTF8_STRING"), std::string::npos); // never even asked
}

TEST_F(X11ClipboardTest, PersistHandsTheContentToAClipboardManager) {
    auto &clipboard = open();
    ASSERT_FALSE(clipboard.write(ClipboardKind::text, "keep me, café"));
    clipboard.persist(); // no manager yet: nothing changes
    EXPECT_EQ(xclipPastes("UTF8_STRING").output, "keep me, café");

    fs::path out = dir / "saved";
    fs::create_directory(out);
    // In "manager" mode the script takes on the clipboard manager role and saves each target it
    // receives into out, writing "done" at the end.
    scriptOwns("manager", {out.string()});
    clipboard.persist();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(out / "done"); }));
    EXPECT_EQ(readFile(out / "UTF8_STRING"), "keep me, café");
    // The manager also fetched the STRING target, which holds the Latin-1 form with é as 0xE9.
    EXPECT_EQ(readFile(out / "STRING"), "keep me, caf\xe9");
    this->clipboard.reset(); // the program ends
    // After the clipboard is destroyed, the text is still pasted, now served by the manager.
    EXPECT_EQ(xclipPastes("UTF8_STRING").output, "keep me, café");
}

TEST_F(X11ClipboardTest, ALostConnectionEndsEveryCallAndIsReportedOnce) {
    // Atomic because the lost-connection callback may run on a thread other than the test's.
    std::atomic<int> reports = 0;
    auto &clipboard = open([&] { ++reports; });
    {
        Watcher text(clipboard, ClipboardKind::text);
        ASSERT_FALSE(clipboard.write(ClipboardKind::text, "before the end"));
        EXPECT_EQ(text.next(), "before the end");
        // SIGKILL gives the server no chance to close connections in order, so the clipboard sees
        // the connection vanish.
        stopServer(SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return reports > 0; }));
        // The calls run on another thread so that a hang shows up as the wait_for timeout instead
        // of a stuck test.
        auto calls = std::async(std::launch::async, [&] {
            Error error = clipboard.write(ClipboardKind::text, "after the end");
            clipboard.persist();
            StopSignal never;
            // The late stream is destroyed when the lambda returns.
            auto late = clipboard.watch(never, ClipboardKind::image);
            return error;
        });
        ASSERT_EQ(calls.wait_for(patience), std::future_status::ready);
        // The write after the loss returns an error.
        EXPECT_TRUE(calls.get());
    } // the watch ends
    // Exactly one report, even after the stream ended and several calls were made after the loss.
    EXPECT_EQ(reports, 1);
}

} // namespace

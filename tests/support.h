#pragma once

#include "src/app.h"
#include "src/assets.h"
#include "src/server/service.h"
#include "tests/doubles/clipboard_memory.h"
#include "tests/doubles/manual_ticks.h"
#include "tests/doubles/network_memory.h"
#include "tests/doubles/notifier_memory.h"
#include "tests/doubles/process_memory.h"
#include "tests/doubles/registry_memory.h"
#include "tests/doubles/tasks_memory.h"
#include "tests/doubles/termination_memory.h"
#include "tests/doubles/tray_memory.h"
#include "tests/http_client.h"

#include "base/stop_signal.h"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

// A log sink that other threads may write while the test reads it.
class CapturedLog {
public:
    CapturedLog() : stream(&buffer) {}
    std::ostream &sink() { return stream; }
    std::string text() const {
        std::lock_guard lock(buffer.mutex);
        return buffer.text;
    }
    bool contains(const std::string &part) const { return text().find(part) != std::string::npos; }
    int count(const std::string &part) const {
        auto all = text();
        int n = 0;
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) {
            ++n;
        }
        return n;
    }
    // Waits (up to a generous bound, never an assertion on time) until the part shows up n times.
    bool waitForCount(const std::string &part, int n) const {
        for (int i = 0; i < 2000 && count(part) < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return count(part) >= n;
    }
    // Waits (up to a generous bound, never an assertion on time) until the part shows up.
    bool waitFor(const std::string &part) const {
        for (int i = 0; i < 2000 && !contains(part); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return contains(part);
    }

private:
    struct Buffer : std::streambuf {
        mutable std::mutex mutex;
        std::string text;
        std::streamsize xsputn(const char *s, std::streamsize n) override {
            std::lock_guard lock(mutex);
            text.append(s, static_cast<std::size_t>(n));
            return n;
        }
        int_type overflow(int_type c) override {
            if (c != traits_type::eof()) {
                std::lock_guard lock(mutex);
                text += static_cast<char>(c);
            }
            return c;
        }
    };
    Buffer buffer;
    std::ostream stream;
};

// A one-shot event: one thread sets it, others wait for it (with a generous bound, never an
// assertion on time).
class Signal {
public:
    void set() {
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return done; });
    }
    bool isSet() {
        std::lock_guard lock(mutex);
        return done;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

// A wall clock that only moves when the test moves it.
class FakeClock {
public:
    explicit FakeClock(std::chrono::system_clock::time_point start) : now(start) {}
    WallClock wallClock() {
        return [this] { return now.load(); };
    }
    void set(std::chrono::system_clock::time_point t) { now = t; }
    void advance(std::chrono::system_clock::duration by) { now = now.load() + by; }
    std::int64_t second() const { return unixSeconds(now.load()); }

private:
    std::atomic<std::chrono::system_clock::time_point> now;
};

inline std::chrono::system_clock::time_point atSecond(std::int64_t second,
                                                      std::chrono::milliseconds extra = {}) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(second) + extra);
}

// Stands in for ending the process: remembers each exit status.
class ExitRecord {
public:
    void record(int status) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
        changed.notify_all();
    }
    std::vector<int> all() {
        std::lock_guard lock(mutex);
        return statuses;
    }
    // Waits (a generous bound, never an assertion on time) for the first exit.
    std::optional<int> waitFirst() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return !statuses.empty(); });
        return statuses.empty() ? std::nullopt : std::optional<int>(statuses.front());
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> statuses;
};

// A fresh program world on doubles: clipboard, tray, notifications, registry, interfaces,
// processes and tasks, with a clock and logs the test controls. Its system clipboard is the
// in-memory one unless the test gives another, which it sets up itself.
class TestWorld {
public:
    explicit TestWorld(RuntimeSettings settings = {}, SystemClipboard *system = nullptr)
        : platform{system ? *system : clipboard,
                   tray,
                   notifier,
                   processes,
                   registry,
                   network,
                   termination,
                   tasks},
          app(std::move(settings), "tandempaste", log, requestLog, platform,
              [this](int status) { exits.record(status); }) {
        app.clock = clock.wallClock();
        app.clipboard.clock = clock.wallClock();
        app.devices.clock = clock.wallClock();
        app.guidePage = parseHtmlTemplate("guide", assets::guideTemplate()).page;
        app.phonePage = parseHtmlTemplate("phone", assets::phoneTemplate()).page;
    }
    // Tasks end before what they use goes away.
    ~TestWorld() { tasks.joinAll(); }
    TestWorld(const TestWorld &) = delete;
    TestWorld &operator=(const TestWorld &) = delete;

    FakeClock clock{atSecond(1800000000)};
    ManualTicks ticks;
    CapturedLog errors;   // standard error of the program
    CapturedLog requests; // standard output
    Logger log{errors.sink()};
    Logger requestLog{requests.sink()};
    MemoryClipboard clipboard{ticks.factory()};
    RecordingNotifier notifier;
    RecordingProcessStarter processes;
    MemoryRegistry registry;
    FixedNetwork network;
    ScriptedTray tray;
    ManualTermination termination;
    JoinedTasks tasks;
    Platform platform;
    ExitRecord exits;
    App app;
};

// A fresh program world with its own server on a free port, stopped at the end of the test.
class TestServer : public TestWorld {
public:
    explicit TestServer(RuntimeSettings settings = {}, std::int64_t port = 0,
                        std::chrono::milliseconds shutdownLimit = std::chrono::seconds(5),
                        ServiceLimits limits = {}, std::optional<Router> router = std::nullopt,
                        SystemClipboard *system = nullptr)
        : TestWorld(std::move(settings), system) {
        ServerOptions options;
        options.listening = [this](int bound) { portPromise.set_value(bound); };
        options.stopped = [this] { stoppedPromise.set_value(); };
        options.shutdownLimit = shutdownLimit;
        options.limits = limits;
        serving = std::thread([this, port, options, router = std::move(router)]() mutable {
            result = router ? serveHttp(app, stop, port, std::move(*router), options)
                            : StartHTTPServer(app, stop, port, options);
            if (result) {
                portPromise.set_value(-1);
            }
            served.set_value();
        });
        boundPort = portPromise.get_future().get();
    }

    ~TestServer() { shutDown(); }

    // Runs both clipboard watchers until the server is shut down.
    void startWatchers() {
        watchers.emplace_back(
            [this] { WatchText(app.clipboard, app.platform.clipboard, app.log, stop); });
        watchers.emplace_back(
            [this] { WatchImage(app.clipboard, app.platform.clipboard, app.log, stop); });
        ticks.waitForTickers(2);
    }

    int port() const { return boundPort; }
    HttpClient client() const { return HttpClient("127.0.0.1", boundPort); }
    // Cancels the run context and waits until the serving call has returned and the shutdown
    // task has ended.
    void shutDown() {
        if (!stop.requested()) {
            stop.request();
        }
        if (serving.joinable()) {
            serving.join();
            stoppedFuture.wait();
        }
        for (auto &watcher : watchers) {
            watcher.join();
        }
        watchers.clear();
    }
    void cancel() { stop.request(); }
    void waitServed() { servedFuture.wait(); }
    void waitStopped() { stoppedFuture.wait(); }
    const Error &startError() const { return result; }

private:
    StopSignal stop;
    std::promise<int> portPromise;
    std::promise<void> stoppedPromise;
    std::shared_future<void> stoppedFuture = stoppedPromise.get_future().share();
    std::promise<void> served;
    std::shared_future<void> servedFuture = served.get_future().share();
    std::thread serving;
    std::vector<std::thread> watchers;
    Error result;
    int boundPort = -1;
};

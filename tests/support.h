#pragma once

#include "platform/memory/clipboard_memory.h"
#include "src/app.h"
#include "src/server/service.h"

#include <httplib.h>

#include <chrono>
#include <future>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stop_token>
#include <streambuf>
#include <string>
#include <thread>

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

// A fresh program world with its own server on a free port, stopped at the end of the test.
class TestServer {
public:
    explicit TestServer(RuntimeSettings settings = {}, std::int64_t port = 0,
                        std::chrono::milliseconds shutdownLimit = std::chrono::seconds(5))
        : app{.settings = std::move(settings),
              .execPath = "tandempaste",
              .log = log,
              .requestLog = requestLog,
              .systemClipboard = clipboard} {
        ServerOptions options;
        options.listening = [this](int bound) { portPromise.set_value(bound); };
        options.stopped = [this] { stoppedPromise.set_value(); };
        options.shutdownLimit = shutdownLimit;
        serving = std::thread([this, port, options] {
            result = StartHTTPServer(app, stop.get_token(), port, options);
            if (result) {
                portPromise.set_value(-1);
            }
            served.set_value();
        });
        boundPort = portPromise.get_future().get();
    }

    ~TestServer() { shutDown(); }

    int port() const { return boundPort; }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", boundPort);
        c.set_read_timeout(std::chrono::seconds(30));
        return c;
    }
    // Cancels the run context and waits until the serving call has returned and the shutdown
    // task has ended.
    void shutDown() {
        if (!stop.stop_requested()) {
            stop.request_stop();
        }
        if (serving.joinable()) {
            serving.join();
            stoppedFuture.wait();
        }
    }
    void cancel() { stop.request_stop(); }
    void waitServed() { servedFuture.wait(); }
    void waitStopped() { stoppedFuture.wait(); }
    const Error &startError() const { return result; }

    CapturedLog errors;   // standard error of the program
    CapturedLog requests; // standard output
    Logger log{errors.sink()};
    Logger requestLog{requests.sink()};
    MemoryClipboard clipboard;
    App app;

private:
    std::stop_source stop;
    std::promise<int> portPromise;
    std::promise<void> stoppedPromise;
    std::shared_future<void> stoppedFuture = stoppedPromise.get_future().share();
    std::promise<void> served;
    std::shared_future<void> servedFuture = served.get_future().share();
    std::thread serving;
    Error result;
    int boundPort = -1;
};

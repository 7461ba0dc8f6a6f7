#pragma once

#include "base/error.h"
#include "src/server/router.h"

#include "base/stop_signal.h"
#include <chrono>
#include <cstdint>
#include <functional>

struct App;

// Bounds that keep one client, or many, from taking the program's memory, sockets or threads.
struct ServiceLimits {
    std::uint32_t headerBytes = 64 * 1024;
    std::size_t headerFields = 100;
    std::uint64_t bodyBytes = std::uint64_t(256) * 1024 * 1024;
    int connectionsPerAddress = 256;
    int connections = 2048;
    // A kept-alive connection that sends no new request.
    std::chrono::milliseconds idle = std::chrono::seconds(120);
    // A request header that is not complete.
    std::chrono::milliseconds header = std::chrono::seconds(30);
    // A body being received, or a reply being sent, that makes no progress.
    std::chrono::milliseconds transfer = std::chrono::seconds(60);
};

// What a caller may want to follow of the service's life or change about it (tests do).
struct ServerOptions {
    std::function<void(int port)> listening; // the port is bound (the real one when 0 was asked)
    std::function<void()> stopped; // the shutdown task has ended: no request is running any more
    std::chrono::milliseconds shutdownLimit = std::chrono::seconds(5);
    ServiceLimits limits;
    int handlerThreads = 4;
};

// Serves HTTP on every local address until the stop is requested; then the listener closes at
// once and running requests get up to 5 seconds. Returns the error when the port cannot be bound.
// `stop` must outlive the service's shutdown (options.stopped tells its end).
Error StartHTTPServer(App &app, const StopSignal &stop, std::int64_t port,
                      ServerOptions options = {});

// The same service for any route table.
Error serveHttp(App &app, const StopSignal &stop, std::int64_t port, Router router,
                ServerOptions options = {});

#pragma once

#include "src/app.h"
#include "src/error.h"

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

// What a caller may want to follow of the service's life or change about it (tests do).
struct ServerOptions {
    std::function<void(int port)> listening; // the port is bound (the real one when 0 was asked)
    std::function<void()> stopped; // the shutdown task has ended: no request is running any more
    std::chrono::milliseconds shutdownLimit = std::chrono::seconds(5);
};

// The steps every request runs through, matched or not: the request log (standard output), the
// recovery that turns a handler's failure into 500, and the text of the 404 reply.
void installServerSteps(App &app, httplib::Server &server);

// Builds the route table on the server: static routes, then the gate, then the clipboard and
// settings routes, then the reply to requests that match no route.
void setupRouter(App &app, httplib::Server &server);

// Serves HTTP on every local address until the stop token is stopped; then the listener closes at
// once and running requests get up to 5 seconds. Returns the error when the port cannot be bound.
Error StartHTTPServer(App &app, std::stop_token stop, std::int64_t port,
                      ServerOptions options = {});

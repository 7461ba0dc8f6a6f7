#include "src/server/service.h"

#include "platform/listen_socket.h"
#include "platform/stop_wait.h"
#include "src/assets.h"
#include "src/fatal.h"
#include "src/html_template.h"
#include "src/server/clipboard_routes.h"
#include "src/server/connections.h"
#include "src/server/gate.h"
#include "src/server/guide.h"
#include "src/server/json_reply.h"
#include "src/server/poll.h"
#include "src/server/router.h"
#include "src/server/settings_route.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr auto idleLimit = std::chrono::seconds(7 * 24 * 3600);

bool isHeaderLeftOutOfReports(const std::string &name) {
    // The password never reaches a log; the others are the server's own notes, not sent.
    for (const char *hidden :
         {"X-Password", "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
        if (httplib::detail::case_ignore::equal(name, hidden)) {
            return true;
        }
    }
    return false;
}

std::string describeFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

void reportFailure(App &app, const httplib::Request &request, std::exception_ptr failure) {
    std::string report = "[Recovery] panic recovered:\n" + request.method + " " + request.target +
                         " " + request.version + "\n";
    for (const auto &[name, value] : request.headers) {
        if (!isHeaderLeftOutOfReports(name)) {
            report += name + ": " + value + "\n";
        }
    }
    report += describeFailure(failure);
    app.log.line(report);
}


} // namespace

void installServerSteps(App &app, httplib::Server &server) {
    server.set_logger([&app](const httplib::Request &request, const httplib::Response &response) {
        app.requestLog.println("[HTTP]", response.status, "|", request.remote_addr, "|",
                               request.method, "\"" + request.path + "\"");
        // The library logs a request once its reply has been written.
        app.afterReply.run(response);
    });
    server.set_exception_handler([&app](const httplib::Request &request,
                                        httplib::Response &response, std::exception_ptr failure) {
        reportFailure(app, request, failure);
        response = httplib::Response();
        response.status = 500;
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.status == 404 && response.body.empty()) {
            response.set_content("404 page not found", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

void setupRouter(App &app, httplib::Server &server) {
    installServerSteps(app, server);

    auto guide = parseHtmlTemplate("guide", assets::guideTemplate());
    if (guide.error) {
        stopWithError(guide.error);
    }

    Router router(server);
    router.get(R"(/favicon\.ico)", [](Exchange &exchange) {
        exchange.response.set_content(std::string(assets::icon()), "image/x-icon");
    });
    router.get(R"(/shortcuts\.png)", [](Exchange &exchange) {
        exchange.response.set_content(std::string(assets::shortcutsPng()), "image/png");
    });
    router.get("/", [&app, page = std::move(guide.page)](Exchange &exchange) {
        guideHandler(app, exchange, page);
    });

    router.use([](Exchange &exchange) {
        exchange.values["clientName"] = clientNameFromHeader(exchange.header("X-Client-Name"));
        return true;
    });
    router.use([&app](Exchange &exchange) {
        const auto &password = app.settings.password;
        if (password.empty() || passwordMatches(exchange.header("X-Password"), password)) {
            return true;
        }
        replyError(exchange.response, 403, "wrong password");
        return false;
    });

    router.get("/get", [&app](Exchange &exchange) { getHandler(app, exchange); });
    router.post("/set", [&app](Exchange &exchange) { setHandler(app, exchange); });
    router.post("/settings", [&app](Exchange &exchange) { settingsHandler(app, exchange); });
    router.get("/poll", [&app](Exchange &exchange) { pollHandler(app, exchange); });
    router.any(R"([\s\S]*)", [](Exchange &exchange) {
        exchange.response.status = 404;
        exchange.response.set_content("404 page not found", "text/plain");
    });
}

namespace {

// What the serving call and the shutdown task share; connection threads keep it alive too.
struct Service {
    httplib::Server server;
    std::shared_ptr<ConnectionCount> connections = std::make_shared<ConnectionCount>();
    std::atomic<bool> bound = false;
};

void waitForStop(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable stopped;
    std::unique_lock lock(mutex);
    waitUnlessStopped(
        lock, stopped, [&stop] { return stop.stop_requested(); }, [] { return false; });
}

void runShutdownTask(App &app, std::stop_token stop, std::shared_ptr<Service> service,
                     std::chrono::milliseconds limit, std::function<void()> stopped) {
    waitForStop(stop);
    // The limit counts from the cancellation, not from anything the run context carried.
    auto deadline = std::chrono::steady_clock::now() + limit;
    service->server.wait_until_ready();
    if (service->bound) {
        service->server.stop();
        // Once the accept loop has ended no connection can start, so an idle count stays idle.
        while (service->server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!service->connections->waitIdle(deadline)) {
            app.log.println("Server forced to shutdown:", "context deadline exceeded");
            // The requests still running are not cut off; the task only reports its end once
            // they are gone, so whoever waits for it knows nothing uses the program any more.
            service->connections->waitIdle();
        }
    }
    if (stopped) {
        stopped();
    }
}

} // namespace

Error StartHTTPServer(App &app, std::stop_token stop, std::int64_t port, ServerOptions options) {
    auto service = std::make_shared<Service>();
    auto &server = service->server;
    setupRouter(app, server);
    // Without it every keep-alive reply waits for the peer's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_socket_options(configureListenSocket);
    // The service has no time-outs of its own: a week is the longest wait that the library's
    // timers hold on every platform.
    server.set_read_timeout(idleLimit);
    server.set_write_timeout(idleLimit);
    server.set_keep_alive_timeout(idleLimit.count());
    std::weak_ptr<Service> weak = service;
    server.new_task_queue = [weak]() -> httplib::TaskQueue * {
        auto owner = weak.lock();
        // The server takes ownership of the queue it asks for.
        return std::make_unique<ConnectionThreads>(owner, owner->connections).release();
    };

    std::thread(runShutdownTask, std::ref(app), stop, service, options.shutdownLimit,
                options.stopped)
        .detach();

    app.log.println("Server starting on http://localhost:" + std::to_string(port));

    if (port < 0 || port > 65535) {
        server.decommission();
        return Error("server failed to start: listen tcp: address " + std::to_string(port) +
                     ": invalid port");
    }
    // Port 0 asks the system for a free port; the bound one is reported to the caller.
    int boundPort = port == 0 ? server.bind_to_any_port(anyAddress())
                              : (server.bind_to_port(anyAddress(), static_cast<int>(port))
                                     ? static_cast<int>(port)
                                     : -1);
    if (boundPort < 0) {
        auto cause = lastSocketError();
        return Error("server failed to start: listen tcp :" + std::to_string(port) +
                     ": bind: " + cause.message());
    }
    service->bound = true;
    if (options.listening) {
        options.listening(boundPort);
    }
    if (!server.listen_after_bind()) {
        auto cause = lastSocketError();
        server.decommission();
        return Error("server failed to start: accept: " + cause.message());
    }
    app.log.line("HTTP server shutting down.");
    return {};
}

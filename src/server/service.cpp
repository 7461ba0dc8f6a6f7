#include "src/server/service.h"

#include "platform/listen_socket.h"
#include "src/app.h"
#include "src/server/routes.h"
#include "src/server/service_core.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <variant>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool ServiceCore::admit(const std::string &address) {
    auto &fromAddress = perAddress[address];
    std::lock_guard lock(mutex);
    if (live >= limits.connections || fromAddress >= limits.connectionsPerAddress) {
        if (fromAddress == 0) {
            perAddress.erase(address);
        }
        return false;
    }
    ++fromAddress;
    ++live;
    return true;
}

void ServiceCore::opened(ServedConnection *connection) {
    open.insert(connection);
}

void ServiceCore::closed(ServedConnection *connection, const std::string &address) {
    open.erase(connection);
    auto found = perAddress.find(address);
    if (found != perAddress.end() && --found->second == 0) {
        perAddress.erase(found);
    }
    std::lock_guard lock(mutex);
    --live;
    changed.notify_all();
}

void ServiceCore::markListenerClosed() {
    std::lock_guard lock(mutex);
    listenerClosed = true;
    changed.notify_all();
}

namespace {

// The service's life as the serving call and the shutdown task see it.
enum class ServiceState { starting, serving, failed };

struct Service {
    std::shared_ptr<ServiceCore> core;
    std::mutex mutex;
    std::condition_variable changed;
    ServiceState state = ServiceState::starting;

    void set(ServiceState next) {
        std::lock_guard lock(mutex);
        state = next;
        changed.notify_all();
    }
};

// A failed accept (out of descriptors, say) is tried again a little later rather than at once in
// a busy loop.
constexpr auto acceptRetryDelay = std::chrono::milliseconds(100);

void acceptNext(const std::shared_ptr<ServiceCore> &core) {
    core->acceptor.async_accept([core](boost::system::error_code ec, tcp::socket socket) {
        if (core->shuttingDown || !core->acceptor.is_open()) {
            return;
        }
        if (ec) {
            core->acceptRetry.expires_after(acceptRetryDelay);
            core->acceptRetry.async_wait([core](boost::system::error_code waited) {
                if (!waited && !core->shuttingDown) {
                    acceptNext(core);
                }
            });
            return;
        }
        boost::system::error_code peerError;
        auto peer = socket.remote_endpoint(peerError);
        if (!peerError) {
            auto address = peer.address().to_string();
            if (core->admit(address)) {
                // Without it every keep-alive reply waits for the peer's delayed acknowledgement.
                socket.set_option(tcp::no_delay(true), peerError);
                startConnection(core, std::move(socket), std::move(address));
            }
            // Refused connections are closed at once, as the socket goes out of scope.
        }
        acceptNext(core);
    });
}

// Closes the listener and the idle connections; busy ones close once their reply is out.
void beginShutdown(const std::shared_ptr<ServiceCore> &core) {
    core->shuttingDown = true;
    boost::system::error_code ignored;
    core->acceptor.close(ignored);
    core->acceptRetry.cancel();
    core->markListenerClosed();
    std::vector<ServedConnection *> open(core->open.begin(), core->open.end());
    for (auto *connection : open) {
        connection->closeIfIdle();
    }
}

std::error_code systemError(const boost::system::error_code &ec) {
    return socketError(ec.value());
}

// Listens on every local address: IPv6 with IPv4 mapped into it, or IPv4 alone where the system
// has no IPv6. Returns the bound port, or the error's text.
std::variant<int, std::string> listen(ServiceCore &core, std::int64_t port) {
    auto &acceptor = core.acceptor;
    boost::system::error_code ec;
    tcp::endpoint endpoint(tcp::v6(), static_cast<unsigned short>(port));
    acceptor.open(tcp::v6(), ec);
    if (!ec) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
    }
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        endpoint = tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port));
        acceptor.open(tcp::v4(), ec);
        if (ec) {
            return "listen tcp :" + std::to_string(port) + ": socket: " + systemError(ec).message();
        }
    }
    if (auto error = configureListenSocket(static_cast<std::uintptr_t>(acceptor.native_handle()))) {
        return "listen tcp :" + std::to_string(port) + ": setsockopt: " + error.message();
    }
    acceptor.bind(endpoint, ec);
    if (ec) {
        return "listen tcp :" + std::to_string(port) + ": bind: " + systemError(ec).message();
    }
    // A deep queue: bursts of phones and browsers are accepted, not turned away by the kernel.
    acceptor.listen(1024, ec);
    if (ec) {
        return "listen tcp :" + std::to_string(port) + ": listen: " + systemError(ec).message();
    }
    return static_cast<int>(acceptor.local_endpoint(ec).port());
}

void runIoThread(const std::shared_ptr<ServiceCore> &core) {
    while (true) {
        try {
            core->io.run();
            return;
        } catch (const std::exception &e) {
            core->app.log.println("HTTP server error:", e.what());
        }
    }
}

void runShutdownTask(std::shared_ptr<Service> service, const StopSignal &stop,
                     std::chrono::milliseconds limit, std::function<void()> stopped) {
    // Asleep until told: an idle service costs no wake-ups.
    stop.wait();
    // The limit counts from the cancellation, not from anything the run context carried.
    auto deadline = std::chrono::steady_clock::now() + limit;
    ServiceState state;
    {
        std::unique_lock lock(service->mutex);
        service->changed.wait(lock, [&] { return service->state != ServiceState::starting; });
        state = service->state;
    }
    auto &core = service->core;
    if (state == ServiceState::serving) {
        asio::post(core->io, [core] { beginShutdown(core); });
        std::unique_lock lock(core->mutex);
        auto finished = [&] { return core->listenerClosed && core->live == 0; };
        if (!core->changed.wait_until(lock, deadline, finished)) {
            core->app.log.println("Server forced to shutdown:", "context deadline exceeded");
            // The requests still running are not cut off; the task only reports its end once
            // they are gone, so whoever waits for it knows nothing uses the program any more.
            core->changed.wait(lock, finished);
        }
        lock.unlock();
        core->handlers.join();
        asio::post(core->io, [core] { core->work.reset(); });
        core->ioThread.join();
    }
    if (stopped) {
        stopped();
    }
}

} // namespace

Error serveHttp(App &app, const StopSignal &stop, std::int64_t port, Router router,
                ServerOptions options) {
    auto service = std::make_shared<Service>();
    service->core = std::make_shared<ServiceCore>(app, std::move(router), options);
    auto &core = service->core;
    std::thread(runShutdownTask, service, std::cref(stop), options.shutdownLimit, options.stopped)
        .detach();

    app.log.println("Server starting on http://localhost:" + std::to_string(port));
    if (port < 0 || port > 65535) {
        service->set(ServiceState::failed);
        return Error("server failed to start: listen tcp: address " + std::to_string(port) +
                     ": invalid port");
    }
    auto bound = listen(*core, port);
    if (auto *cause = std::get_if<std::string>(&bound)) {
        service->set(ServiceState::failed);
        return Error("server failed to start: " + *cause);
    }
    acceptNext(core);
    core->ioThread = std::thread(runIoThread, core);
    service->set(ServiceState::serving);
    if (options.listening) {
        options.listening(std::get<int>(bound));
    }

    std::unique_lock lock(core->mutex);
    core->changed.wait(lock, [&] { return core->listenerClosed; });
    lock.unlock();
    app.log.line("HTTP server shutting down.");
    return {};
}

Error StartHTTPServer(App &app, const StopSignal &stop, std::int64_t port, ServerOptions options) {
    return serveHttp(app, stop, port, setupRouter(app), std::move(options));
}

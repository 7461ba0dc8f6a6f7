#pragma once

#include "src/server/handler_pool.h"
#include "src/server/service.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

// A connection as the service sees it.
class ServedConnection {
public:
    virtual ~ServedConnection() = default;
    // Closes the connection if it is waiting for a new request. I/O thread only.
    virtual void closeIfIdle() = 0;
};

// What the listener, the connections and the shutdown task share. One I/O thread owns every
// socket and timer; handlers run on a small pool beside it.
struct ServiceCore {
    ServiceCore(App &app, Router router, const ServerOptions &options)
        : app(app), router(std::move(router)), limits(options.limits),
          handlers(options.handlerThreads) {}

    App &app;
    const Router router;
    const ServiceLimits limits;
    boost::asio::io_context io{1};
    // Keeps the I/O thread running while a handler works and no socket operation is pending.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
        io.get_executor()};
    HandlerPool handlers;
    boost::asio::ip::tcp::acceptor acceptor{io};
    boost::asio::steady_timer acceptRetry{io};
    std::thread ioThread;

    // Set on the I/O thread; read also by handler threads as they start a reply.
    std::atomic<bool> shuttingDown = false;

    // I/O thread only.
    std::unordered_map<std::string, int> perAddress;
    std::unordered_set<ServedConnection *> open;

    // Counted for the shutdown task, which waits on them from its own thread.
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;
    bool listenerClosed = false;

    // Admits a new connection unless its address, or the service, holds too many already.
    bool admit(const std::string &address);
    void opened(ServedConnection *connection);
    void closed(ServedConnection *connection, const std::string &address);
    void markListenerClosed();
};

// Serves one accepted connection until it closes. I/O thread only.
void startConnection(const std::shared_ptr<ServiceCore> &core, boost::asio::ip::tcp::socket socket,
                     std::string address);

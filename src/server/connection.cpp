#include "base/quote.h"
#include "src/app.h"
#include "src/server/json_reply.h"
#include "src/server/percent.h"
#include "src/server/recovery.h"
#include "src/server/service_core.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <iterator>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A refused request whose body was not read is answered, then the connection is closed; until
// then, what the client still sends is thrown away, so that closing does not reset the
// connection before the client has read the reply.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr std::size_t lingerBytes = 1024 * 1024;

// One request from its header to the end of its reply.
struct Pending {
    HttpRequest request;
    HttpResponse response;
    Exchange exchange{request, response, {}, {}};
    const Router::Route *route = nullptr;
    bool keepAlive = false;
    bool bodyUnread = false;
};

std::string versionText(unsigned version) {
    return version == 10 ? "HTTP/1.0" : "HTTP/1.1";
}

bool expectsContinue(const HttpRequest &request) {
    auto expect = request.findHeader("Expect");
    return expect && equalsIgnoringCase(*expect, "100-continue") && request.version == "HTTP/1.1";
}

// Every step runs on the I/O thread, but the handler and the start of its reply: those run on a
// pool thread while no operation of the connection is pending, and the reply's completion comes
// back to the I/O thread.
class Connection final : public ServedConnection, public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<ServiceCore> core, tcp::socket socket, std::string address)
        : core(std::move(core)), stream(std::move(socket)), address(std::move(address)) {}

    void start() {
        core->opened(this);
        waitForRequest();
    }

    void closeIfIdle() override {
        if (idle) {
            close();
        }
    }

private:
    // Waits for the first byte of the next request: an idle connection holds no request memory.
    void waitForRequest() {
        if (buffer.size() > 0) {
            readHeader(); // a pipelined request is already here
            return;
        }
        if (core->shuttingDown) {
            close();
            return;
        }
        idle = true;
        if (buffer.capacity() > 4096) {
            buffer.shrink_to_fit();
        }
        stream.expires_after(core->limits.idle);
        stream.async_read_some(buffer.prepare(1024),
                               [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                   self->idle = false;
                                   if (ec) {
                                       self->close();
                                       return;
                                   }
                                   self->buffer.commit(n);
                                   self->readHeader();
                               });
    }

    void readHeader() {
        idle = false;
        parser.emplace();
        parser->header_limit(core->limits.headerBytes);
        parser->body_limit(core->limits.bodyBytes);
        stream.expires_after(core->limits.header);
        http::async_read_header(
            stream, buffer, *parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        pending = std::make_unique<Pending>();
        describeRequest();
        if (ec == http::error::header_limit) {
            refuse(431, "request header too large");
            return;
        }
        if (ec == http::error::body_limit) {
            refuse(413, "request too large");
            return;
        }
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
            ec == asio::error::eof) {
            close();
            return;
        }
        if (ec) {
            refuse(400, "");
            return;
        }
        const auto &message = parser->get();
        if (static_cast<std::size_t>(std::distance(message.begin(), message.end())) >
            core->limits.headerFields) {
            refuse(431, "request header too large");
            return;
        }
        pending->keepAlive = message.keep_alive();
        pending->route = &core->router.match(pending->request.method, pending->request.path);
        if (!runSteps()) {
            pending->bodyUnread = !parser->is_done();
            send();
            return;
        }
        if (parser->is_done()) {
            dispatch();
        } else if (expectsContinue(pending->request)) {
            sendContinue();
        } else {
            readBody();
        }
    }

    // The request as far as the parser got: a refusal is logged with what is known.
    void describeRequest() {
        auto &request = pending->request;
        const auto &message = parser->get();
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.path = decodeRequestPath(request.target.substr(0, request.target.find('?')));
        request.version = versionText(message.version());
        for (const auto &field : message) {
            request.headers.push_back(
                {std::string(field.name_string()), std::string(field.value())});
        }
        request.remoteAddr = address;
    }

    // The route's steps, on the header alone. False when a step has replied.
    bool runSteps() {
        for (const auto &step : pending->route->steps) {
            bool goOn = false;
            try {
                goOn = step(pending->exchange);
            } catch (...) {
                recover(std::current_exception());
                return false;
            }
            if (!goOn) {
                return false;
            }
        }
        return true;
    }

    void recover(std::exception_ptr failure) {
        core->app.log.line(recoveryReport(pending->request, failure));
        pending->response = HttpResponse{};
        pending->response.status = 500;
        pending->exchange.afterReply = nullptr;
    }

    // Answers before the body is read: status 413 or 431 as JSON, 400 without a body.
    void refuse(int status, std::string_view message) {
        if (message.empty()) {
            replyStatus(pending->response, status);
        } else {
            replyError(pending->response, status, message);
        }
        pending->keepAlive = false;
        pending->bodyUnread = true;
        send();
    }

    void sendContinue() {
        interim.emplace(http::status::continue_, 11);
        stream.expires_after(core->limits.transfer);
        http::async_write(stream, *interim,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  self->close();
                                  return;
                              }
                              self->readBody();
                          });
    }

    // The body in pieces, each of which must come within the transfer time.
    void readBody() {
        stream.expires_after(core->limits.transfer);
        http::async_read_some(stream, buffer, *parser,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  self->onBodyPart(ec);
                              });
    }

    void onBodyPart(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            refuse(413, "request too large");
        } else if (ec == beast::error::timeout || ec == http::error::end_of_stream ||
                   ec == http::error::partial_message || ec == asio::error::eof ||
                   ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
            close();
        } else if (ec) {
            refuse(400, "");
        } else if (parser->is_done()) {
            dispatch();
        } else {
            readBody();
        }
    }

    // The handler runs on the pool, so a handler that waits never holds up other connections.
    void dispatch() {
        pending->request.body = std::move(parser->get().body());
        parser.reset();
        stream.expires_never();
        core->handlers.post([self = shared_from_this()] {
            try {
                self->pending->route->handler(self->pending->exchange);
            } catch (...) {
                self->recover(std::current_exception());
            }
            // The reply starts on this thread: the first write is tried at once, and only what
            // the socket cannot take now is left to the I/O thread.
            self->send();
        });
    }

    void send() {
        const auto &request = pending->request;
        auto &response = pending->response;
        reply.emplace();
        reply->version(request.version == "HTTP/1.0" ? 10 : 11);
        reply->result(static_cast<unsigned>(response.status));
        for (const auto &header : response.headers) {
            reply->insert(header.name, header.value);
        }
        reply->body() = std::move(response.body);
        reply->keep_alive(pending->keepAlive && !pending->bodyUnread && !core->shuttingDown);
        reply->prepare_payload();
        if (request.method == "HEAD") {
            reply->body().clear(); // the header still tells the length
        }
        serializer.emplace(*reply);
        writeSome();
    }

    void writeSome() {
        stream.expires_after(core->limits.transfer);
        http::async_write_some(stream, *serializer,
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                   if (ec) {
                                       self->finish(false);
                                   } else if (self->serializer->is_done()) {
                                       self->finish(true);
                                   } else {
                                       self->writeSome();
                                   }
                               });
    }

    // After the reply: the request log line, then the work that waited for the reply.
    void finish(bool written) {
        const auto &request = pending->request;
        // Method and path are the client's own text: escaped, so they cannot forge a line.
        core->app.requestLog.println("[HTTP]", pending->response.status, "|", request.remoteAddr,
                                     "|", escapeForMessage(request.method),
                                     quoteForMessage(request.path));
        bool keepAlive = written && reply->keep_alive();
        bool bodyUnread = pending->bodyUnread;
        auto afterReply = std::move(pending->exchange.afterReply);
        serializer.reset();
        reply.reset();
        pending.reset();
        parser.reset();
        if (written && afterReply) {
            afterReply();
        }
        if (!written) {
            close();
        } else if (keepAlive) {
            waitForRequest();
        } else if (bodyUnread) {
            linger();
        } else {
            close();
        }
    }

    void linger() {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        buffer.clear();
        stream.expires_after(lingerTime);
        discard();
    }

    void discard() {
        stream.async_read_some(buffer.prepare(4096),
                               [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                   self->discarded += n;
                                   if (ec || self->discarded > lingerBytes) {
                                       self->close();
                                   } else {
                                       self->discard();
                                   }
                               });
    }

    void close() {
        if (closed) {
            return;
        }
        closed = true;
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.close();
        core->closed(this, address);
    }

    std::shared_ptr<ServiceCore> core;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::string address;
    bool idle = false;
    bool closed = false;
    std::size_t discarded = 0;
    std::optional<http::request_parser<http::string_body>> parser;
    std::unique_ptr<Pending> pending;
    std::optional<http::response<http::empty_body>> interim;
    std::optional<http::response<http::string_body>> reply;
    std::optional<http::response_serializer<http::string_body>> serializer;
};

} // namespace

void startConnection(const std::shared_ptr<ServiceCore> &core, tcp::socket socket,
                     std::string address) {
    std::make_shared<Connection>(core, std::move(socket), std::move(address))->start();
}

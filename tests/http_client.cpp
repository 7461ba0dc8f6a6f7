/*
 * A small blocking HTTP/1.1 client and a raw TCP connection for tests, built on Boost.Beast: each
 * call starts one asynchronous operation and then runs a private io_context until that operation's
 * handler has run. HttpClient creates its Connection on first use and connects if the connection
 * is not open. It then writes the request, parses one response into a Reply, and closes the
 * connection on any error or unless both sides keep it alive. RawConnection connects once in its
 * constructor and then only sends bytes, reads one reply or waits for the peer to close.
 * multipartBody builds the form bodies that the form overloads of post send.
 */
#include "tests/http_client.h"

#include "base/ascii.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Compares names without regard to letter case, so a Host header given by the caller as "host" or
// "HOST" still stops request from adding its own.
bool hasHeader(const Headers &headers, std::string_view name) {
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Returns the first match in header order; a missing header and one with an empty value both give
// the empty string.
std::string Reply::header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return {};
}

// Each field becomes one part that opens with "--" and the boundary, and a closing "--boundary--"
// line ends the body. For example, {name "a", value "1"} gives "--B\r\nContent-Disposition:
// form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n", where B stands for the boundary. Only fields with
// a file name get the filename parameter and an octet-stream Content-Type.
MultipartBody multipartBody(const std::vector<FormField> &fields) {
    const std::string boundary = "----TandempasteTestBoundary7MA4YWxkTrZu0gW";
    std::string body;
    for (const auto &field : fields) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"";
        if (!field.filename.empty()) {
            body +=
                "; filename=\"" + field.filename + "\"\r\nContent-Type: application/octet-stream";
        }
        body += "\r\n\r\n" + field.value + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return {body, "multipart/form-data; boundary=" + boundary};
}

// Owns its own io_context, so only the calling thread drives its I/O. The buffer keeps bytes read
// past one response for the next read on a kept-alive connection, and open tells request whether
// it must connect first.
struct HttpClient::Connection {
    asio::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;
    bool open = false;

    // Runs the operation just started until it completes.
    void run() {
        // run() returns once the context has no work left and leaves it stopped; without restart
        // every later run() would return at once and the operation would never finish.
        io.restart();
        io.run();
    }

    // Shutdown errors are ignored because the socket may never have connected. The buffer is
    // cleared so leftovers from this connection are not parsed as the next reply, and open is set
    // false so the next request reconnects.
    void close() {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.close();
        buffer.clear();
        open = false;
    }
};

// Nothing touches the network here; request connects on first use.
HttpClient::HttpClient(std::string host, int port, std::string localAddress)
    : host(std::move(host)), port(port), localAddress(std::move(localAddress)) {}

HttpClient::~HttpClient() = default;
// Defaulted here, where Connection is a complete type, as std::unique_ptr of an incomplete type
// needs for its destructor and move assignment.
HttpClient::HttpClient(HttpClient &&) noexcept = default;
HttpClient &HttpClient::operator=(HttpClient &&) noexcept = default;

std::optional<Reply> HttpClient::get(const std::string &path, const Headers &headers) {
    return request("GET", path, headers);
}

std::optional<Reply> HttpClient::post(const std::string &path, const Headers &headers,
                                      const std::string &body, const std::string &contentType) {
    return request("POST", path, headers, body, contentType);
}

std::optional<Reply> HttpClient::post(const std::string &path, const std::string &body,
                                      const std::string &contentType) {
    return request("POST", path, {}, body, contentType);
}

std::optional<Reply> HttpClient::post(const std::string &path, const Headers &headers,
                                      const std::vector<FormField> &form) {
    // The form is encoded once; its boundary-carrying Content-Type must travel with the body it
    // describes.
    auto multipart = multipartBody(form);
    return request("POST", path, headers, multipart.body, multipart.contentType);
}

std::optional<Reply> HttpClient::post(const std::string &path, const std::vector<FormField> &form) {
    return post(path, Headers{}, form);
}

std::optional<Reply> HttpClient::request(const std::string &method, const std::string &path,
                                         const Headers &headers, const std::string &body,
                                         const std::string &contentType) {
    // Created lazily and then kept across requests, so a kept-alive connection is reused until it
    // is closed.
    if (!connection) {
        connection = std::make_unique<Connection>();
    }
    auto &c = *connection;
    beast::error_code ec;
    if (!c.open) {
        // make_address parses only numeric addresses and does no name lookup, so "localhost" is
        // mapped by hand and any other name fails here with no reply.
        auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
        if (ec) {
            return std::nullopt;
        }
        tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        // bind needs an already open socket, so it is opened by hand first; port 0 lets the system
        // pick the port while fixing the source address. async_connect keeps a socket that is
        // already open, so the binding holds.
        if (!localAddress.empty()) {
            auto &socket = c.stream.socket();
            socket.open(endpoint.protocol(), ec);
            if (!ec) {
                socket.bind(tcp::endpoint(asio::ip::make_address(localAddress, ec), 0), ec);
            }
            if (ec) {
                c.close();
                return std::nullopt;
            }
        }
        // Each step gets its own deadline of timeout_; when it expires the pending operation fails
        // with a timeout error that lands in ec.
        c.stream.expires_after(timeout_);
        // The handler writes to ec by reference; this works because run() returns only after the
        // handler has run.
        c.stream.async_connect(endpoint, [&](beast::error_code e) { ec = e; });
        c.run();
        if (ec) {
            c.close();
            return std::nullopt;
        }
        // Marked open only after a successful connect, so a failed attempt is retried on the next
        // request.
        c.open = true;
    }

    http::request<http::string_body> message;
    // 11 means HTTP/1.1.
    message.version(11);
    // A method Beast does not know is sent as written, so tests can try arbitrary verbs.
    auto verb = http::string_to_verb(method);
    if (verb == http::verb::unknown) {
        message.method_string(method);
    } else {
        message.method(verb);
    }
    message.target(path);
    // An IPv6 literal is bracketed because it contains ':'; for example, host "::1" and port 8080
    // give "[::1]:8080", while "localhost" gives "localhost:8080".
    if (!hasHeader(headers, "Host")) {
        auto name = host.find(':') == std::string::npos ? host : "[" + host + "]";
        message.set(http::field::host, name + ":" + std::to_string(port));
    }
    for (const auto &[name, value] : headers) {
        // insert, not set, so repeated names from the caller are all sent in their given order.
        message.insert(name, value);
    }
    // A body goes out only with a non-empty content type; prepare_payload then sets Content-Length
    // from its size, so "abc" is sent with Content-Length: 3.
    if (!contentType.empty()) {
        message.set(http::field::content_type, contentType);
        message.body() = body;
        message.prepare_payload();
    }
    // On HTTP/1.1, false adds Connection: close, so the server should end the connection after
    // replying.
    message.keep_alive(keepAlive_);

    c.stream.expires_after(timeout_);
    http::async_write(c.stream, message, [&](beast::error_code e, std::size_t) { ec = e; });
    c.run();
    if (ec) {
        c.close();
        return std::nullopt;
    }

    http::response_parser<http::string_body> parser;
    // Bodies of any size are accepted, and headers may reach 1 MiB.
    parser.body_limit(boost::none);
    parser.header_limit(1024 * 1024);
    // A reply to HEAD announces a length but carries no body; without skip the parser would wait
    // for those bytes until the deadline.
    parser.skip(method == "HEAD");
    c.stream.expires_after(timeout_);
    // Reads into the connection's buffer so bytes past this reply stay for the next one.
    http::async_read(c.stream, c.buffer, parser, [&](beast::error_code e, std::size_t) { ec = e; });
    c.run();
    if (ec) {
        c.close();
        return std::nullopt;
    }
    auto response = parser.release();
    Reply reply;
    reply.status = static_cast<int>(response.result_int());
    // Headers are copied in wire order with duplicates kept, as Reply::header expects.
    for (const auto &field : response) {
        reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    reply.body = std::move(response.body());
    // Closed unless both this client and the server want to keep the connection; the next request
    // then reconnects.
    if (!keepAlive_ || !response.keep_alive()) {
        c.close();
    }
    return reply;
}

// Like Connection but without close: the socket stays as the peer left it, which waitClosed relies
// on.
struct RawConnection::Socket {
    asio::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;
    bool open = false;

    void run() {
        io.restart();
        io.run();
    }
};

// Connects at once with a fixed 30-second deadline; any failure only leaves open false, which
// connected() reports. The host must be a numeric address, since no "localhost" mapping happens
// here.
RawConnection::RawConnection(const std::string &host, int port, const std::string &localAddress)
    : socket(std::make_unique<Socket>()) {
    beast::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) {
        return;
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    if (!localAddress.empty()) {
        auto &raw = socket->stream.socket();
        raw.open(endpoint.protocol(), ec);
        if (!ec) {
            raw.bind(tcp::endpoint(asio::ip::make_address(localAddress, ec), 0), ec);
        }
        if (ec) {
            return;
        }
    }
    // Reached only after open and bind succeed; an early return above skips the connect entirely.
    socket->stream.expires_after(std::chrono::seconds(30));
    socket->stream.async_connect(endpoint, [&](beast::error_code e) { ec = e; });
    socket->run();
    socket->open = !ec;
}

RawConnection::~RawConnection() = default;
RawConnection::RawConnection(RawConnection &&) noexcept = default;
RawConnection &RawConnection::operator=(RawConnection &&) noexcept = default;

bool RawConnection::connected() const {
    return socket->open;
}

int RawConnection::localPort() const {
    beast::error_code ec;
    // A failed query leaves the default endpoint, so the result is 0 then.
    return socket->stream.socket().local_endpoint(ec).port();
}

// async_write finishes only when every byte is written or an error occurs; the view's bytes must
// stay alive until then, which holds because run() blocks.
bool RawConnection::send(std::string_view bytes) {
    beast::error_code ec;
    socket->stream.expires_after(std::chrono::seconds(30));
    asio::async_write(socket->stream, asio::buffer(bytes.data(), bytes.size()),
                      [&](beast::error_code e, std::size_t) { ec = e; });
    socket->run();
    return !ec;
}

// Unlike HttpClient, the header size limit stays at the parser's default and nothing is skipped
// for HEAD. An error does not close the socket, and the shared buffer lets several replies sent at
// once be read one call at a time.
std::optional<Reply> RawConnection::readReply(std::chrono::milliseconds limit) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    beast::error_code ec;
    socket->stream.expires_after(limit);
    http::async_read(socket->stream, socket->buffer, parser,
                     [&](beast::error_code e, std::size_t) { ec = e; });
    socket->run();
    if (ec) {
        return std::nullopt;
    }
    auto response = parser.release();
    Reply reply;
    reply.status = static_cast<int>(response.result_int());
    for (const auto &field : response) {
        reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    reply.body = std::move(response.body());
    return reply;
}

// Reads and discards whatever arrives until a read fails. The deadline is set once, so limit
// bounds the whole wait rather than each read. Any error other than the timeout, such as end of
// stream or a reset, counts as closed.
bool RawConnection::waitClosed(std::chrono::milliseconds limit) {
    char scratch[4096];
    socket->stream.expires_after(limit);
    while (true) {
        beast::error_code ec;
        socket->stream.async_read_some(asio::buffer(scratch),
                                       [&](beast::error_code e, std::size_t) { ec = e; });
        socket->run();
        if (ec) {
            return ec != beast::error::timeout;
        }
    }
}

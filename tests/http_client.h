#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using Headers = std::vector<std::pair<std::string, std::string>>;

// A reply as the client received it.
struct Reply {
    int status = 0;
    Headers headers;
    std::string body;

    // The first value of a header (names in any letter case), or the empty text.
    std::string header(std::string_view name) const;
};

// A field of a multipart form: a file part when it has a file name.
struct FormField {
    std::string name;
    std::string value;
    std::string filename = {};
};

// A multipart/form-data body and its Content-Type.
struct MultipartBody {
    std::string body;
    std::string contentType;
};
MultipartBody multipartBody(const std::vector<FormField> &fields);

// A small HTTP/1.1 client for tests and benchmarks. Each request opens a connection and closes it
// afterwards, unless keepAlive(true) was asked; nothing comes back when the connection or the
// exchange fails.
class HttpClient {
public:
    HttpClient(std::string host, int port, std::string localAddress = {});
    ~HttpClient();
    HttpClient(HttpClient &&) noexcept;
    HttpClient &operator=(HttpClient &&) noexcept;

    void keepAlive(bool on) { keepAlive_ = on; }
    void timeout(std::chrono::milliseconds limit) { timeout_ = limit; }

    std::optional<Reply> get(const std::string &path, const Headers &headers = {});
    std::optional<Reply> post(const std::string &path, const Headers &headers,
                              const std::string &body, const std::string &contentType);
    std::optional<Reply> post(const std::string &path, const std::string &body,
                              const std::string &contentType);
    std::optional<Reply> post(const std::string &path, const Headers &headers,
                              const std::vector<FormField> &form);
    std::optional<Reply> post(const std::string &path, const std::vector<FormField> &form);
    // Any method; a body is sent with its Content-Type when the type is not empty.
    std::optional<Reply> request(const std::string &method, const std::string &path,
                                 const Headers &headers, const std::string &body = {},
                                 const std::string &contentType = {});

private:
    struct Connection;

    std::string host;
    int port;
    std::string localAddress;
    bool keepAlive_ = false;
    std::chrono::milliseconds timeout_ = std::chrono::seconds(30);
    std::unique_ptr<Connection> connection;
};

// A raw TCP connection, for requests that a well-behaved client would not send: a header cut
// short, a body that stops half-way, a body announced but never sent.
class RawConnection {
public:
    RawConnection(const std::string &host, int port, const std::string &localAddress = {});
    ~RawConnection();
    RawConnection(RawConnection &&) noexcept;
    RawConnection &operator=(RawConnection &&) noexcept;

    bool connected() const;
    // This end's port, by which the server knows the connection.
    int localPort() const;
    bool send(std::string_view bytes);
    // One whole reply; nothing when the connection closes first or the time runs out.
    std::optional<Reply> readReply(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits until the peer closes the connection; false when the time runs out first.
    bool waitClosed(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    struct Socket;
    std::unique_ptr<Socket> socket;
};

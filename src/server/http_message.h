#pragma once

#include "base/ascii.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HttpHeader {
    std::string name;
    std::string value;
};

// A request as the handlers see it: the header as received, and the body once it has been read.
struct HttpRequest {
    std::string method;
    std::string target;              // as sent
    std::string path;                // the target's path, percent-decoded
    std::string version;             // "HTTP/1.1"
    std::vector<HttpHeader> headers; // in the order received, repeats included
    std::string body;
    std::string remoteAddr; // the peer's address as the system reports it

    // The first value of a header; names match in any letter case.
    std::optional<std::string_view> findHeader(std::string_view name) const;
    // The first value of a header, or the empty text.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return findHeader(name).has_value(); }
};

// A reply being built; written to the client once the handler has returned.
struct HttpResponse {
    int status = 200;
    std::vector<HttpHeader> headers;
    std::string body;

    void setContent(std::string content, std::string_view contentType);
    // Replaces every header of that name.
    void setHeader(std::string_view name, std::string_view value);
    std::string header(std::string_view name) const;
};

/*
 * Header lookups scan the vector in order and compare names ignoring letter case, so the first
 * match wins and repeated headers after it are ignored.
 */
#include "src/server/http_message.h"

std::optional<std::string_view> HttpRequest::findHeader(std::string_view name) const {
    for (const auto &header : headers) {
        if (equalsIgnoringCase(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

std::string HttpRequest::header(std::string_view name) const {
    return std::string(findHeader(name).value_or(std::string_view()));
}

void HttpResponse::setContent(std::string content, std::string_view contentType) {
    body = std::move(content);
    setHeader("Content-Type", contentType);
}

void HttpResponse::setHeader(std::string_view name, std::string_view value) {
    // Every header of that name, in any letter case, is removed first, so exactly one remains,
    // placed last.
    std::erase_if(headers, [&](const HttpHeader &h) { return equalsIgnoringCase(h.name, name); });
    headers.push_back({std::string(name), std::string(value)});
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto &h : headers) {
        if (equalsIgnoringCase(h.name, name)) {
            return h.value;
        }
    }
    return {};
}

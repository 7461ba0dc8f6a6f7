#include "src/server/json_reply.h"

std::string encodeJson(const nlohmann::json &value) {
    auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // These characters can only stand inside strings of the compact form, so escaping them in
    // the finished text is safe. They are escaped so a reply can never be read as mark-up.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void replyJson(HttpResponse &response, int status, const nlohmann::json &value) {
    response.status = status;
    response.setContent(encodeJson(value), "application/json; charset=utf-8");
}

void replyError(HttpResponse &response, int status, std::string_view message) {
    replyJson(response, status, nlohmann::json{{"error", message}});
}

void replyStatus(HttpResponse &response, int status) {
    response.status = status;
    response.body.clear();
    std::erase_if(response.headers,
                  [](const HttpHeader &h) { return equalsIgnoringCase(h.name, "Content-Type"); });
}

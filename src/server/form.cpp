/*
 * Turns a request body into a map of form fields. The media type, stripped of parameters and
 * surrounding blanks and lowered, picks URL-encoded parsing here or the multipart parser. Any
 * other type yields an empty map rather than nothing.
 */
#include "src/server/form.h"

#include "base/ascii.h"
#include "src/server/multipart.h"
#include "src/server/percent.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// "+" is a blank; "%2B" still gives a plus, since escapes are decoded after.
std::optional<std::string> unescapeFormText(std::string_view text) {
    std::string blanks(text);
    // Replacing before decoding matters: decoding first would leave an escaped plus as "+", which
    // this step would then turn into a blank.
    std::replace(blanks.begin(), blanks.end(), '+', ' ');
    return percentDecodePathSegment(blanks);
}

// The media type without parameters, in lower case.
std::string mediaType(const std::string &contentType) {
    auto type = contentType.substr(0, contentType.find(';'));
    auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    type.erase(type.begin(), std::find_if(type.begin(), type.end(), notBlank));
    type.erase(std::find_if(type.rbegin(), type.rend(), notBlank).base(), type.end());
    return lowerAscii(type);
}

} // namespace

FormFields parseUrlEncodedForm(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        auto amp = body.find('&');
        auto pair = body.substr(0, amp);
        // Without an ampersand the rest is consumed and the loop ends. "a=1&&b" gives a="1", skips
        // the empty middle pair for its empty name, and gives b="" since a pair without "=" has an
        // empty value.
        body.remove_prefix(amp == std::string_view::npos ? body.size() : amp + 1);
        auto equals = pair.find('=');
        auto name = unescapeFormText(pair.substr(0, equals));
        auto value = unescapeFormText(equals == std::string_view::npos ? std::string_view()
                                                                       : pair.substr(equals + 1));
        if (name && value && !name->empty()) {
            fields.emplace(std::move(*name), std::move(*value)); // keeps the first value
        }
    }
    return fields;
}

std::optional<FormFields> readFormBody(const HttpRequest &request) {
    auto contentType = request.header("Content-Type");
    auto type = mediaType(contentType);
    if (type == "application/x-www-form-urlencoded") {
        return parseUrlEncodedForm(request.body);
    }
    if (type == "multipart/form-data") {
        auto boundary = multipartBoundary(contentType);
        if (!boundary) {
            return std::nullopt;
        }
        return parseMultipartForm(request.body, *boundary);
    }
    return FormFields{};
}

/*
 * Pulls the boundary out of a Content-Type value and the text fields out of a multipart/form-data
 * body. Both rely on parseParameters, which turns ";"-led name=value pairs into a list that
 * findParameter searches by name in any letter case. parseMultipartForm walks the body from
 * delimiter to delimiter, hands each part's header block to partDisposition, and keeps the part's
 * bytes under its name unless the disposition marks it as a file.
 */
#include "src/server/multipart.h"

#include "src/server/http_message.h"

#include <vector>

namespace {

constexpr std::string_view crlf = "\r\n";

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

struct Parameter {
    std::string name;
    std::string value;
};

// The ";"-separated parameters after a header value's first item. A quoted value runs to the
// next quote: browsers write a quote inside a name as %22 and a backslash as it is.
std::optional<std::vector<Parameter>> parseParameters(std::string_view text) {
    std::vector<Parameter> parameters;
    while (!text.empty()) {
        // Every pair must open with ";", so callers pass the text from the first semicolon on;
        // after a quoted value, anything but ";" or the end fails here on the next turn.
        if (text.front() != ';') {
            return std::nullopt;
        }
        text = trim(text.substr(1));
        if (text.empty()) {
            break; // a trailing ";"
        }
        auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        Parameter parameter{std::string(trim(text.substr(0, equals))), {}};
        text = trim(text.substr(equals + 1));
        if (!text.empty() && text.front() == '"') {
            auto close = text.find('"', 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            // The value is taken between the quotes as it stands, with no unescaping: name="a\b"
            // gives a\b.
            parameter.value = std::string(text.substr(1, close - 1));
            text = trim(text.substr(close + 1));
        } else {
            auto end = text.find(';');
            parameter.value = std::string(trim(text.substr(0, end)));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end);
        }
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

const Parameter *findParameter(const std::vector<Parameter> &parameters, std::string_view name) {
    for (const auto &parameter : parameters) {
        if (equalsIgnoringCase(parameter.name, name)) {
            return &parameter;
        }
    }
    return nullptr;
}

struct Disposition {
    std::string name;
    bool file = false;
};

// The form-data disposition among a part's header lines.
std::optional<Disposition> partDisposition(std::string_view headers) {
    while (!headers.empty()) {
        // Header lines split at CRLF; lines without a colon are passed over, and the first
        // Content-Disposition line, matched in any letter case, decides the outcome.
        auto end = headers.find(crlf);
        auto line = headers.substr(0, end);
        headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos ||
            !equalsIgnoringCase(trim(line.substr(0, colon)), "Content-Disposition")) {
            continue;
        }
        auto value = trim(line.substr(colon + 1));
        auto semicolon = value.find(';');
        // Another disposition type, or form-data with no parameters at all, cannot name a field.
        if (!equalsIgnoringCase(trim(value.substr(0, semicolon)), "form-data") ||
            semicolon == std::string_view::npos) {
            return std::nullopt;
        }
        auto parameters = parseParameters(value.substr(semicolon));
        if (!parameters) {
            return std::nullopt;
        }
        const auto *name = findParameter(*parameters, "name");
        if (name == nullptr) {
            return std::nullopt;
        }
        const auto *file = findParameter(*parameters, "filename");
        const auto *extendedFile = findParameter(*parameters, "filename*");
        // A part is a file when it has a non-empty filename or any filename* parameter, so
        // filename="" alone still counts as a text field.
        return Disposition{name->value,
                           (file != nullptr && !file->value.empty()) || extendedFile != nullptr};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    auto semicolon = contentType.find(';');
    if (semicolon == std::string_view::npos) {
        return std::nullopt;
    }
    auto parameters = parseParameters(trim(contentType.substr(semicolon)));
    if (!parameters) {
        return std::nullopt;
    }
    const auto *boundary = findParameter(*parameters, "boundary");
    // The length test counts the unquoted value: 1 to 70 characters pass.
    if (boundary == nullptr || boundary->value.empty() || boundary->value.size() > 70) {
        return std::nullopt;
    }
    return boundary->value;
}

std::optional<std::map<std::string, std::string>> parseMultipartForm(std::string_view body,
                                                                     std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    // Each later delimiter is searched with the CRLF before it, which belongs to the delimiter and
    // not to the previous part's content.
    const std::string nextDelimiter = std::string(crlf) + delimiter;

    // The first delimiter may open the body; anything before it is a preamble to skip.
    std::size_t at = 0;
    if (!body.starts_with(delimiter)) {
        at = body.find(nextDelimiter);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        at += crlf.size();
    }

    std::map<std::string, std::string> fields;
    while (true) {
        at += delimiter.size();
        // Two dashes right after the boundary mark the closing delimiter, as in "--b--".
        if (body.substr(at, 2) == "--") {
            return fields; // the closing delimiter; an epilogue may follow
        }
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) {
            ++at;
        }
        // Blanks after a delimiter are skipped, but the line must then end; "--bX" for boundary
        // "b" fails here.
        if (body.substr(at, 2) != crlf) {
            return std::nullopt;
        }
        at += crlf.size();

        std::string_view headers;
        if (body.substr(at, 2) == crlf) {
            // With no header lines, headers stays empty and partDisposition below finds no
            // Content-Disposition, so the body is rejected.
            at += crlf.size(); // a part without headers
        } else {
            auto end = body.find("\r\n\r\n", at);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            headers = body.substr(at, end - at);
            at = end + 4;
        }
        // The part's content runs up to the CRLF that opens the next delimiter; a part with no
        // later delimiter makes the whole body fail.
        auto next = body.find(nextDelimiter, at);
        if (next == std::string_view::npos) {
            return std::nullopt;
        }
        auto disposition = partDisposition(headers);
        if (!disposition) {
            return std::nullopt;
        }
        if (!disposition->file) {
            fields.emplace(disposition->name, body.substr(at, next - at)); // the first value counts
        }
        // Skipping the CRLF leaves at on the next delimiter's dashes for the next turn.
        at = next + crlf.size();
    }
}

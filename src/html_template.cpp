#include "src/html_template.h"

namespace {

bool isNameChar(char c, bool first) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

ParsedTemplate parseHtmlTemplate(std::string name, std::string_view text) {
    ParsedTemplate result;
    result.page.name = name;
    int line = 1;
    while (!text.empty()) {
        auto open = text.find("{{");
        auto literal = text.substr(0, open);
        for (char c : literal) {
            line += c == '\n' ? 1 : 0;
        }
        if (!literal.empty()) {
            result.page.pieces.push_back({std::string(literal), false});
        }
        if (open == std::string_view::npos) {
            break;
        }
        text.remove_prefix(open + 2);
        auto close = text.find("}}");
        auto where = "template: " + name + ":" + std::to_string(line) + ": ";
        if (close == std::string_view::npos) {
            result.error = Error(where + "unclosed action");
            return result;
        }
        auto action = trimBlanks(text.substr(0, close));
        bool valid = action.size() >= 2 && action[0] == '.' && isNameChar(action[1], true);
        for (std::size_t i = 2; valid && i < action.size(); ++i) {
            valid = isNameChar(action[i], false);
        }
        if (!valid) {
            result.error = Error(where + "unexpected \"" + std::string(action) + "\" in action");
            return result;
        }
        result.page.pieces.push_back({std::string(action.substr(1)), true});
        text.remove_prefix(close + 2);
    }
    return result;
}

RenderedPage renderHtmlTemplate(const HtmlTemplate &page,
                                const std::map<std::string, std::string> &values) {
    RenderedPage result;
    for (const auto &piece : page.pieces) {
        if (!piece.field) {
            result.html += piece.text;
            continue;
        }
        auto found = values.find(piece.text);
        if (found == values.end()) {
            result.error = Error("template: " + page.name + ": no value for field " + piece.text);
            return result;
        }
        result.html += escapeHtml(found->second);
    }
    return result;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&#34;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\0':
            out += "\xEF\xBF\xBD";
            break;
        default:
            out += c;
        }
    }
    return out;
}

#include "src/html_template.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "src/html_escape.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// Attributes whose value the browser loads or follows as an address.
constexpr std::array<std::string_view, 19> urlAttributes = {
    "action", "archive",    "background", "cite",   "classid",   "codebase", "data",
    "dynsrc", "formaction", "href",       "icon",   "longdesc",  "lowsrc",   "manifest",
    "ping",   "poster",     "src",        "usemap", "xlink:href"};
// Attributes that hold code or mark-up of their own: no field may stand in them.
constexpr std::array<std::string_view, 3> codeAttributes = {"srcdoc", "srcset", "style"};

struct ContextName {
    std::string_view keyword;
    FieldContext context;
};
constexpr std::array<ContextName, 5> contextNames = {{{"html", FieldContext::html},
                                                      {"attr", FieldContext::attr},
                                                      {"url", FieldContext::url},
                                                      {"js", FieldContext::js},
                                                      {"attrname", FieldContext::attrName}}};

std::string_view keywordOf(FieldContext context) {
    for (const auto &name : contextNames) {
        if (name.context == context) {
            return name.keyword;
        }
    }
    return {};
}

bool isNameChar(char c, bool first) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowerAscii(text.substr(0, prefix.size())) == prefix;
}

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N> &words) {
    return std::find(words.begin(), words.end(), word) != words.end();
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

// Follows the literal mark-up far enough to know where each field stands, so that a page whose
// placeholder names the wrong context is refused when it is parsed, not served with a hole.
class MarkupScanner {
public:
    // False when the literal runs on from a bare attribute without a blank, / or >.
    bool feed(std::string_view literal) {
        if (needsBreak && !isBlank(literal[0]) && literal[0] != '/' && literal[0] != '>') {
            return false;
        }
        needsBreak = false;
        for (std::size_t i = 0; i < literal.size(); ++i) {
            step(literal, i);
        }
        return true;
    }

    // The one context that may stand at the current place, if any.
    std::optional<FieldContext> fits() const {
        if (needsBreak) {
            return std::nullopt;
        }
        switch (state) {
        case State::text:
            return FieldContext::html;
        case State::rawText:
            if (rawElement == "script") {
                return FieldContext::js;
            }
            if (rawElement == "title" || rawElement == "textarea") {
                return FieldContext::html;
            }
            return std::nullopt;
        case State::tag:
            return afterBlank ? std::optional(FieldContext::attrName) : std::nullopt;
        case State::quotedValue:
            if (attr.starts_with("on") || isOneOf(attr, codeAttributes)) {
                return std::nullopt;
            }
            if (isOneOf(attr, urlAttributes)) {
                return valueEmpty ? std::optional(FieldContext::url) : std::nullopt;
            }
            return FieldContext::attr;
        default:
            return std::nullopt;
        }
    }

    std::string place() const {
        if (needsBreak) {
            return "a tag, right after a bare attribute";
        }
        switch (state) {
        case State::text:
            return "HTML text";
        case State::rawText:
            return "the element " + rawElement;
        case State::declaration:
            return "a markup declaration";
        case State::comment:
            return "a comment";
        case State::tagOpen:
        case State::tagName:
            return "a tag name";
        case State::tag:
            return afterBlank ? "a tag" : "a tag, without a blank before it";
        case State::attrName:
        case State::afterAttrName:
        case State::beforeValue:
            return "the attribute " + attr + ", before its value";
        case State::quotedValue:
            return "the value of the attribute " + attr + (valueEmpty ? "" : ", after its start");
        case State::unquotedValue:
            return "the unquoted value of the attribute " + attr;
        }
        return "an unknown place";
    }

    // A field's text never moves the scanner: it is escaped to stay where it stands.
    void placed(FieldContext context) {
        valueEmpty = false;
        if (context == FieldContext::attrName) {
            needsBreak = true;
        }
    }

    bool pendingBreak() const { return needsBreak; }

    // Plain HTML text, outside every tag and element with text of its own: the one place where a
    // condition may open, switch or close, so that both of its branches start where they end.
    bool inText() const { return state == State::text && !needsBreak; }

private:
    enum class State {
        text,
        rawText, // script, style, title or textarea: only its end tag ends it
        declaration,
        comment,
        tagOpen, // a '<' that ends a literal, so a field would name the tag
        tagName,
        tag, // between attributes
        attrName,
        afterAttrName,
        beforeValue,
        quotedValue,
        unquotedValue,
    };

    void step(std::string_view s, std::size_t &i) {
        char c = s[i];
        auto rest = s.substr(i + 1);
        switch (state) {
        case State::text:
        case State::tagOpen:
            state = State::text;
            if (c != '<') {
                break;
            }
            if (!rest.empty() && isLetter(rest[0])) {
                openTag(false);
            } else if (rest.size() >= 2 && rest[0] == '/' && isLetter(rest[1])) {
                openTag(true);
                ++i;
            } else if (rest.starts_with("!--")) {
                state = State::comment;
                i += 3;
            } else if (!rest.empty() && (rest[0] == '!' || rest[0] == '?')) {
                state = State::declaration;
            } else if (rest.empty() || rest == "/") {
                state = State::tagOpen;
                i += rest.size();
            }
            break;
        case State::rawText:
            if (c == '<' && startsWithIgnoringCase(rest, "/" + rawElement)) {
                auto after = rest.substr(1 + rawElement.size());
                if (after.empty() || isBlank(after[0]) || after[0] == '/' || after[0] == '>') {
                    openTag(true);
                    tagName = rawElement;
                    i += 1 + rawElement.size();
                }
            }
            break;
        case State::declaration:
            if (c == '>') {
                state = State::text;
            }
            break;
        case State::comment:
            if (c == '-' && rest.starts_with("->")) {
                state = State::text;
                i += 2;
            }
            break;
        case State::tagName:
            if (isBlank(c) || c == '/') {
                inTag(isBlank(c));
            } else if (c == '>') {
                endTag();
            } else {
                tagName += lowerAscii(c);
            }
            break;
        case State::tag:
            if (isBlank(c) || c == '/') {
                afterBlank = isBlank(c);
            } else if (c == '>') {
                endTag();
            } else {
                state = State::attrName;
                attr = std::string(1, lowerAscii(c));
            }
            break;
        case State::attrName:
        case State::afterAttrName:
            if (isBlank(c)) {
                state = State::afterAttrName;
            } else if (c == '/') {
                inTag(false);
            } else if (c == '=') {
                state = State::beforeValue;
            } else if (c == '>') {
                endTag();
            } else if (state == State::attrName) {
                attr += lowerAscii(c);
            } else {
                state = State::attrName;
                attr = std::string(1, lowerAscii(c));
            }
            break;
        case State::beforeValue:
            if (c == '"' || c == '\'') {
                state = State::quotedValue;
                quote = c;
                valueEmpty = true;
            } else if (c == '>') {
                endTag();
            } else if (!isBlank(c)) {
                state = State::unquotedValue;
            }
            break;
        case State::quotedValue:
            if (c == quote) {
                inTag(false);
            } else {
                valueEmpty = false;
            }
            break;
        case State::unquotedValue:
            if (isBlank(c)) {
                inTag(true);
            } else if (c == '>') {
                endTag();
            }
            break;
        }
    }

    void openTag(bool isClosing) {
        state = State::tagName;
        tagName.clear();
        closing = isClosing;
    }

    void inTag(bool blank) {
        state = State::tag;
        afterBlank = blank;
    }

    void endTag() {
        state = State::text;
        if (!closing && (tagName == "script" || tagName == "style" || tagName == "title" ||
                         tagName == "textarea")) {
            state = State::rawText;
            rawElement = tagName;
        }
    }

    State state = State::text;
    std::string tagName;
    bool closing = false;
    bool afterBlank = false;
    std::string attr;
    char quote = '"';
    bool valueEmpty = true;
    std::string rawElement;
    bool needsBreak = false; // a bare attribute was just placed
};

std::string escapeFor(FieldContext context, std::string_view value) {
    switch (context) {
    case FieldContext::html:
    case FieldContext::attr:
        return escapeHtml(value);
    case FieldContext::url:
        return escapeUrlAttribute(value);
    case FieldContext::js:
        return quoteJsString(value);
    case FieldContext::attrName:
        return bareAttribute(value);
    }
    return {};
}

// {{else}} or {{end}}: the text of what is wrong, or empty when it fits.
std::string closeCondition(std::string_view action, const MarkupScanner &scanner,
                           std::vector<bool> &openConditions, HtmlTemplate &page) {
    if (openConditions.empty()) {
        return "{{" + std::string(action) + "}} without {{if}}";
    }
    if (!scanner.inText()) {
        return "{{" + std::string(action) + "}} cannot stand in " + scanner.place() +
               " (a condition stands in HTML text)";
    }
    if (action == "else") {
        if (openConditions.back()) {
            return "a second {{else}} in one {{if}}";
        }
        openConditions.back() = true;
        page.pieces.push_back({"", HtmlTemplate::Kind::otherwise});
    } else {
        openConditions.pop_back();
        page.pieces.push_back({"", HtmlTemplate::Kind::end});
    }
    return {};
}

} // namespace

ParsedTemplate parseHtmlTemplate(std::string name, std::string_view text) {
    ParsedTemplate result;
    result.page.name = name;
    MarkupScanner scanner;
    // Per open condition: whether its {{else}} has come.
    std::vector<bool> openConditions;
    int line = 1;
    auto where = [&] { return "template: " + name + ":" + std::to_string(line) + ": "; };
    while (!text.empty()) {
        auto open = text.find("{{");
        auto literal = text.substr(0, open);
        for (char c : literal) {
            line += c == '\n' ? 1 : 0;
        }
        if (!literal.empty()) {
            if (!scanner.feed(literal)) {
                result.error = Error(where() + "a bare attribute runs into the mark-up after it");
                return result;
            }
            result.page.pieces.push_back({std::string(literal)});
        }
        if (open == std::string_view::npos) {
            break;
        }
        text.remove_prefix(open + 2);
        auto close = text.find("}}");
        if (close == std::string_view::npos) {
            result.error = Error(where() + "unclosed action");
            return result;
        }
        auto action = trimBlanks(text.substr(0, close));
        if (action == "else" || action == "end") {
            auto error = closeCondition(action, scanner, openConditions, result.page);
            if (!error.empty()) {
                result.error = Error(where() + error);
                return result;
            }
            text.remove_prefix(close + 2);
            continue;
        }
        auto blank = action.find_first_of(" \t");
        auto keyword = action.substr(0, blank);
        auto field =
            blank == std::string_view::npos ? std::string_view() : trimBlanks(action.substr(blank));
        bool valid = field.size() >= 2 && field[0] == '.' && isNameChar(field[1], true);
        for (std::size_t i = 2; valid && i < field.size(); ++i) {
            valid = isNameChar(field[i], false);
        }
        if (keyword == "else" || keyword == "end") {
            result.error = Error(where() + "unexpected \"" + std::string(action) +
                                 "\" in action: {{" + std::string(keyword) + "}} takes no field");
            return result;
        }
        if (valid && keyword == "if") {
            if (!scanner.inText()) {
                result.error = Error(where() + "\"" + std::string(action) + "\" cannot stand in " +
                                     scanner.place() + " (a condition stands in HTML text)");
                return result;
            }
            openConditions.push_back(false);
            result.page.pieces.push_back(
                {std::string(field.substr(1)), HtmlTemplate::Kind::ifSet, FieldContext::html});
            text.remove_prefix(close + 2);
            continue;
        }
        auto known = std::find_if(contextNames.begin(), contextNames.end(),
                                  [&](const ContextName &c) { return c.keyword == keyword; });
        if (valid && known == contextNames.end()) {
            result.error = Error(where() + "unknown context \"" + std::string(keyword) + "\"");
            return result;
        }
        if (!valid) {
            result.error =
                Error(where() + "unexpected \"" + std::string(action) + "\" in action" +
                      (action.starts_with('.') ? ": a field names its context first" : ""));
            return result;
        }
        auto fits = scanner.fits();
        if (fits != known->context) {
            result.error = Error(where() + "\"" + std::string(action) + "\" cannot stand in " +
                                 scanner.place() +
                                 (fits ? " (it takes " + std::string(keywordOf(*fits)) + ")" : ""));
            return result;
        }
        scanner.placed(known->context);
        result.page.pieces.push_back(
            {std::string(field.substr(1)), HtmlTemplate::Kind::field, known->context});
        text.remove_prefix(close + 2);
    }
    if (scanner.pendingBreak()) {
        result.error = Error(where() + "the page ends right after a bare attribute");
    } else if (!openConditions.empty()) {
        result.error = Error(where() + "the page ends inside {{if}}: {{end}} is missing");
    }
    return result;
}

RenderedPage renderHtmlTemplate(const HtmlTemplate &page,
                                const std::map<std::string, std::string> &values) {
    RenderedPage result;
    // Per open condition: whether the branch being passed is kept. Fields in a branch that is
    // left out still need their values, so a page cannot lack one in only some of its states.
    std::vector<bool> kept;
    auto keeping = [&kept] { return std::find(kept.begin(), kept.end(), false) == kept.end(); };
    for (const auto &piece : page.pieces) {
        using Kind = HtmlTemplate::Kind;
        if (piece.kind == Kind::otherwise) {
            kept.back() = !kept.back();
            continue;
        }
        if (piece.kind == Kind::end) {
            kept.pop_back();
            continue;
        }
        if (piece.kind == Kind::literal) {
            if (keeping()) {
                result.html += piece.text;
            }
            continue;
        }
        auto found = values.find(piece.text);
        if (found == values.end()) {
            result.html.clear();
            result.error = Error("template: " + page.name + ": no value for field " + piece.text);
            return result;
        }
        if (piece.kind == Kind::ifSet) {
            kept.push_back(!found->second.empty());
        } else if (keeping()) {
            result.html += escapeFor(piece.context, found->second);
        }
    }
    return result;
}

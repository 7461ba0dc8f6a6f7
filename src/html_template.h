#pragma once

#include "base/error.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Where a field stands in the page, named by its placeholder; the value is escaped for that place.
enum class FieldContext {
    html,     // {{html .Name}}: HTML text, also inside <title> and <textarea>
    attr,     // {{attr .Name}}: a quoted attribute value (not a URL, event handler or style)
    url,      // {{url .Name}}: the start of a quoted URL attribute (href, src, action, ...)
    js,       // {{js .Name}}: inside <script>, as a complete quoted JavaScript string
    attrName, // {{attrname .Name}}: a bare attribute between the attributes of a tag
};

// An HTML page with placeholders, parsed once and filled per request. Besides the fields,
// {{if .Name}} ... {{else}} ... {{end}} keeps one of two stretches of HTML text: the first when the
// field's value is not empty.
struct HtmlTemplate {
    enum class Kind { literal, field, ifSet, otherwise, end };
    struct Piece {
        std::string text; // literal mark-up, or the field's name
        Kind kind = Kind::literal;
        FieldContext context = FieldContext::html;
    };
    std::string name;
    std::vector<Piece> pieces;
};

struct ParsedTemplate {
    HtmlTemplate page;
    Error error;
};

// Fails on a malformed placeholder, an unknown context, or a placeholder whose context does not
// match the place where it stands (so a page cannot put a value where its escaping is unsafe);
// on conditions that do not pair up, or that stand anywhere but in HTML text, where both of their
// branches start and end in the same place.
ParsedTemplate parseHtmlTemplate(std::string name, std::string_view text);

struct RenderedPage {
    std::string html;
    Error error;
};

// Fills every field with its value, escaped for its context. A field without a value is an error.
RenderedPage renderHtmlTemplate(const HtmlTemplate &page,
                                const std::map<std::string, std::string> &values);

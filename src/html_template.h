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

// An HTML page with placeholders, parsed once and filled per request.
struct HtmlTemplate {
    struct Piece {
        std::string text; // literal mark-up, or the field's name
        bool field = false;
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
// match the place where it stands (so a page cannot put a value where its escaping is unsafe).
ParsedTemplate parseHtmlTemplate(std::string name, std::string_view text);

struct RenderedPage {
    std::string html;
    Error error;
};

// Fills every field with its value, escaped for its context. A field without a value is an error.
RenderedPage renderHtmlTemplate(const HtmlTemplate &page,
                                const std::map<std::string, std::string> &values);

// The escapers behind the contexts. Each writes ill-formed UTF-8 as U+FFFD.
// HTML text or a quoted attribute value: < > & " ' escaped, NUL as U+FFFD.
std::string escapeHtml(std::string_view text);
// A URL for a quoted attribute: http, https and relative addresses only, anything else becomes
// "about:invalid"; bytes that do not belong in a URL are percent-encoded, then HTML-escaped.
std::string escapeUrlAttribute(std::string_view text);
// A double-quoted JavaScript string literal that can stand anywhere in a <script>: quotes,
// backslash, < > &, control characters, U+2028 and U+2029 as \uXXXX.
std::string quoteJsString(std::string_view text);
// The value itself when it is an allowed bare attribute ("checked") or empty; otherwise nothing.
std::string bareAttribute(std::string_view text);

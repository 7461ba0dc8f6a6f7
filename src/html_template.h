#pragma once

#include "src/error.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// An HTML page with {{.Name}} fields, parsed once and filled per request.
struct HtmlTemplate {
    struct Piece {
        std::string text; // literal mark-up, or the field's name
        bool field = false;
    };
    std::string name;
    std::vector<Piece> pieces;
};

struct ParsedTemplate {
    HtmlTemplate page;
    Error error;
};

ParsedTemplate parseHtmlTemplate(std::string name, std::string_view text);

// Fills every field with its value, escaped as HTML text. A field without a value is an error.
struct RenderedPage {
    std::string html;
    Error error;
};
RenderedPage renderHtmlTemplate(const HtmlTemplate &page,
                                const std::map<std::string, std::string> &values);

std::string escapeHtml(std::string_view text);

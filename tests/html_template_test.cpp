/*
 * Tests the HTML template engine. parseHtmlTemplate splits a named template into pieces and checks
 * that each {{context .Field}} placeholder and each {{if}}, {{else}} and {{end}} stands where its
 * context fits. renderHtmlTemplate then fills those pieces from a map of field values, escaping
 * each one by its context. The helpers put one value into a page that holds every context, cut
 * each field's text back out, and read it back as a browser would, so the round trip can be
 * compared with the original value. Both steps report failure through an error whose text names
 * the template, and for parse errors also the line.
 */
#include "base/utf8.h"
#include "src/assets.h"
#include "src/html_escape.h"
#include "src/html_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every context in its place, each field marked out so that its text can be cut out again.
constexpr const char *everyContext = "<p>[{{html .V}}]</p>"
                                     "<input title=\"[{{attr .V}}]\">"
                                     "<a href=\"{{url .V}}]\">link</a>"
                                     "<script>var v = [{{js .V}}];</script>"
                                     "<input type=checkbox {{attrname .V}} >";

// The text of each field after rendering, in the order fill cuts them out of everyContext.
struct Filled {
    std::string html, attr, url, js, attrName;
};

// Takes the text after the first occurrence of before, up to the next occurrence of after that
// begins past it. A missing marker shows up as a failed expectation in the calling test.
std::string between(const std::string &page, const std::string &before, const std::string &after) {
    auto start = page.find(before);
    EXPECT_NE(start, std::string::npos) << before;
    start += before.size();
    auto end = page.find(after, start);
    EXPECT_NE(end, std::string::npos) << after;
    return page.substr(start, end - start);
}

// Parses everyContext afresh and renders it with V set to value, then cuts out each field by the
// markers around it. The url field ends at ]" because everyContext gives url no opening bracket,
// so its value starts right after href=".
Filled fill(const std::string &value) {
    auto parsed = parseHtmlTemplate("t", everyContext);
    EXPECT_FALSE(parsed.error) << parsed.error.text();
    auto page = renderHtmlTemplate(parsed.page, {{"V", value}});
    EXPECT_FALSE(page.error) << page.error.text();
    return {between(page.html, "<p>[", "]</p>"), between(page.html, "title=\"[", "]\">"),
            between(page.html, "href=\"", "]\">"), between(page.html, "v = [", "];</script>"),
            between(page.html, "checkbox ", " >")};
}

// Reads HTML text back, knowing only the references the escaper writes.
std::string unescapeHtml(std::string text) {
    std::string out;
    // Walks the text once, trying the five references at each position. On a match it appends the
    // character and skips the rest of the reference, and the loop's ++i passes its last byte.
    // Example: for &#34;x the quote is appended at i=0, i is set to 4, and the increment reaches x
    // at 5.
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool matched = false;
        for (auto [entity, c] :
             {std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'}, std::pair{"&amp;", '&'},
              std::pair{"&#34;", '"'}, std::pair{"&#39;", '\''}}) {
            if (text.compare(i, std::string(entity).size(), entity) == 0) {
                out += c;
                i += std::string(entity).size() - 1;
                matched = true;
                break;
            }
        }
        if (!matched) {
            // An & that does not begin one of those five references means the escaper left it
            // bare, which fails the test.
            EXPECT_NE(text[i], '&') << "a bare & in " << text;
            out += text[i];
        }
    }
    return out;
}

// Reads a JavaScript string literal back, as a browser would: only \uXXXX escapes are allowed in
// it, and none of the characters that could end the string or the script stand in it raw.
std::string evaluateJsString(const std::string &literal) {
    // The literal must be wrapped in double quotes, and only the body between them is decoded.
    EXPECT_GE(literal.size(), 2u);
    EXPECT_EQ(literal.front(), '"');
    EXPECT_EQ(literal.back(), '"');
    auto body = literal.substr(1, literal.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        // No raw byte may be a quote, apostrophe, angle bracket, ampersand or line break, because
        // each of these could end the string or the script.
        EXPECT_EQ(std::string("\"'<>&\n\r").find(c), std::string::npos) << literal;
        if (c != '\\') {
            out += c;
            continue;
        }
        EXPECT_EQ(body.substr(i + 1, 1), "u") << literal;
        appendUtf8(out, static_cast<char32_t>(std::stoul(body.substr(i + 2, 4), nullptr, 16)));
        i += 5;
    }
    return out;
}

bool containsRawLineSeparator(const std::string &text) {
    return text.find("\xE2\x80\xA8") != std::string::npos ||
           text.find("\xE2\x80\xA9") != std::string::npos;
}

TEST(HtmlTemplate, HostileValuesStayTextInEveryContext) {
    const std::vector<std::string> hostile = {
        "<img src=x onerror=alert(1)>&",
        "\"><script>alert(1)</script>",
        "' onmouseover='alert(1)",
        "</script><script>alert(1)</script>",
        "<!--<script>",
        "javascript:alert(1)",
        " JaVaScRiPt:alert(1)",
        "java\tscript:alert(1)",
        "data:text/html,<script>alert(1)</script>",
        "\\\";alert(1)//",
        "a\xE2\x80\xA8"
        "b\xE2\x80\xA9"
        "c\n\r\x01\x7F",
        "checked onfocus=alert(1) autofocus",
        "`${alert(1)}`",
    };
    // For each value, the html, attr and url text holds none of < > " '. The html and attr text
    // read back to the value exactly, and the js literal evaluates back to it with no raw
    // separator.
    for (const auto &value : hostile) {
        SCOPED_TRACE(value);
        auto filled = fill(value);
        for (const auto &text : {filled.html, filled.attr, filled.url}) {
            EXPECT_EQ(text.find_first_of("<>\"'"), std::string::npos) << text;
        }
        EXPECT_EQ(unescapeHtml(filled.html), value);
        EXPECT_EQ(unescapeHtml(filled.attr), value);
        EXPECT_EQ(evaluateJsString(filled.js), value);
        EXPECT_FALSE(containsRawLineSeparator(filled.js));
        // None of these values is the one allowed name, so attrname writes nothing for any of
        // them.
        EXPECT_EQ(filled.attrName, "");

        auto url = unescapeHtml(filled.url);
        // A URL counts as relative when it has no colon, or when a slash comes before the first
        // colon, so a colon inside a path does not make it a scheme. Otherwise only about:invalid
        // or an http or https scheme may remain.
        bool relative = url.find(':') == std::string::npos || url.find('/') < url.find(':');
        EXPECT_TRUE(url == "about:invalid" || relative || url.starts_with("http:") ||
                    url.starts_with("https:"))
            << url;
    }
}

TEST(HtmlTemplate, EscapesExactly) {
    auto markup = fill("<img src=x onerror=alert(1)>&");
    EXPECT_EQ(markup.html, "&lt;img src=x onerror=alert(1)&gt;&amp;");
    EXPECT_EQ(markup.js, "\"\\u003cimg src=x onerror=alert(1)\\u003e\\u0026\"");

    auto quotes = fill("a\"b'c\\d");
    EXPECT_EQ(quotes.attr, "a&#34;b&#39;c\\d");
    EXPECT_EQ(quotes.js, "\"a\\u0022b\\u0027c\\u005cd\"");

    // Non-ASCII letters pass through raw in js.
    EXPECT_EQ(fill("é\xE2\x80\xA8").js, "\"é\\u2028\"");
    // An ill-formed byte cannot swallow the quote after it.
    EXPECT_EQ(fill("\xC3").js, "\"\\ufffd\"");
    EXPECT_EQ(fill("a\xFF<").html, "a\xEF\xBF\xBD&lt;");
    EXPECT_EQ(fill(std::string("a\0b", 3)).html, "a\xEF\xBF\xBD"
                                                 "b");
}

TEST(HtmlTemplate, UrlsPassOnlyForWebAndRelativeAddresses) {
    struct Case {
        std::string value, url;
    };
    // Allowed values are percent-encoded with lower-case hex: spaces, quotes, angle brackets,
    // parentheses, and each byte of non-ASCII text. The & becomes &amp; for the attribute, and the
    // empty value stays empty. Schemes are matched without regard to case. Any scheme other than
    // http or https, a leading space, or a line break inside the scheme gives about:invalid.
    const std::vector<Case> cases = {
        {"https://www.icloud.com/shortcuts/abc", "https://www.icloud.com/shortcuts/abc"},
        {"HTTP://example.com/", "HTTP://example.com/"},
        {"/shortcuts.png?a=1&b=2", "/shortcuts.png?a=1&amp;b=2"},
        {"//example.com/x", "//example.com/x"},
        {"a b\"<>'()", "a%20b%22%3c%3e%27%28%29"},
        {"https://例.com/", "https://%e4%be%8b.com/"},
        {"", ""},
        {"javascript:alert(1)", "about:invalid"},
        {"JAVASCRIPT:alert(1)", "about:invalid"},
        {"vbscript:x", "about:invalid"},
        {"data:text/html,x", "about:invalid"},
        {"mailto:a@b.c", "about:invalid"},
        {" http://padded", "about:invalid"},
        {"java\nscript:alert(1)", "about:invalid"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fill(c.value).url, c.url) << c.value;
    }
}

TEST(HtmlTemplate, BareAttributeTakesOnlyTheAllowedName) {
    // attrname writes its value only when it is exactly checked, in lower case and with nothing
    // around it; every other value, the empty one included, writes nothing.
    EXPECT_EQ(fill("checked").attrName, "checked");
    EXPECT_EQ(fill("").attrName, "");
    for (auto *other : {"disabled", "CHECKED", "checked ", "checked onclick=alert(1)", "x=\"y\""}) {
        EXPECT_EQ(fill(other).attrName, "") << other;
    }
}

TEST(HtmlTemplate, RenderingNeedsEveryField) {
    // Spaces around the context and the field inside the braces are allowed.
    auto parsed = parseHtmlTemplate("t", "<p>{{html .A}} {{ html  .B }}</p>");
    ASSERT_FALSE(parsed.error) << parsed.error.text();
    auto page = renderHtmlTemplate(parsed.page, {{"A", "1"}, {"B", "2"}, {"C", "unused"}});
    ASSERT_FALSE(page.error);
    EXPECT_EQ(page.html, "<p>1 2</p>");

    // Extra values in the map are ignored, but a field with no value fails the render with an
    // error that names the field and gives no line.
    auto missing = renderHtmlTemplate(parsed.page, {{"A", "1"}});
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error.text(), "template: t: no value for field B");
}

TEST(HtmlTemplate, RejectsMalformedPlaceholdersAndUnknownContexts) {
    // A placeholder needs its closing }}, a known lower-case context, and exactly one dotted field
    // name that starts with a letter and has no second part.
    for (auto *text :
         {"{{html .Name", "{{.Name}}", "{{html}}", "{{html Name}}", "{{html .}}", "{{html .9x}}",
          "{{html .a b}}", "{{html .a.b}}", "{{css .X}}", "{{HTML .X}}", "{{ }}"}) {
        EXPECT_TRUE(parseHtmlTemplate("t", text).error) << text;
    }
    EXPECT_EQ(parseHtmlTemplate("guide", "x\n{{html .a b}}").error.text(),
              "template: guide:2: unexpected \"html .a b\" in action");
    EXPECT_EQ(parseHtmlTemplate("guide", "{{css .X}}").error.text(),
              "template: guide:1: unknown context \"css\"");
}

TEST(HtmlTemplate, RejectsAPlaceholderWhoseContextDoesNotFitItsPlace) {
    // Each context is bound to a place. html goes in element text; attr goes in ordinary quoted
    // attribute values, among other text if need be; url goes at the very start of a link
    // attribute such as href or action; js goes in a script body; and attrname goes in a spot set
    // off by spaces among the attributes of a tag. Event handlers, style, srcset, srcdoc,
    // xlink:href, unquoted values, tag names, comments, the doctype and style elements take no
    // placeholder, and title takes no js.
    for (auto *text : {
             "<p>{{attr .X}}</p>",
             "<p>{{js .X}}</p>",
             "<p>{{attrname .X}}</p>",
             "<p title=\"{{html .X}}\">",
             "<p title=\"{{url .X}}\">",
             "<a href=\"{{attr .X}}\">",
             "<a href=\"/x?q={{url .X}}\">",
             "<form action='{{attr .X}}'>",
             "<p onclick=\"{{attr .X}}\">",
             "<p style=\"{{attr .X}}\">",
             "<img srcset=\"{{url .X}}\">",
             "<iframe srcdoc=\"{{attr .X}}\">",
             "<svg><a xlink:href=\"{{attr .X}}\">",
             "<input value={{attr .X}}>",
             "<input title=\"{{attrname .X}}\">",
             "<input{{attrname .X}}>",
             "<input type=checkbox {{attrname .X}}x>",
             "<input {{attrname .X}}{{attrname .Y}}>",
             "<input {{attrname .X}}",
             "<p {{attr .X}}>",
             "<{{html .X}}>",
             "</{{html .X}}>",
             "<script>var a = 1;</script><script>{{html .X}}</script>",
             "<script>var a = \"</p>\"; {{html .X}}</script>",
             "<style>p { color: {{html .X}} }</style>",
             "<!-- {{html .X}} -->",
             "<!DOCTYPE {{html .X}}>",
             "<title>{{js .X}}</title>",
         }) {
        EXPECT_TRUE(parseHtmlTemplate("t", text).error) << text;
    }
    // The error names the placeholder and the attribute, and for an attribute that takes another
    // context it also names that context.
    EXPECT_EQ(parseHtmlTemplate("t", "<p onclick=\"{{attr .X}}\">").error.text(),
              "template: t:1: \"attr .X\" cannot stand in the value of the attribute onclick");
    EXPECT_EQ(parseHtmlTemplate("t", "<a href=\"{{attr .X}}\">").error.text(),
              "template: t:1: \"attr .X\" cannot stand in the value of the attribute href "
              "(it takes url)");
}

TEST(HtmlTemplate, AcceptsEachContextInItsPlace) {
    // Tag and attribute names match without regard to case, and values may use either quote. A
    // script end tag may carry trailing space, and a </p> inside a script string does not end the
    // script. A quote inside a comment opens no attribute, and a lone < or & in text stays text.
    for (auto *text : {
             "<title>{{html .X}}</title><p>{{html .Y}}</p>",
             "<textarea name=t>{{html .X}}</textarea>",
             "<a class=x href='{{url .X}}/more'>{{html .Y}}</a>",
             "<form action=\"{{url .X}}\"></form>",
             "<input type=checkbox {{attrname .X}}>",
             "<input type=\"checkbox\" {{attrname .X}}/>",
             "<input data-x=\"a {{attr .X}} b\" {{attrname .Y}} value='{{attr .Z}}'>",
             "<SCRIPT type=\"module\">const a = {{js .X}}, b = \"</p>\";</SCRIPT >"
             "<p>{{html .Y}}</p>",
             "<!-- <p title=\" --><p>{{html .X}}</p>",
             "<!DOCTYPE html><p>1 < 2 & {{html .X}}</p>",
         }) {
        auto parsed = parseHtmlTemplate("t", text);
        EXPECT_FALSE(parsed.error) << text << ": " << parsed.error.text();
    }
}

TEST(HtmlTemplate, ConditionsKeepOneBranch) {
    struct Case {
        const char *text;
        std::map<std::string, std::string> values;
        std::string html;
    };
    // An {{if}} keeps its first branch when the field is non-empty, and the {{else}} branch, or
    // nothing, when it is empty. Branches nest and may hold placeholders of their own.
    const std::vector<Case> cases = {
        {"<p>{{if .A}}yes{{else}}no{{end}}</p>", {{"A", "x"}}, "<p>yes</p>"},
        {"<p>{{if .A}}yes{{else}}no{{end}}</p>", {{"A", ""}}, "<p>no</p>"},
        {"<p>{{if .A}}only{{end}}.</p>", {{"A", ""}}, "<p>.</p>"},
        {"{{if .A}}<a href=\"{{url .U}}\">{{html .U}}</a>{{else}}<b>{{html .B}}</b>{{end}}",
         {{"A", "1"}, {"U", "/x"}, {"B", "<"}},
         "<a href=\"/x\">/x</a>"},
        {"{{if .A}}<a href=\"{{url .U}}\">{{html .U}}</a>{{else}}<b>{{html .B}}</b>{{end}}",
         {{"A", ""}, {"U", "/x"}, {"B", "<"}},
         "<b>&lt;</b>"},
        {"{{if .A}}1{{if .B}}2{{else}}3{{end}}{{else}}4{{if .B}}5{{end}}{{end}}",
         {{"A", "a"}, {"B", ""}},
         "13"},
        {"{{if .A}}1{{if .B}}2{{else}}3{{end}}{{else}}4{{if .B}}5{{end}}{{end}}",
         {{"A", ""}, {"B", "b"}},
         "45"},
        {"{{ if  .A }}<p>a</p>{{ else }}<p>b</p>{{ end }}", {{"A", "x"}}, "<p>a</p>"},
    };
    for (const auto &c : cases) {
        auto parsed = parseHtmlTemplate("t", c.text);
        ASSERT_FALSE(parsed.error) << c.text << ": " << parsed.error.text();
        auto page = renderHtmlTemplate(parsed.page, c.values);
        ASSERT_FALSE(page.error) << c.text << ": " << page.error.text();
        EXPECT_EQ(page.html, c.html) << c.text;
    }

    // A field in the branch that is left out still needs its value.
    auto parsed = parseHtmlTemplate("t", "{{if .A}}{{html .B}}{{end}}");
    ASSERT_FALSE(parsed.error);
    // A field missing from the map is an error whether it is the condition's field or one inside
    // the branch left out.
    EXPECT_EQ(renderHtmlTemplate(parsed.page, {{"A", ""}}).error.text(),
              "template: t: no value for field B");
    EXPECT_EQ(renderHtmlTemplate(parsed.page, {{"B", ""}}).error.text(),
              "template: t: no value for field A");
}

TEST(HtmlTemplate, RejectsConditionsThatDoNotPairOrStandOutsideText) {
    struct Case {
        const char *text;
        std::string error;
    };
    // Conditions must pair up. An {{if}} takes exactly one dotted field and at most one {{else}},
    // while {{else}} and {{end}} take no field. Each of the three must stand in HTML text, not in
    // an attribute value, a tag, a script, a title or a comment. The error for a missing {{end}}
    // gives the line on which the page ends.
    const std::vector<Case> cases = {
        {"<p>{{else}}</p>", "template: t:1: {{else}} without {{if}}"},
        {"<p>{{end}}</p>", "template: t:1: {{end}} without {{if}}"},
        {"<p>{{if .A}}a\n</p>", "template: t:2: the page ends inside {{if}}: {{end}} is missing"},
        {"{{if .A}}a{{else}}b{{else}}c{{end}}", "template: t:1: a second {{else}} in one {{if}}"},
        {"{{if .A}}{{if .B}}{{end}}",
         "template: t:1: the page ends inside {{if}}: {{end}} is missing"},
        {"<p class=\"{{if .A}}x{{end}}\">",
         "template: t:1: \"if .A\" cannot stand in the value of the attribute class (a condition "
         "stands in HTML text)"},
        {"<input {{if .A}}checked{{end}}>",
         "template: t:1: \"if .A\" cannot stand in a tag (a condition stands in HTML text)"},
        {"{{if .A}}<p class=\"{{else}}\">{{end}}",
         "template: t:1: {{else}} cannot stand in the value of the attribute class (a condition "
         "stands in HTML text)"},
        {"{{if .A}}<script>{{end}}</script>",
         "template: t:1: {{end}} cannot stand in the element script (a condition stands in HTML "
         "text)"},
        {"<title>{{if .A}}a{{end}}</title>",
         "template: t:1: \"if .A\" cannot stand in the element title (a condition stands in HTML "
         "text)"},
        {"{{if .A}}<!-- {{end}} -->",
         "template: t:1: {{end}} cannot stand in a comment (a condition stands in HTML text)"},
        {"{{if A}}a{{end}}", "template: t:1: unexpected \"if A\" in action"},
        {"{{if}}a{{end}}", "template: t:1: unexpected \"if\" in action"},
        {"{{else .A}}", "template: t:1: unexpected \"else .A\" in action: {{else}} takes no field"},
        {"{{if .A}}{{end .A}}",
         "template: t:1: unexpected \"end .A\" in action: {{end}} takes no field"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseHtmlTemplate("t", c.text).error.text(), c.error) << c.text;
    }
}

TEST(HtmlTemplate, TheEmbeddedPagesParseAndFillEveryField) {
    struct Case {
        const char *name;
        std::string_view text;
        std::vector<const char *> fields;
    };
    const std::vector<Case> cases = {
        {"guide",
         assets::guideTemplate(),
         {"ShortcutsURL", "ShortcutsPublished", "ExecPath", "IsAutoRun", "HostName", "LocalIP",
          "Port", "Password", "Notify", "ConnectedDevices", "Version"}},
        {"phone", assets::phoneTemplate(), {"Recipe", "Version"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseHtmlTemplate(c.name, c.text);
        ASSERT_FALSE(parsed.error) << parsed.error.text();
        std::map<std::string, std::string> values;
        // Empty values are enough, since rendering only needs each field to be present; an empty
        // condition field takes its else branch.
        for (auto *field : c.fields) {
            values[field] = "";
        }
        EXPECT_FALSE(renderHtmlTemplate(parsed.page, values).error);
        // Walking the parsed pieces names each field or condition that is used but not in the
        // list.
        for (const auto &piece : parsed.page.pieces) {
            if (piece.kind == HtmlTemplate::Kind::field ||
                piece.kind == HtmlTemplate::Kind::ifSet) {
                EXPECT_TRUE(values.contains(piece.text)) << piece.text;
            }
        }
    }
}

} // namespace

#include "src/assets.h"
#include "src/html_template.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlTemplate, FillsFieldsWithEscapedValues) {
    auto parsed = parseHtmlTemplate("t", "<p>{{.Name}} on {{ .Port }}</p>");
    ASSERT_FALSE(parsed.error) << parsed.error.text();
    auto page = renderHtmlTemplate(parsed.page, {{"Name", "<b>&\"'"}, {"Port", "9273"}});
    ASSERT_FALSE(page.error);
    EXPECT_EQ(page.html, "<p>&lt;b&gt;&amp;&#34;&#39; on 9273</p>");

    auto missing = renderHtmlTemplate(parsed.page, {{"Name", "x"}});
    EXPECT_TRUE(missing.error);
}

TEST(HtmlTemplate, RejectsMalformedActions) {
    for (auto *text : {"{{.Name", "{{Name}}", "{{.}}", "{{.9x}}", "a\n{{ .a b }}"}) {
        EXPECT_TRUE(parseHtmlTemplate("t", text).error) << text;
    }
    EXPECT_EQ(parseHtmlTemplate("guide", "x\n{{.a b}}").error.text(),
              "template: guide:2: unexpected \".a b\" in action");
}

TEST(HtmlTemplate, TheEmbeddedGuideParses) {
    EXPECT_FALSE(parseHtmlTemplate("guide", assets::guideTemplate()).error);
}

} // namespace

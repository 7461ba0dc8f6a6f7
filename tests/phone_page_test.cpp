/*
 * Tests the /phone page: its headers, its escaped recipe text with the version footer, and which
 * hosts and peers it answers. unescapeHtml turns the five entities back into characters, so the
 * page's pre block can be compared with assets::phoneRecipe(). The last test calls
 * phonePageHandler directly with a hand-built HttpRequest, so it can set peer addresses that the
 * running server cannot receive.
 */
#include "src/assets.h"
#include "src/html_template.h"
#include "src/server/phone_page.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Reads back HTML text written by the escaper.
std::string unescapeHtml(const std::string &text) {
    // Scans left to right and tries each entity at position i. On a match it appends the character
    // and skips the rest of the entity, so "&amp;lt;" yields "&lt;" and not "<", because the scan
    // resumes after "&amp;".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool matched = false;
        for (auto [entity, c] :
             {std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'}, std::pair{"&amp;", '&'},
              std::pair{"&#34;", '"'}, std::pair{"&#39;", '\''}}) {
            std::string name(entity);
            if (text.compare(i, name.size(), name) == 0) {
                out += c;
                // Minus one because the loop's own ++i also advances past the entity's last
                // character.
                i += name.size() - 1;
                matched = true;
                break;
            }
        }
        // Anything that starts no entity, a lone '&' included, is copied as it is.
        if (!matched) {
            out += text[i];
        }
    }
    return out;
}

TEST(PhonePage, ShowsTheWholeRecipeAsTextWithTheVersion) {
    RuntimeSettings settings;
    settings.password = "s3cret";
    // A password is set, yet the page is fetched without one and still gets 200; the last check
    // shows that password never reaches the error log.
    TestServer server(settings);

    // No password: the page holds none, and it answers to this computer alone.
    auto reply = server.client().get("/phone");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(reply->header("Cache-Control"), "no-store");
    EXPECT_EQ(reply->header("X-Frame-Options"), "DENY");
    EXPECT_EQ(reply->header("Content-Security-Policy"), "frame-ancestors 'none'");

    const auto &page = reply->body;
    auto start = page.find("<pre>");
    auto end = page.find("</pre>");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // 5 is the length of "<pre>", so shown is only the text between the tags. This relies on the
    // first "<pre>" and the first "</pre>" framing the recipe.
    auto shown = page.substr(start + 5, end - start - 5);
    EXPECT_EQ(unescapeHtml(shown), assets::phoneRecipe());
    // The recipe's own mark-up, such as <Unknown Device>, stays text.
    EXPECT_NE(shown.find("&lt;Unknown Device&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<Unknown Device>"), std::string::npos);
    EXPECT_NE(page.find("<footer>Tandempaste " + std::string(assets::version()) + "</footer>"),
              std::string::npos);
    EXPECT_FALSE(server.errors.contains("s3cret"));
}

TEST(PhonePage, AnswersOnlyToThisComputerUnderItsOwnName) {
    TestServer server;
    auto port = std::to_string(server.port());
    struct Case {
        std::string host;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"localhost:" + port, 200, ""},
        {"127.0.0.1:" + port, 200, ""},
        {"[::1]", 200, ""},
        {"evil.example", 403, R"({"error":"forbidden"})"},
        {"10.0.0.1", 403, ""},
    };
    for (const auto &c : cases) {
        auto reply = server.client().get("/phone", {{"Host", c.host}});
        ASSERT_TRUE(reply) << c.host;
        EXPECT_EQ(reply->status, c.status) << c.host;
        if (c.status == 403) {
            EXPECT_EQ(reply->body, c.body) << c.host;
        }
    }
}

// Peers other than this computer cannot reach the test's server, so the handler is called as the
// server would call it.
TEST(PhonePage, RefusesOtherPeersAndHostlessRequests) {
    TestServer server;
    struct Case {
        std::string peer;
        std::optional<std::string> host;
        int status;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "localhost", 200},
        {"::ffff:127.0.0.1", "localhost", 200},
        {"192.168.1.5", "localhost", 403},
        {"127.0.0.1", std::nullopt, 403},
    };
    for (const auto &c : cases) {
        HttpRequest request;
        request.remoteAddr = c.peer;
        request.headers.push_back({"X-Forwarded-For", "127.0.0.1"});
        if (c.host) {
            request.headers.push_back({"Host", *c.host});
        }
        HttpResponse response;
        Exchange exchange{request, response, {}, {}};
        // Called with the app and its phonePage, as the server passes them. X-Frame-Options is
        // expected even on refusals.
        phonePageHandler(server.app, exchange, server.app.phonePage);
        EXPECT_EQ(response.status, c.status) << c.peer;
        EXPECT_EQ(response.header("X-Frame-Options"), "DENY") << c.peer;
        if (c.status == 403) {
            EXPECT_EQ(response.body, "") << c.peer;
        }
    }
}

} // namespace

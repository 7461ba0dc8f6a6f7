/*
 * Tests the guide page served at the root path: its texts and their order, the program state shown
 * in it, escaping of hostile values, its caching and framing headers, the auto-run status under
 * registry failures, and which peers and Host names it answers. Most tests build a TestServer,
 * arrange its in-memory registry, network and clock, then fetch the page through the server's
 * client and search the HTML for exact substrings. The last two tests call guideHandler directly
 * with a request they build.
 */
#include "src/assets.h"
#include "src/html_template.h"
#include "src/local_time.h"
#include "src/server/guide.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// Port 9273 and the password are the values the page's HOST/PORT/PASSWORD table and settings form
// are checked for. A notify of 1 by default makes the notify box ticked.
RuntimeSettings settingsWith(std::string password, std::int64_t notify = 1) {
    RuntimeSettings settings;
    settings.port = 9273;
    settings.password = std::move(password);
    settings.notify = notify;
    return settings;
}

// One up interface with one address; {192, 168, 1, 20} is expected on the page as 192.168.1.20.
NetworkInterface ethernet(std::vector<std::uint8_t> address) {
    NetworkInterface result;
    result.name = "eth0";
    result.up = true;
    result.addresses = {std::move(address)};
    return result;
}

// An empty host adds no Host header here.
std::optional<Reply> getGuide(TestServer &server, const std::string &host = "") {
    auto client = server.client();
    Headers headers;
    if (!host.empty()) {
        headers.emplace_back("Host", host);
    }
    return client.get("/", headers);
}

std::string getPage(TestServer &server) {
    auto reply = getGuide(server);
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return from the function, and
    // this one returns a value. A failed fetch yields an empty page, so later searches fail
    // instead of crashing.
    EXPECT_TRUE(reply);
    if (!reply) {
        return "";
    }
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->header("Content-Type"), "text/html; charset=utf-8");
    return reply->body;
}

// The text between a line's label and the end of its paragraph.
std::string lineAfter(const std::string &page, const std::string &label) {
    // For example, with the label "开机自启状态(AutoRun Status)：" and page text ending in "是(Yes)</p>",
    // the result is "是(Yes)".
    auto start = page.find(label);
    EXPECT_NE(start, std::string::npos) << label;
    if (start == std::string::npos) {
        return "";
    }
    start += label.size();
    // Without a closing </p>, find gives npos and the count covers the rest of the page.
    return page.substr(start, page.find("</p>", start) - start);
}

// The whole tag that holds the attribute text.
std::string tagWith(const std::string &page, const std::string &part) {
    auto at = page.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    if (at == std::string::npos) {
        return "";
    }
    // Searches back from the match to the opening '<' and forward to the next '>'. For example,
    // the part name="notify" inside <input type="checkbox" name="notify" checked> yields that
    // whole input tag.
    auto start = page.rfind('<', at);
    return page.substr(start, page.find('>', at) - start + 1);
}

// Polls as a device with the password "pw", which the tests that call this configure, so each poll
// lists the name with the clock's current second.
void poll(TestServer &server, const std::string &name) {
    auto reply = server.client().get(
        "/poll", {{"X-Client-Name", name}, {"X-Password", "pw"}, {"X-Version", "0"}});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
}

TEST(GuidePage, ShowsEveryTextInItsOrderWithTheProgramsState) {
    TestServer server(settingsWith("s3cret"));
    server.app.shortcutsUrl = "https://www.icloud.com/shortcuts/0123456789abcdef";
    server.app.execPath = "C:\\Tools\\tandempaste.exe";
    server.app.autoRun.entry.Exec = "\"C:\\Tools\\tandempaste.exe\" -password s3cret";
    server.registry.put("Tandempaste", registryString(server.app.autoRun.entry.Exec));
    server.network.setHostName("desk");
    server.network.set({ethernet({192, 168, 1, 20})});

    auto page = getPage(server);
    const std::vector<std::string> inOrder = {
        "<title>Tandempaste 使用教程 | Guide</title>",
        "<h1>Tandempaste 使用教程 | Guide</h1>",
        "程序运行信息(Info)",
        "当前路径(Run as)：C:\\Tools\\tandempaste.exe</p>",
        "开机自启状态(AutoRun Status)：是(Yes)</p>",
        "已连接设备(Connected Devices)：</p>",
        "<hr>",
        "使用说明(Manual)",
        "<ol>",
        "使用iPhone自带摄像头扫描以下二维码，安装快捷指令(Scan and install shortcut)",
        "<a href=\"https://www.icloud.com/shortcuts/0123456789abcdef\">",
        "<img src=\"/shortcuts.png\" alt=\"shortcuts\" width=\"100\" height=\"100\">",
        "编辑快捷指令，填写表单(Edit form)",
        "<td>HOST</td><td><b>desk.local</b> 或者 <b>192.168.1.20</b></td>",
        "<td>PORT</td><td><b>9273</b></td>",
        "<td>PASSWORD</td><td><b>s3cret</b></td>",
        "<hr>",
        "高级配置(Settings)",
        "<details>",
        "<summary>Click to expand</summary>",
        "NOTE:",
        "e.g. <code>./tandempaste -port 9273 -notify 1 -password ",
        "CHANGE PORT:",
        "name=\"port\" value=\"9273\"",
        "CHANGE PASSWORD:",
        "name=\"password\" value=\"s3cret\"",
        "NOTIFY:",
        "type=\"checkbox\"",
        "Submit",
        "</details>",
        "<footer>Tandempaste " + std::string(assets::version()) + "</footer>",
        "var password = \"s3cret\";",
        "var currentPort = \"9273\";",
        "fetch(\"/settings\"",
    };
    // Each search starts just after the previous match, so a text found only earlier in the page
    // fails as out of order.
    std::size_t at = 0;
    for (const auto &text : inOrder) {
        auto found = page.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
        at = found + text.size();
    }
    // settingsWith defaults notify to 1, so the notify input carries checked.
    EXPECT_NE(tagWith(page, "name=\"notify\"").find(" checked"), std::string::npos);
    EXPECT_EQ(page.find("<details open"), std::string::npos);
    EXPECT_EQ(page.find("<form action"), std::string::npos);
    // A published shortcut needs no recipe.
    EXPECT_EQ(page.find("/phone"), std::string::npos);
    // The stored value equals the configured Exec, so the status reads Yes and no warning is
    // logged.
    EXPECT_EQ(server.errors.text().find("[Warn]"), std::string::npos);
}

TEST(GuidePage, ADevelopmentBuildLeadsToTheRecipeInsteadOfAQrCode) {
    TestServer server(settingsWith("s3cret"));
    server.app.shortcutsUrl = std::string(assets::placeholderShortcutsUrl());

    auto page = getPage(server);
    const std::vector<std::string> inOrder = {
        "使用说明(Manual)",
        "This build has no published shortcut: its link is a\ndevelopment placeholder.",
        "<a href=\"/phone\">手动创建快捷指令(How to build the shortcut)</a>",
        "编辑快捷指令，填写表单(Edit form)",
        "<footer>Tandempaste " + std::string(assets::version()) + "</footer>",
    };
    std::size_t at = 0;
    for (const auto &text : inOrder) {
        auto found = page.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
        at = found + text.size();
    }
    // Neither the QR image nor the placeholder link may leak into the page.
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find(std::string(assets::placeholderShortcutsUrl())), std::string::npos);
    EXPECT_EQ(page.find("Scan and install shortcut"), std::string::npos);

    // The link leads to the recipe, served to this computer like the guide page.
    auto recipe = server.client().get("/phone");
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->status, 200);
}

TEST(GuidePage, IsNeverCachedOrFramed) {
    TestServer server(settingsWith("s3cret"));
    // Each host name, one of them built on the configured host name, must get all three headers.
    for (const char *host : {"localhost", "evil-but-local.example"}) {
        server.network.setHostName("evil-but-local");
        auto reply = getGuide(server, host);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header("Cache-Control"), "no-store") << host;
        EXPECT_EQ(reply->header("X-Frame-Options"), "DENY") << host;
        EXPECT_EQ(reply->header("Content-Security-Policy"), "frame-ancestors 'none'") << host;
    }
}

TEST(GuidePage, ListsEachDeviceWithItsLastPollInLocalTime) {
    TestServer server(settingsWith("pw"));
    // The first poll happens at the clock's current second and the second poll 65 seconds later,
    // so the two listed times differ by one minute and five seconds.
    auto first = server.clock.second();
    poll(server, "iPhone");
    server.clock.advance(std::chrono::seconds(65));
    poll(server, "iPad");

    auto line = lineAfter(getPage(server), "已连接设备(Connected Devices)：");
    auto iPhone = "iPhone(" + formatLocalDateTime(atSecond(first)) + "), ";
    auto iPad = "iPad(" + formatLocalDateTime(atSecond(first + 65)) + "), ";
    // The device order is not fixed, so both orders pass; every entry, the last one included, ends
    // with ", ".
    EXPECT_TRUE(line == iPhone + iPad || line == iPad + iPhone) << line;
    EXPECT_TRUE(std::regex_match(line, std::regex("(iPhone|iPad)\\(\\d{4}/\\d\\d/\\d\\d "
                                                  "\\d\\d:\\d\\d:\\d\\d\\), "
                                                  "(iPhone|iPad)\\(\\d{4}/\\d\\d/\\d\\d "
                                                  "\\d\\d:\\d\\d:\\d\\d\\), ")))
        << line;
}

TEST(GuidePage, HostileNamesAndPasswordsStayText) {
    // The password closes an attribute, a quoted script string and a script element, and ends in a
    // backslash that would escape a closing quote.
    const std::string password = "\"'></script><script>alert(1)</script><!--\\";
    TestServer server(settingsWith(password));
    server.network.setHostName("<b>host</b>");
    auto reply = server.client().get("/poll", {{"X-Client-Name", "<img src=x onerror=alert(1)>&"},
                                               {"X-Password", password},
                                               {"X-Version", "0"}});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);

    auto page = getPage(server);
    EXPECT_TRUE(lineAfter(page, "已连接设备(Connected Devices)：")
                    .starts_with("&lt;img src=x onerror=alert(1)&gt;&amp;("));
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("<b>host</b>"), std::string::npos);
    // In HTML text the host name is escaped and still gets the .local suffix.
    EXPECT_NE(page.find("<b>&lt;b&gt;host&lt;/b&gt;.local</b>"), std::string::npos);
    EXPECT_NE(page.find("<b>&#34;&#39;&gt;&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"
                        "&lt;!--\\</b>"),
              std::string::npos);
    EXPECT_NE(page.find("value=\"&#34;&#39;&gt;&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("var password = \"\\u0022\\u0027\\u003e\\u003c/script\\u003e"),
              std::string::npos);
    // The page keeps exactly its own script and image.
    EXPECT_EQ(page.find("<script>"), page.rfind("<script>"));
    EXPECT_EQ(page.find("</script>"), page.rfind("</script>"));
    EXPECT_EQ(page.find("<img"), page.rfind("<img"));
    // No comment opener survives, so the password's trailing <!-- is escaped too.
    EXPECT_EQ(page.find("<!--"), std::string::npos);
}

TEST(GuidePage, ShowsTheLoginStartStatus) {
    const std::string warning = "[Warn] Unable to query AutoRun status: ";
    struct Case {
        const char *what;
        std::function<void(TestServer &)> arrange;
        std::string shown;
        std::string logged;
    };
    // Only a value equal to the configured Exec counts as registered. Read failures show No and
    // log the Windows message after the warning prefix.
    const std::vector<Case> cases = {
        {"registered",
         [](TestServer &s) { s.registry.put("Tandempaste", registryString("tandempaste")); },
         "是(Yes)", ""},
        {"registered for another command line",
         [](TestServer &s) { s.registry.put("Tandempaste", registryString("other.exe")); },
         "否(No)", ""},
        {"not registered", [](TestServer &) {}, "否(No)", ""},
        {"the value cannot be read",
         [](TestServer &s) {
             s.registry.put("Tandempaste", registryString("tandempaste"));
             // Access denied on read, whose category message is expected in the log.
             s.registry.failReadsWith(5);
         },
         "否(No)", warning + "Access is denied."},
        {"the Run key is missing", [](TestServer &s) { s.registry.removeRunKey(); }, "否(No)",
         warning + "The system cannot find the file specified."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server for each case, so registry arrangements never carry over from one case to
        // the next.
        TestServer server(settingsWith(""));
        server.app.autoRun.entry.Exec = "tandempaste";
        c.arrange(server);
        auto page = getPage(server);
        EXPECT_EQ(lineAfter(page, "开机自启状态(AutoRun Status)："), c.shown);
        if (c.logged.empty()) {
            EXPECT_FALSE(server.errors.contains("[Warn]")) << server.errors.text();
        } else {
            // The leading space and the trailing newline make the whole message match, not just a
            // prefix of it.
            EXPECT_TRUE(server.errors.contains(" " + c.logged + "\n")) << server.errors.text();
        }
        // Every key opened while rendering must be closed again, on success and on failure alike.
        EXPECT_EQ(server.registry.openKeys(), 0);
    }
}

TEST(GuidePage, RendersWithoutHostNameOrAddresses) {
    TestServer server(settingsWith("", 0));
    // No host name leaves .local alone in the HOST cell. A failing interface listing leaves the
    // address empty and logs the error text.
    server.network.setHostName(std::nullopt);
    server.network.failWith(std::make_error_code(std::errc::permission_denied));

    auto page = getPage(server);
    EXPECT_NE(page.find("<td>HOST</td><td><b>.local</b> 或者 <b></b></td>"), std::string::npos);
    EXPECT_NE(page.find("<td>PASSWORD</td><td><b></b></td>"), std::string::npos);
    EXPECT_TRUE(server.errors.contains(
        "cannot get interfaces: " + std::make_error_code(std::errc::permission_denied).message()));
    // Notifications off: the box is not ticked.
    EXPECT_EQ(tagWith(page, "name=\"notify\"").find("checked"), std::string::npos);
}

TEST(GuidePage, AnswersOnlyToThisComputerUnderItsOwnName) {
    TestServer server(settingsWith("s3cret"));
    auto port = std::to_string(server.port());
    // Names that are not this computer's are refused for every route; names of this computer that
    // are not loopback names are refused by the page itself.
    const std::string foreign = R"({"error":"forbidden"})";
    struct Case {
        std::string host;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:" + port, 200, ""},
        {"localhost:" + port, 200, ""},
        {"LocalHost", 200, ""},
        {"[::1]:" + port, 200, ""},
        {"[::1]", 200, ""},
        {"127.8.9.10", 200, ""},
        {"evil.example", 403, foreign},
        {"evil.example:" + port, 403, foreign},
        {"localhost.evil.example", 403, foreign},
        {"127.0.0.1.evil.example", 403, foreign},
        {"localhost:" + port + "x", 403, foreign},
        {"127.0.0.256", 403, foreign},
        {"localhost:", 403, ""},
        {"[::2]:" + port, 403, ""},
        {"10.0.0.1", 403, ""},
    };
    for (const auto &c : cases) {
        auto reply = getGuide(server, c.host);
        ASSERT_TRUE(reply) << c.host;
        EXPECT_EQ(reply->status, c.status) << c.host;
        // Foreign names get the JSON refusal; the page's own refusals have an empty body.
        if (c.status == 403) {
            EXPECT_EQ(reply->body, c.body) << c.host;
        }
    }
}

// Peers other than this computer cannot reach the test's server, so the handler is called as the
// server would call it.
TEST(GuidePage, RefusesOtherPeersAndHostlessRequestsBeforeLookingAtAnything) {
    TestServer server(settingsWith("s3cret"));
    // The real guide template, parsed once and reused for every direct call.
    auto guide = parseHtmlTemplate("guide", assets::guideTemplate());
    ASSERT_FALSE(guide.error);
    struct Case {
        std::string peer;
        std::optional<std::string> host;
        int status;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "localhost", 200},
        {"127.3.2.1", "localhost", 200},
        {"::1", "localhost", 200},
        {"::ffff:127.0.0.1", "localhost", 200},
        {"192.168.1.5", "localhost", 403},
        {"::ffff:192.168.1.5", "localhost", 403},
        {"fe80::1", "localhost", 403},
        {"128.0.0.1", "localhost", 403},
        {"", "localhost", 403},
        {"127.0.0.1", std::nullopt, 403},
    };
    // Four cases answer 200, which matches the four registry opens checked after the loop.
    for (const auto &c : cases) {
        HttpRequest request;
        request.remoteAddr = c.peer;
        // Forwarding headers name no peer.
        request.headers.push_back({"X-Forwarded-For", "127.0.0.1"});
        request.headers.push_back({"X-Real-IP", "127.0.0.1"});
        if (c.host) {
            request.headers.push_back({"Host", *c.host});
        }
        HttpResponse response;
        Exchange exchange{request, response, {}, {}};
        guideHandler(server.app, exchange, guide.page);
        EXPECT_EQ(response.status, c.status) << c.peer;
        if (c.status == 403) {
            EXPECT_EQ(response.body, "") << c.peer;
        }
    }
    // Refused requests never reached the registry.
    EXPECT_EQ(server.registry.accessRequested().size(), 4u);
}

TEST(GuidePage, AFailedRenderingIsAServerError) {
    TestServer server;
    // Parsing succeeds here; the template only fails when rendering, because .Missing has no
    // value.
    auto partial = parseHtmlTemplate("guide", "<p>{{html .Port}} {{html .Missing}}</p>");
    ASSERT_FALSE(partial.error);
    HttpRequest request;
    request.remoteAddr = "127.0.0.1";
    request.headers.push_back({"Host", "localhost"});
    HttpResponse response;
    Exchange exchange{request, response, {}, {}};
    guideHandler(server.app, exchange, partial.page);
    // A failed rendering sends 500 with no partial page and logs the template error.
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "");
    EXPECT_TRUE(server.errors.contains("template: guide: no value for field Missing"));
}

} // namespace

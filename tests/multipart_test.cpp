/*
 * Tests reading multipart/form-data: parseMultipartForm turns a body and its boundary into a map
 * of text fields, or nothing when the body is malformed, and multipartBoundary takes the boundary
 * out of a Content-Type value. The parse cases use the boundary B and are built from part where
 * the layout is regular. The last test posts malformed forms to a TestServer and checks that it
 * answers 400 without starting or ending any process.
 */
#include "src/server/multipart.h"
#include "tests/support.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::map<std::string, std::string>;

std::string part(const std::string &disposition, const std::string &value) {
    // One part: the delimiter line, one disposition header, a blank line, the value, then the CRLF
    // that belongs to the next delimiter, not to the value.
    return "--B\r\nContent-Disposition: " + disposition + "\r\n\r\n" + value + "\r\n";
}

TEST(Multipart, ReadsTextFieldsAndLeavesFilesOut) {
    struct Case {
        const char *what;
        std::string body;
        std::optional<Fields> fields;
    };
    const Case cases[] = {
        {"two fields",
         part("form-data; name=\"port\"", "9000") + part("form-data; name=\"password\"", "a b") +
             "--B--\r\n",
         Fields{{"port", "9000"}, {"password", "a b"}}},
        {"the first value counts",
         part("form-data; name=\"port\"", "1") + part("form-data; name=\"port\"", "2") + "--B--",
         Fields{{"port", "1"}}},
        {"a file part is left out",
         part("form-data; name=\"port\"; filename=\"port.txt\"", "1") +
             part("form-data; name=\"password\"", "pw") + "--B--",
         Fields{{"password", "pw"}}},
        {"an empty file name is a field",
         part("form-data; name=\"port\"; filename=\"\"", "7") + "--B--", Fields{{"port", "7"}}},
        {"preamble, extra headers, blanks and an epilogue",
         "ignored preamble\r\n--B \t\r\nContent-Type: text/plain\r\ncontent-disposition:  "
         "FORM-DATA ; name=notify ;\r\n\r\non\r\n--B--\r\nepilogue",
         Fields{{"notify", "on"}}},
        {"values keep line breaks and dashes",
         part("form-data; name=\"password\"", "--B-not\r\nquite") + "--B--",
         Fields{{"password", "--B-not\r\nquite"}}},
        {"an empty value and no fields at all", part("form-data; name=\"port\"", "") + "--B--",
         Fields{{"port", ""}}},
        {"only the closing delimiter", "--B--\r\n", Fields{}},
        {"no opening delimiter", "port=1", std::nullopt},
        {"no closing delimiter", part("form-data; name=\"port\"", "1"), std::nullopt},
        {"a part cut off in its value",
         "--B\r\nContent-Disposition: form-data; name=\"port\"\r\n\r\n90", std::nullopt},
        {"headers that do not end", "--B\r\nContent-Disposition: form-data; name=\"port\"\r\n--B--",
         std::nullopt},
        {"a part without headers", "--B\r\n\r\nvalue\r\n--B--", std::nullopt},
        {"a disposition without a name", part("form-data; filename=\"x\"", "1") + "--B--",
         std::nullopt},
        {"another disposition", part("attachment; name=\"port\"", "1") + "--B--", std::nullopt},
        {"an unterminated quote", part("form-data; name=\"port", "1") + "--B--", std::nullopt},
        {"garbage after a delimiter", "--Bxyz\r\n" + part("form-data; name=\"a\"", "1") + "--B--",
         std::nullopt},
    };
    for (const auto &c : cases) {
        // The boundary is passed without its leading dashes.
        EXPECT_EQ(parseMultipartForm(c.body, "B"), c.fields) << c.what;
    }
}

TEST(Multipart, BoundaryComesFromTheContentType) {
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=abc"), "abc");
    // A quoted value may hold blanks and semicolons.
    EXPECT_EQ(multipartBoundary("multipart/form-data;boundary=\"a b;c\""), "a b;c");
    // The parameter name is matched without regard to case, and other parameters before it are
    // skipped.
    EXPECT_EQ(multipartBoundary("multipart/form-data; charset=utf-8; BOUNDARY=x"), "x");
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=" + std::string(70, 'a')),
              std::string(70, 'a'));
    // 70 characters are the most accepted; 71 give nothing.
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=" + std::string(71, 'a')),
              std::nullopt);
    EXPECT_EQ(multipartBoundary("multipart/form-data"), std::nullopt);
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary="), std::nullopt);
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=\"open"), std::nullopt);
}

TEST(Multipart, AMalformedSettingsFormRestartsNothing) {
    TestServer server;
    // A body whose part has a header but no Content-Disposition, sent once with a boundary and
    // once with none; both must give the same 400.
    for (const char *contentType : {"multipart/form-data; boundary=B", "multipart/form-data"}) {
        auto reply =
            server.client().post("/settings", "--B\r\nport: 1\r\n\r\n9000\r\n--B--", contentType);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(reply->body, R"({"error":"malformed form"})");
    }
    server.shutDown();
    // Nothing was started or ended as a result of the rejected forms.
    EXPECT_TRUE(server.processes.all().empty());
    EXPECT_TRUE(server.exits.all().empty());
}

} // namespace

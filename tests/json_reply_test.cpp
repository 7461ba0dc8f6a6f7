#include "src/server/json_reply.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonReply, CompactSortedAndSafeToEmbed) {
    nlohmann::json value = {{"version", 17}, {"type", "text"}, {"data", "é <b>&</b>"}};
    EXPECT_EQ(encodeJson(value),
              R"({"data":"é \u003cb\u003e\u0026\u003c/b\u003e","type":"text","version":17})");

    EXPECT_EQ(encodeJson({{"a", "line\xE2\x80\xA8para\xE2\x80\xA9"}}),
              R"({"a":"line\u2028para\u2029"})");
    // Bytes that are not UTF-8 become U+FFFD.
    EXPECT_EQ(encodeJson({{"a", "x\xff\xfey"}}), "{\"a\":\"x\xEF\xBF\xBD\xEF\xBF\xBDy\"}");
    EXPECT_EQ(encodeJson({{"error", "wrong password"}}), R"({"error":"wrong password"})");
    EXPECT_EQ(encodeJson({{"v", -9223372036854775807LL - 1}}), R"({"v":-9223372036854775808})");
    // Member names in byte order: upper case before lower case.
    EXPECT_EQ(encodeJson({{"b", 1}, {"B", 2}, {"a", 3}}), R"({"B":2,"a":3,"b":1})");
}

} // namespace

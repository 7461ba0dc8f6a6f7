/*
 * Tests readReqBody, which parses a request body as one JSON value. ok tells whether that value
 * was null or an object, and body.Data holds the string found under a key equal to "data" in any
 * letter case. The tables cover which values are accepted, case-insensitive last-one-wins key
 * lookup, text after the first value being ignored, strict syntax checks throughout the value,
 * string decoding with U+FFFD replacement, a nesting limit and a large string. expectCases runs
 * every row against readReqBody and prints the body of any failing row.
 */
#include "src/server/req_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::string body;
    bool ok;
    std::string data; // checked only when ok
};

void expectCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        const ReqBodyRead read = readReqBody(c.body);
        EXPECT_EQ(read.ok, c.ok) << testing::PrintToString(c.body);
        // Data is compared only when both sides agree on ok, so a wrong ok is reported once and
        // not again as a data mismatch.
        if (c.ok && read.ok) {
            EXPECT_EQ(read.body.Data, c.data) << testing::PrintToString(c.body);
        }
    }
}

TEST(ReqBody, FindsDataInAnObjectOrNull) {
    // Later matching keys overwrite earlier ones whatever their case, while a null value leaves an
    // earlier string in place. A missing or null data, and a null body, all give an empty string
    // with ok still true.
    expectCases({
        {R"({"data":"hi"})", true, "hi"},
        {" \t\r\n{ \"data\" :\t\"hi\" \r\n} ", true, "hi"},
        {R"({"DATA":"x"})", true, "x"},
        {R"({"Data":"x"})", true, "x"},
        {R"({"dAtA":"x"})", true, "x"},
        {R"({"d\u0061ta":"x"})", true, "x"}, // names compare after unescaping
        {R"({"\u0044ATA":"x"})", true, "x"}, // ...and in any case
        {R"({"Data":"a","data":"b"})", true, "b"},
        {R"({"data":"a","data":"b","DATA":"c"})", true, "c"},
        {R"({"data":"x","data":null})", true, "x"},
        {R"({"data":null})", true, ""},
        {R"({"data":""})", true, ""},
        {"null", true, ""},
        {"  null", true, ""},
        {"{}", true, ""},
        {R"({"other":"x"})", true, ""},
        {R"({"datum":"x","dat":"y","data ":"z","dataa":"w"})", true, ""},
        {R"({"other":{"deep":[1,2,{"x":null}]},"data":"ok"})", true, "ok"},
        {R"({"a":[],"b":{},"c":[[]],"d":[{}],"e":true,"f":false,"g":null,"data":"ok"})", true,
         "ok"},
        {R"({"n":[0,-0,12,-3.25,1e5,1E+5,2e-3,0.5e10,-0.0E-0]})", true, ""},
        {R"({"data":"x","s":"\"\\\/\b\f\n\r\t"})", true, "x"},
    });
}

TEST(ReqBody, RejectsOtherValuesAndOtherKindsOfData) {
    // Only an object or null counts as a body; any other top-level value fails. data must be a
    // string or null, and the last row shows that a later non-string key fails the body even after
    // an earlier one gave a string.
    expectCases({
        {"", false, ""},
        {" \t\r\n", false, ""},
        {R"("string")", false, ""},
        {"[]", false, ""},
        {R"([{"data":"x"}])", false, ""},
        {"5", false, ""},
        {"true", false, ""},
        {"false", false, ""},
        {"nul", false, ""},
        {"Null", false, ""},
        {"\xEF\xBB\xBF{}", false, ""}, // a byte order mark is not blank
        {"\f{}", false, ""},
        {R"({"data":5})", false, ""},
        {R"({"data":true})", false, ""},
        {R"({"data":{}})", false, ""},
        {R"({"data":["x"]})", false, ""},
        {R"({"data":"x","DATA":0})", false, ""},
    });
}

TEST(ReqBody, IgnoresWhatFollowsTheFirstValue) {
    // Parsing stops once the first value closes. Garbage, a second object or a stray brace after
    // it do not matter, and the first object's data is the one kept.
    expectCases({
        {R"({"data":"x"} garbage)", true, "x"},
        {R"({"data":"x"}{)", true, "x"},
        {R"({"data":"x"}{"data":"y"})", true, "x"},
        {"nullx", true, ""},
        {"null{", true, ""},
        {"{}}", true, ""},
    });
}

TEST(ReqBody, RejectsSyntaxErrorsInsideTheValue) {
    // Each row breaks the grammar somewhere: trailing or leading commas, missing colons or values,
    // unquoted or single-quoted names, number forms such as a leading zero or a lone sign,
    // misspelt literals, raw control characters in strings, and unknown or short escapes.
    expectCases({
        {R"({"data":"x",})", false, ""},
        {R"({"data":"x")", false, ""},
        {R"({"data":"x)", false, ""},
        {R"({"data")", false, ""},
        {R"({"data" "x"})", false, ""},
        {R"({"data":})", false, ""},
        {R"({,"data":"x"})", false, ""},
        {R"({data:"x"})", false, ""},
        {R"({'data':'x'})", false, ""},
        {R"({"data":"x" "y":1})", false, ""},
        {R"({"data":"x", "n": [1,2,]})", false, ""},
        {R"({"n":[1 2]})", false, ""},
        {R"({"n":[1,,2]})", false, ""},
        {R"({"n":[,1]})", false, ""},
        {R"({"n":{,"a":1}})", false, ""},
        {R"({"n":{"a"}})", false, ""},
        {R"({"n":{"a":1,}})", false, ""},
        {R"({"n":[}})", false, ""},
        {R"({"n":{]})", false, ""},
        {R"({"n":[1})", false, ""},
        {R"({"n":[1)", false, ""},
        {R"({"n":01})", false, ""},
        {R"({"n":1.})", false, ""},
        {R"({"n":.5})", false, ""},
        {R"({"n":-})", false, ""},
        {R"({"n":+1})", false, ""},
        {R"({"n":1e})", false, ""},
        {R"({"n":1e+})", false, ""},
        {R"({"n":0x1})", false, ""},
        {R"({"n":tru})", false, ""},
        {R"({"n":nulL})", false, ""},
        {R"({"n":NaN})", false, ""},
        // A syntax error after "data" was read still fails the whole value.
        {R"({"data":"x","n":[1,2,]})", false, ""},
        // Raw control characters are not allowed in strings, in the data or elsewhere.
        {std::string("{\"data\":\"a\0b\"}", 14), false, ""},
        {"{\"data\":\"a\nb\"}", false, ""},
        {"{\"data\":\"a\tb\"}", false, ""},
        {"{\"data\":\"a\x1F\"}", false, ""},
        {"{\"n\":\"\x01\"}", false, ""},
        {R"({"data":"\x"})", false, ""},
        {R"({"data":"\'"})", false, ""},
        {R"({"data":"\u12G4"})", false, ""},
        {R"({"data":"\u123"})", false, ""},
        {R"({"data":"\U0041"})", false, ""},
        {R"({"data":"\)", false, ""},
        // The second escape after a high surrogate is still checked.
        {R"({"data":"\ud83d\u12G4"})", false, ""},
    });
}

TEST(ReqBody, DecodesStrings) {
    // bad is what each unpaired surrogate or ill-formed byte run becomes in the decoded data.
    const std::string bad = "\xEF\xBF\xBD"; // U+FFFD
    expectCases({
        {R"({"data":"\"\\\/\b\f\n\r\t"})", true, "\"\\/\b\f\n\r\t"},
        {R"({"data":"\u0041\u00e9\u00E9\u4e2d"})", true, "Aéé中"},
        {R"({"data":"a\u0000b"})", true, std::string("a\0b", 3)},
        {"{\"data\":\"caf\xC3\xA9 \xE8\xBF\x9E \xF0\x9F\x98\x80\x7F\"}", true,
         "caf\xC3\xA9 \xE8\xBF\x9E \xF0\x9F\x98\x80\x7F"},
        // Surrogate escapes: a pair is one character, anything unpaired is U+FFFD.
        {R"({"data":"\ud83d\ude00"})", true, "\xF0\x9F\x98\x80"},
        {R"({"data":"\uD83D\uDE00!"})", true, "\xF0\x9F\x98\x80!"},
        {R"({"data":"\udbff\udfff"})", true, "\xF4\x8F\xBF\xBF"},
        {R"({"data":"\ud83d"})", true, bad},
        {R"({"data":"\ud83dx"})", true, bad + "x"},
        {R"({"data":"\ude00"})", true, bad},
        {R"({"data":"\ude00\ud83d"})", true, bad + bad},
        {R"({"data":"\ud83d\n"})", true, bad + "\n"},
        {R"({"data":"\ud83d\u0041"})", true, bad + "A"},
        {R"({"data":"\ud83d\ud83d\ude00"})", true, bad + "\xF0\x9F\x98\x80"},
        {R"({"data":"\ud83d\\ude00"})", true, bad + "\\ude00"},
        // Each ill-formed UTF-8 part becomes one U+FFFD, without swallowing what follows.
        {"{\"data\":\"a\xFFz\"}", true, "a" + bad + "z"},
        {"{\"data\":\"\x80\x80\"}", true, bad + bad},
        {"{\"data\":\"\xC0\xAF\"}", true, bad + bad},
        {"{\"data\":\"\xED\xA0\x80\"}", true, bad + bad + bad},
        {"{\"data\":\"\xE8\xBF\"}", true, bad},
        {"{\"data\":\"\xE8\xBF\\n\"}", true, bad + "\n"},
        {"{\"data\":\"\xF0\x9F\x98\"}", true, bad},
        // Ill-formed bytes in other members and names are allowed too.
        {"{\"\xFF\":\"\xFE\",\"data\":\"ok\"}", true, "ok"},
    });
}

// Builds an object whose "n" member is levels empty arrays nested in each other, so the depth is
// levels + 1 with the outer object. For example, nested(2) gives {"data":"deep","n":[[]]}.
std::string nested(std::size_t levels) {
    return R"({"data":"deep","n":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// Nesting is limited to 10000 levels, the outer object included, instead of running out of stack.
TEST(ReqBody, LimitsNesting) {
    // 9999 arrays plus the outer object make exactly 10000 levels, the deepest accepted.
    // nested(10000) makes 10001 and fails.
    const ReqBodyRead deepest = readReqBody(nested(9999));
    EXPECT_TRUE(deepest.ok);
    EXPECT_EQ(deepest.body.Data, "deep");
    EXPECT_FALSE(readReqBody(nested(10000)).ok);
    EXPECT_FALSE(readReqBody(nested(1000000)).ok);

    // The same limit for objects: the opening brace plus 9999 nested "a" objects is 10000 levels,
    // closed by 10000 braces. Adding one more empty object makes 10001.
    std::string objects = "{";
    for (int i = 0; i < 9999; ++i) {
        objects += R"("a":{)";
    }
    EXPECT_TRUE(readReqBody(objects + std::string(10000, '}')).ok);
    EXPECT_FALSE(readReqBody(objects + R"("a":{})" + std::string(10000, '}')).ok);
    // Unclosed deep input fails without a crash.
    EXPECT_FALSE(readReqBody("{\"n\":" + std::string(500000, '[')).ok);
}

TEST(ReqBody, ReadsLargeData) {
    // Three million bytes of data must come back whole and unchanged.
    const std::string data(3'000'000, 'Q');
    const ReqBodyRead read = readReqBody(R"({"data":")" + data + R"("})");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.body.Data, data);
}

} // namespace

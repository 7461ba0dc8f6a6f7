#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Pair {
    std::string utf8;
    std::u16string utf16;
};

// Well-formed text converts both ways; the code points at each encoding-length boundary are here
// because an off-by-one in the ranges shows only there.
const Pair validPairs[] = {
    {"", u""},
    {"Tandempaste 9273", u"Tandempaste 9273"},
    {"café Ü ñ", u"café Ü ñ"},
    {"连接指南", u"连接指南"},
    {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}}, // U+1F600, a surrogate pair
    {"a😀b连", u"a😀b连"},
    {"\x7F", {0x007F}},
    {"\xC2\x80", {0x0080}},
    {"\xDF\xBF", {0x07FF}},
    {"\xE0\xA0\x80", {0x0800}},
    {"\xED\x9F\xBF", {0xD7FF}},
    {"\xEE\x80\x80", {0xE000}},
    {"\xEF\xBF\xBF", {0xFFFF}},
    {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},    // U+10000
    {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},    // U+10FFFF
    {std::string("a\0b", 3), {u'a', 0, u'b'}}, // an embedded NUL is text like any other
};

TEST(Utf16Test, ConvertsWellFormedTextBothWays) {
    for (const Pair &p : validPairs) {
        EXPECT_EQ(utf8ToUtf16(p.utf8), p.utf16) << p.utf8;
        EXPECT_EQ(utf16ToUtf8(p.utf16), p.utf8) << p.utf8;
    }
}

TEST(Utf16Test, ReplacesEachIllFormedUtf8Part) {
    constexpr char16_t bad = 0xFFFD;
    const Pair cases[] = {
        {"\x80", {bad}},
        {"q\xFFz", {u'q', bad, u'z'}},
        {"\xC0\xAF", {bad, bad}},                   // overlong '/'
        {"\xE0\x80\xAF", {bad, bad, bad}},          // overlong '/' in three bytes
        {"\xED\xA0\x80", {bad, bad, bad}},          // encoded surrogate U+D800
        {"\xF4\x90\x80\x80", {bad, bad, bad, bad}}, // above U+10FFFF
        {"\xF5\x80", {bad, bad}},
        {"\xE8\xBF", {bad}},        // truncated at the end
        {"\xE8\xBFz", {bad, u'z'}}, // the byte that breaks a sequence is not swallowed
        {"\xF0\x9F\x98x", {bad, u'x'}},
        {"\xC3\xC3\xA9", {bad, u'é'}},
        {"\xE8\xBF\xDE\x80", {bad, 0x0780}},
    };
    for (const Pair &c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
    }
}

TEST(Utf16Test, ReplacesUnpairedSurrogates) {
    const std::string bad = "\xEF\xBF\xBD";
    const Pair cases[] = {
        {"a" + bad, {u'a', 0xD83D}},           // high surrogate at the end
        {bad + "b", {0xDE00, u'b'}},           // lone low surrogate
        {bad + "x", {0xD83D, u'x'}},           // high surrogate followed by no low one
        {bad + bad, {0xDE00, 0xD83D}},         // a pair in the wrong order
        {bad + "😀", {0xD83D, 0xD83D, 0xDE00}}, // the second high surrogate still pairs
    };
    for (const Pair &c : cases) {
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << testing::PrintToString(c.utf8);
    }
}

} // namespace

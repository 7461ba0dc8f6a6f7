/*
 * Tests the desktop text helpers. cleanText turns input into valid UTF-8 and stops at a NUL.
 * fittedText shortens text to a limit counted in UTF-16 code units without splitting a surrogate
 * pair. escapeMarkup escapes only ampersand, less-than and greater-than, leaving quotes and shell
 * characters as they are.
 */
#include "platform/portable/desktop_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string fffd = "\xEF\xBF\xBD";
const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units

TEST(DesktopText, CleansTextForTheBus) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD " + emoji, "\xE4\xBD\xA0\xE5\xA5\xBD " + emoji},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"cut \xE4\xBD", "cut " + fffd},
        {"\xC0\xAF", fffd + fffd},            // overlong '/'
        {"\xED\xA0\x80", fffd + fffd + fffd}, // an encoded surrogate
        {std::string("before\0after", 12), "before"},
    };
    // A sequence cut off at the end becomes one replacement character. An overlong form or an
    // encoded surrogate becomes one replacement per byte. Everything from a NUL onwards is
    // dropped.
    for (const auto &c : cases) {
        EXPECT_EQ(cleanText(c.in), c.out) << c.in;
    }
}

TEST(DesktopText, ShortensToUtf16UnitsWithoutSplittingAPair) {
    const struct {
        std::string in;
        std::size_t units;
        std::string out;
    } cases[] = {
        {std::string(300, 'x'), 255, std::string(255, 'x')},
        {std::string(255, 'x'), 255, std::string(255, 'x')},
        {std::string(254, 'x') + emoji, 255, std::string(254, 'x')},
        {std::string(253, 'x') + emoji, 255, std::string(253, 'x') + emoji},
        {std::string(70, 'x'), 63, std::string(63, 'x')},
        {std::string(62, 'x') + emoji, 63, std::string(62, 'x')},
        {"a\xFF", 1, "a"},
    };
    // With a limit of 255 units, 254 x's plus the emoji would need 256, so the emoji is dropped
    // whole; 253 x's plus the emoji fit exactly.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(fittedText(cases[i].in, cases[i].units), cases[i].out) << i;
    }
    // Three bytes of UTF-8 are one unit of UTF-16: the limit counts units.
    std::string chinese;
    for (int i = 0; i < 100; ++i) {
        chinese += "\xE4\xBD\xA0";
    }
    const std::string fitted = fittedText(chinese, 63);
    // Each three-byte character is one unit, so a limit of 63 keeps 189 bytes.
    EXPECT_EQ(fitted, chinese.substr(0, 63 * 3));
}

TEST(DesktopText, EscapesMarkupOnly) {
    EXPECT_EQ(escapeMarkup("a < b && c > d"), "a &lt; b &amp;&amp; c &gt; d");
    EXPECT_EQ(escapeMarkup("\"quoted\" 'single' $(rm -rf ~) `x`"),
              "\"quoted\" 'single' $(rm -rf ~) `x`");
    EXPECT_EQ(escapeMarkup("&amp;"), "&amp;amp;");
}

} // namespace

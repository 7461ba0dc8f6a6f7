/*
 * Tests reading the command line. readOptions takes the program name and the arguments and returns
 * an outcome (run, error or help), an exit code, a message and the settings; usageSummary gives
 * the usage text that error and help messages include. parseOptionInt holds the integer syntax of
 * the numeric options, and quoteForMessage the escaping of values shown in error messages. Each
 * test walks a table of cases, with SCOPED_TRACE naming the case that fails.
 */
#include "base/quote.h"
#include "src/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::string_view program = "./tandempaste";
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Brackets around each argument make empty ones and blanks visible in a failure trace.
std::string describe(const std::vector<std::string> &args) {
    std::string out;
    for (const std::string &arg : args) {
        out += "[" + arg + "]";
    }
    return out.empty() ? "(no arguments)" : out;
}

TEST(UsageSummary, ListsOptionsByNameWithKindUsageAndNonZeroDefaults) {
    // Options come sorted by name, and the program path is kept as given; password has no default
    // shown, while port and notify show theirs.
    EXPECT_EQ(usageSummary("C:\\Tools\\tandempaste.exe"),
              "Usage of C:\\Tools\\tandempaste.exe:\n"
              "  -notify int\n"
              "    \tNotify (default 1)\n"
              "  -password string\n"
              "    \tPassword\n"
              "  -port int\n"
              "    \tHTTP Server Port (default 9273)\n");
}

struct AcceptedCase {
    std::vector<std::string> args;
    std::int64_t port;
    std::string password;
    std::int64_t notify;
};

TEST(ReadOptions, AcceptedArgumentsFillTheSettings) {
    const AcceptedCase cases[] = {
        {{}, 9273, "", 1},
        {{"-notify", "5"}, 9273, "", 5},
        {{"-notify", "0"}, 9273, "", 0},
        {{"-port", "0x2439", "-notify", "0x2439"}, 9273, "", 9273},
        {{"-port", "0X1F90"}, 8080, "", 1},
        {{"-port", "010"}, 8, "", 1},
        {{"-port", "0b1010"}, 10, "", 1},
        {{"-port", "0o17"}, 15, "", 1},
        {{"-notify", "9_273"}, 9273, "", 9273},
        {{"-port=9000"}, 9000, "", 1},
        {{"--port", "9000"}, 9000, "", 1},
        {{"--port=9000"}, 9000, "", 1},
        {{"-port=-1", "-notify", "+7"}, -1, "", 7},
        {{"-notify", "-9223372036854775808"}, 9273, "", int64Min},
        {{"-port", "9223372036854775807"}, int64Max, "", 1},
        // Everything from the first non-option on is left alone.
        {{"extra", "-port", "9000"}, 9273, "", 1},
        {{"--", "-port", "9000"}, 9273, "", 1},
        {{"-", "-port", "9000"}, 9273, "", 1},
        {{"", "-port", "9000"}, 9273, "", 1},
        {{"-port", "9000", "extra", "-notify", "5"}, 9000, "", 1},
        {{"-port", "9000", "--", "-notify", "5"}, 9000, "", 1},
        {{"-port", "9000", "--", "-bogus"}, 9000, "", 1},
        // Text values: taken as they are, including an empty one and ones that look like options.
        {{"-password", "secret"}, 9273, "secret", 1},
        {{"-password", "x", "-password", ""}, 9273, "", 1},
        {{"-password=x", "-password="}, 9273, "", 1},
        {{"-password", "-notify", "-notify", "3"}, 9273, "-notify", 3},
        {{"-password", "--"}, 9273, "--", 1},
        {{"-password", "-h"}, 9273, "-h", 1},
        {{"-password=a=b"}, 9273, "a=b", 1},
        {{"--password", "a b\tc"}, 9273, "a b\tc", 1},
        // A repeated option keeps its last value.
        {{"-port", "1", "--port=2", "-port", "3"}, 3, "", 1},
        {{"-notify=0", "-port", "80", "-password", "pw", "-notify", "2"}, 80, "pw", 2},
    };
    for (const AcceptedCase &c : cases) {
        SCOPED_TRACE(describe(c.args));
        const OptionsResult result = readOptions(program, c.args);
        EXPECT_EQ(result.outcome, OptionsOutcome::run);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(result.settings.port, c.port);
        EXPECT_EQ(result.settings.password, c.password);
        EXPECT_EQ(result.settings.notify, c.notify);
    }
}

struct ErrorCase {
    std::vector<std::string> args;
    std::string line;
};

TEST(ReadOptions, ErrorsGiveTheLineThenUsageAndExitTwo) {
    const ErrorCase cases[] = {
        {{"-port", "-notify", "0"}, R"(invalid value "-notify" for flag -port: parse error)"},
        {{"-port", "abc"}, R"(invalid value "abc" for flag -port: parse error)"},
        {{"-port="}, R"(invalid value "" for flag -port: parse error)"},
        {{"-port", "08"}, R"(invalid value "08" for flag -port: parse error)"},
        {{"-notify", "1.5"}, R"(invalid value "1.5" for flag -notify: parse error)"},
        {{"-notify", "9__273"}, R"(invalid value "9__273" for flag -notify: parse error)"},
        {{"-port", "9223372036854775808"},
         R"(invalid value "9223372036854775808" for flag -port: value out of range)"},
        {{"--notify=-9223372036854775809"},
         R"(invalid value "-9223372036854775809" for flag -notify: value out of range)"},
        {{"-port", "1\n\"x\\"}, R"(invalid value "1\n\"x\\" for flag -port: parse error)"},
        {{"-bogus"}, "flag provided but not defined: -bogus"},
        {{"-bogus", "1"}, "flag provided but not defined: -bogus"},
        {{"--bogus=1"}, "flag provided but not defined: -bogus"},
        {{"-Port", "1"}, "flag provided but not defined: -Port"},
        {{"-port", "1", "-x=-port"}, "flag provided but not defined: -x"},
        {{"-port"}, "flag needs an argument: -port"},
        {{"--password"}, "flag needs an argument: -password"},
        {{"-port", "1", "-notify"}, "flag needs an argument: -notify"},
        {{"---port"}, "bad flag syntax: ---port"},
        {{"---port=1"}, "bad flag syntax: ---port=1"},
        {{"-=x"}, "bad flag syntax: -=x"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"-port", "1", "---"}, "bad flag syntax: ---"},
        // Reading stops at the first problem, even before a help request.
        {{"-port", "abc", "-h"}, R"(invalid value "abc" for flag -port: parse error)"},
    };
    const std::string usage = usageSummary(program);
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(describe(c.args));
        const OptionsResult result = readOptions(program, c.args);
        EXPECT_EQ(result.outcome, OptionsOutcome::error);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.message, c.line + "\n" + usage);
    }
}

// Help wins when it comes before any problem, even with a value attached or a bad flag after it.
TEST(ReadOptions, HelpRequestsGiveUsageAndExitZero) {
    const std::vector<std::string> cases[] = {
        {"-h"},
        {"-help"},
        {"--h"},
        {"--help"},
        {"-h=x"},
        {"-help", "-bogus"},
        {"-port", "1", "-h"},
        {"-h", "-port"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(describe(args));
        const OptionsResult result = readOptions("tp", args);
        EXPECT_EQ(result.outcome, OptionsOutcome::help);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.message, usageSummary("tp"));
    }
}

struct IntCase {
    std::string text;
    std::int64_t value;
    IntError error;
};

// Accepts an optional sign, a 0x, 0b or 0o prefix or a leading zero for octal, and underscores
// only between digits or right after a prefix. On error the value must be 0.
TEST(ParseOptionInt, FollowsTheIntegerSyntax) {
    constexpr IntError ok = IntError::none;
    constexpr IntError parse = IntError::parse;
    constexpr IntError range = IntError::range;
    const IntCase cases[] = {
        {"0", 0, ok},
        {"-0", 0, ok},
        {"+5", 5, ok},
        {"-42", -42, ok},
        {"9273", 9273, ok},
        {"007", 7, ok},
        {"010", 8, ok},
        {"00", 0, ok},
        {"0x2439", 9273, ok},
        {"0XaBc", 0xabc, ok},
        {"-0x10", -16, ok},
        {"0b101", 5, ok},
        {"0B1", 1, ok},
        {"0o17", 15, ok},
        {"0O7", 7, ok},
        {"9_273", 9273, ok},
        {"1_000_000", 1000000, ok},
        {"0x_2439", 9273, ok},
        {"0b_1_0", 2, ok},
        {"0_10", 8, ok},
        {"-1_0", -10, ok},
        {"9223372036854775807", int64Max, ok},
        {"-9223372036854775808", int64Min, ok},
        {"0x7fffffffffffffff", int64Max, ok},
        {"-0x8000000000000000", int64Min, ok},
        {"-0b1000000000000000000000000000000000000000000000000000000000000000", int64Min, ok},
        {"", 0, parse},
        {"+", 0, parse},
        {"-", 0, parse},
        {"+-1", 0, parse},
        {"--1", 0, parse},
        {"08", 0, parse},
        {"09", 0, parse},
        {"0x", 0, parse},
        {"0b", 0, parse},
        {"0o", 0, parse},
        {"0b2", 0, parse},
        {"0o8", 0, parse},
        {"0xg", 0, parse},
        {"0x1p4", 0, parse},
        {"abc", 0, parse},
        {"1e3", 0, parse},
        {"1.5", 0, parse},
        {" 1", 0, parse},
        {"1 ", 0, parse},
        {"12a", 0, parse},
        {"\xd9\xa3", 0, parse}, // ARABIC-INDIC DIGIT THREE
        {"9__273", 0, parse},
        {"_9", 0, parse},
        {"9_", 0, parse},
        {"-_1", 0, parse},
        {"0_", 0, parse},
        {"0x_", 0, parse},
        {"0x1_", 0, parse},
        {"9223372036854775808", 0, range},
        {"-9223372036854775809", 0, range},
        {"0x8000000000000000", 0, range},
        {"18446744073709551615", 0, range},
        {"18446744073709551616", 0, range},
        {"0x10000000000000000", 0, range},
        {"-99999999999999999999", 0, range},
        // Overflow is reported as soon as it happens, before later faults are seen.
        {"99999999999999999999x", 0, range},
        {"_99999999999999999999", 0, range},
    };
    for (const IntCase &c : cases) {
        SCOPED_TRACE("text: " + c.text);
        const IntParse result = parseOptionInt(c.text);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.value, c.value);
    }
}

TEST(QuoteForMessage, EscapesLikeGoPercentQ) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"abc 123", R"("abc 123")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
        {"'`~", R"("'`~")"},
        // Printable non-ASCII text stays as UTF-8, up to four-byte sequences.
        {"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""}, // a real U+FFFD is printable
        // Invisible characters become \u or \U escapes.
        {"\xc2\x85", R"("\u0085")"},
        {"\xc2\xa0", R"("\u00a0")"},
        {"\xc2\xad", R"("\u00ad")"},
        {"\xe2\x80\x8b", R"("\u200b")"},
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
        {"\xe2\x80\xae", R"("\u202e")"},
        {"\xef\xbb\xbf", R"("\ufeff")"},
        {"\xef\xbf\xbe", R"("\ufffe")"},
        {"\xee\x80\x80", R"("\ue000")"},
        {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
        // Each byte outside a valid sequence is shown alone.
        {"a\xff"
         "b",
         R"("a\xffb")"},
        {"\x80", R"("\x80")"},
        {"\xe2\x82", R"("\xe2\x82")"},
        {"\xe2\x82x", R"("\xe2\x82x")"},
        {"\xc0\xaf", R"("\xc0\xaf")"},
        {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
        {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
        {"\xf8\x88\x80\x80\x80", R"("\xf8\x88\x80\x80\x80")"},
    };
    for (const auto &[input, expected] : cases) {
        SCOPED_TRACE("expected: " + expected);
        EXPECT_EQ(quoteForMessage(input), expected);
    }
}

} // namespace

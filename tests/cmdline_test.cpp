/*
 * Checks composeCommandLine and splitCommandLine, which turn an argument vector into one
 * Windows-style command line and back. Round trips over tricky arguments, one at a time and all
 * together, show that composing and then splitting loses nothing. Two tables fix the exact
 * composed text and the splitting rules. In those rules the first word takes no backslash
 * processing, while later words count the backslashes before a quote.
 */
#include "base/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// A program path holding a blank, so it must be quoted and is split by the rule for the first
// word.
const std::string programPath = R"(C:\Program Files\Tandempaste\tandempaste.exe)";

// Arguments that exercise every quoting rule; raw strings show the bytes as they are.
const Args trickyArguments = {
    "",
    " ",
    "a b",
    "\t",
    "a\tb",
    R"(")",
    R"("")",
    R"(a"b)",
    R"("quoted")",
    R"(a\\"b)",
    R"(\")",
    R"(\\")",
    R"(\)",
    R"(\\)",
    R"(trailing\)",
    R"(\\server\share\)",
    R"(C:\My Dir\)",
    R"(C:\My Dir\\)",
    R"(a\b\\c)",
    R"(ends with quote")",
    "my pass",
    "-password",
    "连接 指南",
};

TEST(CmdlineTest, EachArgumentSurvivesCompositionAndSplit) {
    for (const std::string &arg : trickyArguments) {
        const Args args = {programPath, arg};
        const std::string line = composeCommandLine(args);
        // Each tricky argument follows the program path on its own and must split back exactly.
        EXPECT_EQ(splitCommandLine(line), args) << "argument [" << arg << "] line [" << line << "]";
    }
}

TEST(CmdlineTest, AllArgumentsTogetherSurviveCompositionAndSplit) {
    // Neighbours catch a trailing backslash or an open quote leaking into the next argument.
    Args args = {programPath};
    args.insert(args.end(), trickyArguments.begin(), trickyArguments.end());
    // The list runs forwards and then reversed, so each argument meets different neighbours; at
    // the middle the last argument even follows itself.
    args.insert(args.end(), trickyArguments.rbegin(), trickyArguments.rend());
    const std::string line = composeCommandLine(args);
    EXPECT_EQ(splitCommandLine(line), args) << line;
}

TEST(CmdlineTest, ComposesExactText) {
    struct Case {
        Args args;
        std::string line;
    };
    const Case cases[] = {
        {{}, ""},
        {{"prog"}, "prog"},
        {{programPath, "-password", "my pass"},
         R"("C:\Program Files\Tandempaste\tandempaste.exe" -password "my pass")"},
        {{"prog", ""}, R"(prog "")"},
        {{"prog", "-port", "9273"}, "prog -port 9273"},
        {{"prog", R"(\\server\share\)"}, R"(prog \\server\share\)"},
        {{"prog", R"(C:\My Dir\)"}, R"(prog "C:\My Dir\\")"},
        {{"prog", R"(a\"b)"}, R"(prog "a\\\"b")"},
        {{"prog", R"(say "hi")"}, R"(prog "say \"hi\"")"},
        {{"prog", "a\tb"}, "prog \"a\tb\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(composeCommandLine(c.args), c.line);
    }
}

TEST(CmdlineTest, SplitsByWindowsRules) {
    struct Case {
        std::string line;
        Args args;
    };
    // After the first word, blanks and tabs separate arguments. 2n backslashes before a quote give
    // n backslashes, and the quote toggles quoting. 2n+1 backslashes give n backslashes and a
    // literal quote. Backslashes not followed by a quote stay as written, and an unclosed quote
    // runs to the end.
    const Case cases[] = {
        {"", {}},
        {"prog", {"prog"}},
        {R"("C:\a b\p.exe")", {R"(C:\a b\p.exe)"}},
        {R"("C:\a b\p.exe" -port 1)", {R"(C:\a b\p.exe)", "-port", "1"}},
        // The program path takes no backslash processing: the quote after a backslash ends it.
        {R"("C:\dir\"x y)", {R"(C:\dir\)", "x", "y"}},
        {R"(C:\p.exe"x y)", {R"(C:\p.exe"x)", "y"}},
        {"prog\t a  \t b ", {"prog", "a", "b"}},
        {R"(prog "a b" c)", {"prog", "a b", "c"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        {R"(prog a\b\\c)", {"prog", R"(a\b\\c)"}},
        {R"(prog a\"b)", {"prog", R"(a"b)"}},
        {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
        {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
        {R"(prog a\\\\"b c")", {"prog", R"(a\\b c)"}},
        {R"(prog "a""b")", {"prog", R"(a"b)"}},
        // The doubled quote also ends the quoting, so the blank after it separates.
        {R"(prog "a""b c")", {"prog", R"(a"b)", "c"}},
        {R"(prog """")", {"prog", R"(")"}},
        {R"(prog "")", {"prog", ""}},
        {R"(prog "" "")", {"prog", "", ""}},
        {R"(prog "open quote b)", {"prog", "open quote b"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(splitCommandLine(c.line), c.args) << "line [" << c.line << "]";
    }
}

} // namespace

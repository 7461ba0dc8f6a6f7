/*
 * Tests the helpers that build and read freedesktop desktop entries: file names, escaping of
 * string values, quoting of the Exec line, parsing of the Desktop Entry group, the checks for
 * entries a desktop skips, and a generated entry read back. The generated entry carries the
 * program's command line twice: as the Exec line built from the argument vector, and as an escaped
 * string under desktopCommandLineKey.
 */
#include "autorun/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntry, FileNamesKeepOnlyPortableCharacters) {
    // Every byte outside letters, digits, '-', '_' and '.' becomes its own '_'. Blanks and slashes
    // are replaced, and a two-byte non-ASCII sequence gives two underscores.
    EXPECT_EQ(desktopEntryFileName("Tandempaste"), "Tandempaste.desktop");
    EXPECT_EQ(desktopEntryFileName("my app/../x"), "my_app_.._x.desktop");
    EXPECT_EQ(desktopEntryFileName("caf\xc3\xa9"), "caf__.desktop");
    EXPECT_EQ(desktopEntryFileName("a-b_c.1"), "a-b_c.1.desktop");
}

TEST(DesktopEntry, StringValuesSurviveEscapingAndBack) {
    struct Case {
        std::string plain;
        std::string written;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {" both ends ", "\\sboth ends\\s"},
        {"back\\slash", "back\\\\slash"},
        {"line\nbreak\ttab\rreturn", "line\\nbreak\\ttab\\rreturn"},
        {"", ""},
        {" ", "\\s"},
    };
    // Blanks at either end are written as \s, while blanks inside stay as they are. Backslash,
    // newline, tab and return become \\, \n, \t and \r, and unescaping must undo each one.
    for (const auto &c : cases) {
        EXPECT_EQ(escapeDesktopValue(c.plain), c.written) << c.plain;
        EXPECT_EQ(unescapeDesktopValue(c.written), c.plain) << c.written;
    }
    // A backslash that starts no escape is kept as written, also at the very end.
    EXPECT_EQ(unescapeDesktopValue("a\\qb\\"), "a\\qb\\");
}

TEST(DesktopEntry, ExecQuotesWhatTheLauncherWouldReadOtherwise) {
    struct Case {
        std::vector<std::string> args;
        std::string exec;
    };
    // An argument that is empty or holds a blank, quote, dollar, backtick, backslash or semicolon
    // is double-quoted. Quote, dollar, backtick and backslash each get a backslash, and that
    // backslash is doubled again by string-value escaping. A percent sign is doubled instead and
    // does not cause quoting.
    const Case cases[] = {
        {{"/usr/bin/tandempaste", "-port", "9273"}, "/usr/bin/tandempaste -port 9273"},
        {{"/opt/my apps/tp", "-password", ""}, "\"/opt/my apps/tp\" -password \"\""},
        {{"tp", "-password", "a\"b$c`d"}, "tp -password \"a\\\\\"b\\\\$c\\\\`d\""},
        {{"tp", "-password", "back\\slash"}, "tp -password \"back\\\\\\\\slash\""},
        {{"tp", "-password", "100%"}, "tp -password 100%%"},
        {{"tp", "-password", "semi;colon"}, "tp -password \"semi;colon\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(desktopExecLine(c.args), c.exec) << c.exec;
    }
}

TEST(DesktopEntry, KeysComeFromTheDesktopEntryGroupOnly) {
    const std::string text = "# comment\n"
                             "Name=outside any group\n"
                             "[Desktop Entry]\r\n"
                             "Type=Application\r\n"
                             "Name =  Tandem paste \n"
                             "no equals sign\n"
                             "X-Tandempaste-CommandLine=tp -port 1\n"
                             "[Desktop Action Other]\n"
                             "Exec=other\n";
    // Lines before any group, and groups other than Desktop Entry, are ignored, and a line without
    // '=' is skipped. Keys are trimmed, and values lose leading blanks but keep trailing ones. A
    // CRLF ending loses its CR.
    auto keys = parseDesktopEntry(text);
    EXPECT_EQ(keys, (DesktopKeys{{"Type", "Application"},
                                 {"Name", "Tandem paste "},
                                 {"X-Tandempaste-CommandLine", "tp -port 1"}}));
}

TEST(DesktopEntry, EntriesTheDesktopSkips) {
    struct Case {
        DesktopKeys keys;
        bool skipped;
    };
    // Hidden set to "true" or "1" marks the entry as skipped, and so does
    // X-GNOME-Autostart-enabled set to "false" or "0", even with surrounding blanks. An entry
    // without either key is kept.
    const Case cases[] = {
        {{}, false},
        {{{"Hidden", "true"}}, true},
        {{{"Hidden", "1"}}, true},
        {{{"Hidden", "false"}}, false},
        {{{"X-GNOME-Autostart-enabled", "false"}}, true},
        {{{"X-GNOME-Autostart-enabled", " 0 "}}, true},
        {{{"X-GNOME-Autostart-enabled", "true"}}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(desktopSkipsEntry(c.keys), c.skipped);
    }
}

TEST(DesktopEntry, AWholeEntryReadsBackItsCommandLine) {
    // The stored command line starts with a blank, which is escaped as \s, so unescaping the key's
    // value must return it exactly, leading blank included.
    auto text = desktopEntry("Tandempaste", " tp -password \"x y\"", {"tp", "-password", "x y"});
    auto keys = parseDesktopEntry(text);
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Exec"), "tp -password \"x y\"");
    EXPECT_EQ(unescapeDesktopValue(keys.at(std::string(desktopCommandLineKey))),
              " tp -password \"x y\"");
}

} // namespace

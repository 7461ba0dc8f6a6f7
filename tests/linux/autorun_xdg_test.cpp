/*
 * Exercises XdgAutostartRegistry, which serves a directory of .desktop files through the
 * registry-key interface used by autorun's Enable, Query and DisableAutoRun. Each XdgAutostartTest
 * test gets a fresh directory from mkdtemp with an autostart subdirectory, all removed afterwards.
 * The tests check the exact entry files and how command lines turn into Exec lines and a stored
 * key. They also cover name cleaning, permissions, entries the desktop skips, hand-written files
 * and failures. XdgAutostartDirectoryTest saves and restores XDG_CONFIG_HOME and HOME around the
 * checks on how xdgAutostartDirectory picks its path.
 */
#include "autorun/autorun_xdg.h"

#include "autorun/autorun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

const std::string program = "/usr/bin/tandempaste";

std::string readText(const fs::path &path) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path &path, const std::string &text) {
    // Creates or truncates the file.
    std::ofstream(path, std::ios::binary) << text;
}

// The value of the first line "key=..." of an entry file.
std::optional<std::string> keyValue(const std::string &text, const std::string &key) {
    // Matches "key=" exactly at line start in any group, with no trimming, so "Exec" never matches
    // the "X-Tandempaste-CommandLine" line.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

// Only the directory's own entries, sorted by the set.
std::set<std::string> namesIn(const fs::path &directory) {
    std::set<std::string> names;
    for (const auto &item : fs::directory_iterator(directory)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "autorun_linux_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, hence the writable buffer; on failure ASSERT stops
        // the test before root is set.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        directory = root / "autostart";
        fs::create_directory(directory);
    }
    void TearDown() override { fs::remove_all(root); }

    // Goes round the autorun layer and deletes the value through a key opened for setting values.
    std::error_code deleteDirectly(XdgAutostartRegistry &registry, const std::string &name) {
        std::unique_ptr<RegistryKey> key;
        if (auto error = registry.openRunKey(keySetValue, key)) {
            return error;
        }
        return key->deleteValue(name);
    }

    // Reads the raw value through a key opened only for queries.
    std::error_code readDirectly(XdgAutostartRegistry &registry, const std::string &name,
                                 RegistryValue &value) {
        std::unique_ptr<RegistryKey> key;
        if (auto error = registry.openRunKey(keyQueryValue, key)) {
            return error;
        }
        return key->readValue(name, value);
    }

    fs::path root;
    fs::path directory;
    AutoRunEntry entry{.Name = "Tandempaste", .Exec = program + " --minimized"};
};

TEST_F(XdgAutostartTest, EnableQueryAndDisable) {
    XdgAutostartRegistry registry(directory.string());

    auto query = autorun::QueryAutoRun(registry, entry);
    EXPECT_FALSE(query.enabled);
    EXPECT_FALSE(query.error) << query.error.text();

    ASSERT_FALSE(autorun::EnableAutoRun(registry, entry));
    EXPECT_EQ(namesIn(directory), std::set<std::string>{"Tandempaste.desktop"});
    EXPECT_EQ(readText(directory / "Tandempaste.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tandempaste\n"
              "Exec=/usr/bin/tandempaste --minimized\n"
              "X-Tandempaste-CommandLine=/usr/bin/tandempaste --minimized\n");
    query = autorun::QueryAutoRun(registry, entry);
    EXPECT_TRUE(query.enabled);
    EXPECT_FALSE(query.error) << query.error.text();

    // Registered with another command line (an older install path) is not this entry.
    AutoRunEntry moved = entry;
    moved.Exec = "/opt/tandempaste/tandempaste --minimized";
    query = autorun::QueryAutoRun(registry, moved);
    EXPECT_FALSE(query.enabled);
    EXPECT_FALSE(query.error) << query.error.text();

    // false means no error: the file was removed.
    EXPECT_FALSE(autorun::DisableAutoRun(registry, entry));
    EXPECT_TRUE(namesIn(directory).empty());
    query = autorun::QueryAutoRun(registry, entry);
    EXPECT_FALSE(query.enabled);
    EXPECT_FALSE(query.error) << query.error.text();

    // The second disable reports an error, and a direct delete shows it as missing.
    EXPECT_TRUE(autorun::DisableAutoRun(registry, entry));
    EXPECT_TRUE(isMissing(deleteDirectly(registry, entry.Name)));
}

TEST_F(XdgAutostartTest, CommandLinesRoundTripAndBecomeExecLines) {
    struct Case {
        std::string commandLine;
        std::string exec;   // the Exec value as written in the file
        std::string stored; // the X-Tandempaste-CommandLine value as written in the file
    };
    // Exec quotes any argument holding spaces or shell characters, escapes the backslash, quote,
    // backtick and dollar inside quotes, and doubles '%'. File escaping then doubles every
    // backslash: "a \"quoted\" word" becomes "a \\"quoted\\" word". The stored key gets file
    // escaping only, keeping '%' single and writing a trailing space as \s, which Exec drops.
    const Case cases[] = {
        {program, program, program},
        {R"("/opt/My Apps/tandempaste" --port 8080)", R"("/opt/My Apps/tandempaste" --port 8080)",
         R"("/opt/My Apps/tandempaste" --port 8080)"},
        {program + R"( "a \"quoted\" word")", program + R"( "a \\"quoted\\" word")",
         program + R"( "a \\"quoted\\" word")"},
        {program + R"( 100% "50 %" %u)", program + R"( 100%% "50 %%" %%u)",
         program + R"( 100% "50 %" %u)"},
        {program + R"( "")", program + R"( "")", program + R"( "")"},
        {program + R"( $HOME ~ a;b x=1 it's (x) a|b <in)",
         program + R"-( "\\$HOME" "~" "a;b" x=1 "it's" "(x)" "a|b" "<in")-",
         program + R"( $HOME ~ a;b x=1 it's (x) a|b <in)"},
        {program + R"( C:\dir\ "a b\\")", program + R"( "C:\\\\dir\\\\" "a b\\\\")",
         program + R"( C:\\dir\\ "a b\\\\")"},
        {program + " `x` *?#&", program + R"( "\\`x\\`" "*?#&")", program + " `x` *?#&"},
        {program + " \"tab\there\" \"line\nbreak\"", program + R"( "tab\there" "line\nbreak")",
         program + R"( "tab\there" "line\nbreak")"},
        {program + " ", program, program + R"(\s)"},
        {program + " 连接 指南", program + " 连接 指南", program + " 连接 指南"},
    };
    XdgAutostartRegistry registry(directory.string());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commandLine);
        entry.Exec = c.commandLine;
        // Every case rewrites the same file, so overwriting an existing entry is checked too.
        ASSERT_FALSE(autorun::EnableAutoRun(registry, entry));
        const std::string text = readText(directory / "Tandempaste.desktop");
        EXPECT_EQ(keyValue(text, "Exec"), c.exec);
        EXPECT_EQ(keyValue(text, "X-Tandempaste-CommandLine"), c.stored);
        // Enabled only when the stored value reads back equal to entry.Exec, so this checks the
        // round trip.
        const auto query = autorun::QueryAutoRun(registry, entry);
        EXPECT_TRUE(query.enabled);
        EXPECT_FALSE(query.error) << query.error.text();
    }
}

TEST_F(XdgAutostartTest, NameBecomesASafeFileName) {
    XdgAutostartRegistry registry(directory.string());
    entry.Name = "Tandem Paste/../Beta";
    ASSERT_FALSE(autorun::EnableAutoRun(registry, entry));
    // Spaces and '/' become '_' while dots stay, so "/../" cannot leave the directory; the Name
    // key keeps the original text.
    EXPECT_EQ(namesIn(directory), std::set<std::string>{"Tandem_Paste_.._Beta.desktop"});
    EXPECT_EQ(keyValue(readText(directory / "Tandem_Paste_.._Beta.desktop"), "Name"),
              "Tandem Paste/../Beta");
    EXPECT_TRUE(autorun::QueryAutoRun(registry, entry).enabled);
}

TEST_F(XdgAutostartTest, MissingDirectoryIsNotRegisteredAndIsCreatedOnEnable) {
    const fs::path missing = root / "config" / "autostart";
    XdgAutostartRegistry registry(missing.string());

    const auto query = autorun::QueryAutoRun(registry, entry);
    EXPECT_FALSE(query.enabled);
    EXPECT_FALSE(query.error) << query.error.text();
    // A query must not create the directory.
    EXPECT_FALSE(fs::exists(root / "config"));

    ASSERT_FALSE(autorun::EnableAutoRun(registry, entry));
    struct stat info {};
    ASSERT_EQ(stat(missing.c_str(), &info), 0);
    // Created for the user alone: 0700 for the directory and, below, 0600 for the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_regular_file(missing / "Tandempaste.desktop"));
    // The entry holds the command line, password included: the user's alone.
    ASSERT_EQ(stat((missing / "Tandempaste.desktop").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(autorun::QueryAutoRun(registry, entry).enabled);
}

TEST_F(XdgAutostartTest, EntryTheDesktopSkipsReadsAsMissingAndIsKeptOnDisable) {
    // Such a file may be the user's way of hiding a system-wide entry of the same name.
    for (const std::string marker : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(marker);
        const fs::path file = directory / "Tandempaste.desktop";
        writeText(file, "[Desktop Entry]\nType=Application\nName=Tandempaste\nExec=" + entry.Exec +
                            "\nX-Tandempaste-CommandLine=" + entry.Exec + "\n" + marker + "\n");
        XdgAutostartRegistry registry(directory.string());

        const auto query = autorun::QueryAutoRun(registry, entry);
        EXPECT_FALSE(query.enabled);
        EXPECT_FALSE(query.error) << query.error.text();

        // Delete reports the entry as missing yet leaves the file, so the desktop keeps skipping
        // it.
        EXPECT_TRUE(isMissing(deleteDirectly(registry, entry.Name)));
        EXPECT_TRUE(fs::exists(file));

        ASSERT_FALSE(autorun::EnableAutoRun(registry, entry));
        // Enable writes a fresh entry without the marker.
        EXPECT_EQ(readText(file).find(marker), std::string::npos);
        EXPECT_TRUE(autorun::QueryAutoRun(registry, entry).enabled);
    }
}

TEST_F(XdgAutostartTest, EntryWithoutStoredCommandLineReadsAsEmptyAndIsReplacedOnEnable) {
    const std::string written[] = {
        "[Desktop Entry]\nType=Application\nName=Tandempaste\nExec=" + entry.Exec + "\n",
        // The key counts only in the [Desktop Entry] group.
        "[Desktop Entry]\nType=Application\nExec=x\n[Desktop Action "
        "a]\nX-Tandempaste-CommandLine=" +
            entry.Exec + "\n",
    };
    for (const std::string &text : written) {
        SCOPED_TRACE(text);
        writeText(directory / "Tandempaste.desktop", text);
        XdgAutostartRegistry registry(directory.string());

        RegistryValue value;
        ASSERT_FALSE(readDirectly(registry, entry.Name, value));
        EXPECT_EQ(value.type, regSz);
        // An empty string: the two bytes are only the UTF-16 terminator.
        EXPECT_EQ(value.data, (std::vector<std::uint8_t>{0, 0}));
        const auto query = autorun::QueryAutoRun(registry, entry);
        EXPECT_FALSE(query.enabled);
        EXPECT_FALSE(query.error) << query.error.text();

        ASSERT_FALSE(autorun::EnableAutoRun(registry, entry));
        EXPECT_TRUE(autorun::QueryAutoRun(registry, entry).enabled);
    }
}

TEST_F(XdgAutostartTest, StoredValueReadsAsUtf16WithTerminator) {
    writeText(
        directory / "Tandempaste.desktop",
        "# written by hand\n[Desktop Entry]\r\nX-Tandempaste-CommandLine = \\sa\\tb\\\\é\r\n");
    XdgAutostartRegistry registry(directory.string());
    RegistryValue value;
    ASSERT_FALSE(readDirectly(registry, entry.Name, value));
    EXPECT_EQ(value.type, regSz);
    EXPECT_EQ(value.data,
              (std::vector<std::uint8_t>{' ', 0, 'a', 0, '\t', 0, 'b', 0, '\\', 0, 0xE9, 0, 0, 0}));
}

TEST_F(XdgAutostartTest, FailuresAreReportedAndLeaveNoTemporaryFile) {
    // The autostart path is a file.
    writeText(root / "file", "");
    XdgAutostartRegistry notDirectory((root / "file").string());
    EXPECT_TRUE(autorun::QueryAutoRun(notDirectory, entry).error);
    EXPECT_TRUE(autorun::EnableAutoRun(notDirectory, entry));
    std::unique_ptr<RegistryKey> key;
    // Opening for writing on a path that is a file reports not_a_directory.
    EXPECT_EQ(notDirectory.openRunKey(keySetValue, key), std::errc::not_a_directory);

    XdgAutostartRegistry registry(directory.string());

    // The entry's name is taken by a directory, so the final rename fails.
    fs::create_directory(directory / "Tandempaste.desktop");
    EXPECT_TRUE(autorun::EnableAutoRun(registry, entry));
    // Only the blocking directory remains, so the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(namesIn(directory), std::set<std::string>{"Tandempaste.desktop"});
    fs::remove(directory / "Tandempaste.desktop");

    // No program to run.
    for (const std::string exec : {"", " --minimized"}) {
        entry.Exec = exec;
        EXPECT_TRUE(autorun::EnableAutoRun(registry, entry)) << exec;
        EXPECT_TRUE(namesIn(directory).empty()) << exec;
    }

    ASSERT_FALSE(registry.openRunKey(keyQueryValue, key));
    // A key opened only for queries refuses writes and deletes with permission_denied.
    EXPECT_EQ(key->writeString(entry.Name, program), std::errc::permission_denied);
    EXPECT_EQ(key->deleteValue(entry.Name), std::errc::permission_denied);
}

class XdgAutostartDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown depends on this order: index 0 is XDG_CONFIG_HOME and index 1 is HOME.
        for (const char *name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char *value = std::getenv(name);
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        set("XDG_CONFIG_HOME", saved[0]);
        set("HOME", saved[1]);
    }
    // nullopt unsets the variable; any other value overwrites it.
    static void set(const char *name, const std::optional<std::string> &value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::vector<std::optional<std::string>> saved;
};

TEST_F(XdgAutostartDirectoryTest, FollowsXdgConfigHomeWhenAbsolute) {
    struct Case {
        std::optional<std::string> configHome;
        std::string expected;
    };
    // Only an absolute XDG_CONFIG_HOME is used; unset, empty or relative values fall back to
    // $HOME/.config/autostart.
    const Case cases[] = {
        {"/srv/me/cfg", "/srv/me/cfg/autostart"},
        {std::nullopt, "/home/me/.config/autostart"},
        {"", "/home/me/.config/autostart"},
        {"relative/cfg", "/home/me/.config/autostart"},
    };
    set("HOME", "/home/me");
    for (const Case &c : cases) {
        set("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(xdgAutostartDirectory(), c.expected) << c.configHome.value_or("(unset)");
    }
}

} // namespace

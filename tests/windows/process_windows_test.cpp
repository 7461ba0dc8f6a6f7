/*
 * Tests WindowsProcessStarter by starting print_args.exe, which writes the arguments it received
 * to the file that TANDEMPASTE_PRINT_ARGS_OUT names, and compares them with the list given. SetUp
 * finds the helper next to the test program, chooses a fresh report path and saves PATH, PATHEXT
 * and the working directory, which TearDown restores. The tests cover quoting, program paths with
 * blanks, bare names looked up along PATH with PATHEXT, and a missing program.
 */
#include "platform/windows/process_windows.h"

#include "base/utf16.h"
#include "platform/windows/system_error_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string utf8(const std::wstring &text) {
    // wchar_t is 16 bits on Windows, so each unit carries over unchanged into char16_t.
    return utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// The folder of the test program, where the build puts print_args.exe.
std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
           path.size()) {
        path.resize(path.size() * 2);
    }
    path.resize(length);
    // Cuts at the last backslash, leaving the folder without a trailing separator.
    return path.substr(0, path.find_last_of(L'\\'));
}

std::optional<std::wstring> environmentVariable(const wchar_t *name) {
    wchar_t value[32768];
    // GetEnvironmentVariableW returns 0 both for an unset variable and for an empty one, and only
    // ERROR_ENVVAR_NOT_FOUND means unset, so an empty value comes back as an empty string.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(name, value, std::size(value));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return std::wstring(value, length);
}

void setEnvironmentVariable(const wchar_t *name, const std::optional<std::wstring> &value) {
    // A null value deletes the variable, so one that was unset when saved is unset again
    // afterwards.
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

// Waits (up to a generous bound, never an assertion on time) for a condition.
template <typename Condition> bool waitUntil(Condition condition) {
    // Checks every 10 ms, 2000 times (about 20 seconds), then once more for the result.
    for (int i = 0; i < 2000 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

std::string fileNotFound() {
    // The system's own message for ERROR_FILE_NOT_FOUND, which starting a program that cannot be
    // found must give.
    return windowsError(ERROR_FILE_NOT_FOUND).message();
}

// Starts print_args.exe in several ways and reads back what it received. The test changes PATH,
// PATHEXT and the working directory, and restores them afterwards.
class WindowsProcessTest : public testing::Test {
protected:
    void SetUp() override {
        folder = programFolder();
        printArgs = folder + L"\\print_args.exe";
        ASSERT_TRUE(fs::is_regular_file(printArgs))
            << "print_args.exe belongs next to the test program";
        wchar_t temp[MAX_PATH + 1];
        ASSERT_NE(GetTempPathW(std::size(temp), temp), 0u);
        // The counter gives every test of the process its own report path, so a late child from an
        // earlier test cannot answer for a later one.
        report = fs::path(temp) / (L"tandempaste-args-" + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(++runs));
        SetEnvironmentVariableW(L"TANDEMPASTE_PRINT_ARGS_OUT", report.c_str());
        savedPath = environmentVariable(L"PATH");
        savedPathExt = environmentVariable(L"PATHEXT");
        savedDirectory = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(savedDirectory);
        setEnvironmentVariable(L"PATH", savedPath);
        setEnvironmentVariable(L"PATHEXT", savedPathExt);
        SetEnvironmentVariableW(L"TANDEMPASTE_PRINT_ARGS_OUT", nullptr);
        std::error_code ignored;
        fs::remove(report, ignored);
    }

    // The arguments the child reported, each ended by a NUL byte; removes the report.
    std::vector<std::string> received() {
        // Under Wine the renamed report can briefly refuse to open; a report is never empty.
        std::string all;
        // Reading is retried until the file has content; a report always holds at least argv[0]
        // and its NUL.
        EXPECT_TRUE(waitUntil([&] {
            std::ifstream file(report, std::ios::binary);
            all.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return !all.empty();
        })) << "no report from the child";
        std::error_code ignored;
        // Removal is retried, so the next start never finds an old report.
        EXPECT_TRUE(waitUntil([&] {
            fs::remove(report, ignored);
            return !fs::exists(report);
        }));
        std::vector<std::string> arguments;
        // Splits at each NUL and drops any tail after the last one; "a\0\0" gives "a" and an empty
        // argument.
        for (std::size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos;
             at = end + 1) {
            arguments.push_back(all.substr(at, end - at));
        }
        return arguments;
    }

    static inline int runs = 0;
    WindowsProcessStarter starter;
    std::wstring folder;
    std::wstring printArgs;
    fs::path report;
    std::optional<std::wstring> savedPath;
    std::optional<std::wstring> savedPathExt;
    fs::path savedDirectory;
};

TEST_F(WindowsProcessTest, ArgumentsArriveAsWritten) {
    std::vector<std::string> argv = {
        utf8(printArgs),
        "two words",
        "tab\there",
        "say \"hi\"",
        "\"",
        "trailing\\",
        "blank then trailing \\",
        "\\\\server\\share\\",
        "",
        "a\\\\\"b",
        "\\\"",
        "ünïcødé ✓ 😀",
        "%PATH%",
        "^&|<>",
        " ",
    };
    // argv[0], the helper's own path, is passed and reported back like every other argument.
    Error error = starter.start(argv);
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(received(), argv);
}

TEST_F(WindowsProcessTest, ProgramPathWithBlanksIsUsedAsItIs) {
    // A sibling of the report in the temporary folder, with a blank in its name as well as in the
    // program's.
    fs::path folderWithBlank = report.parent_path() / (report.filename().wstring() + L" folder");
    fs::create_directory(folderWithBlank);
    fs::path copy = folderWithBlank / L"print args.exe";
    fs::copy_file(printArgs, copy, fs::copy_options::overwrite_existing);

    Error error = starter.start({utf8(copy.wstring()), "x"});
    EXPECT_FALSE(error) << error.text();
    if (!error) {
        EXPECT_EQ(received(), (std::vector<std::string>{utf8(copy.wstring()), "x"}));
    }
    // The child may still be ending, and a running program cannot be deleted.
    std::error_code removing;
    EXPECT_TRUE(waitUntil([&] {
        fs::remove_all(folderWithBlank, removing);
        return !fs::exists(folderWithBlank);
    }));
}

TEST_F(WindowsProcessTest, BareNameIsSearchedAlongPathOnly) {
    wchar_t system[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(system, std::size(system)), 0u);
    // The program sits in the working directory in every case, so a failure shows that the starter
    // does not search there.
    fs::current_path(folder); // print_args.exe is in the working directory in every case

    struct Case {
        std::wstring path;
        std::optional<std::wstring> pathExt;
        std::string program;
        bool runs;
    };
    // A quoted PATH entry is still searched; a PATHEXT without .EXE does not find the program; a
    // name with a directory part is taken relative to the working directory, not along PATH.
    const Case cases[] = {
        {system, std::nullopt, "print_args", false},
        {system, std::nullopt, "print_args.exe", false},
        {system + std::wstring(L";") + folder, std::nullopt, "print_args", true},
        {L"\"" + folder + L"\"", L".COM;.EXE", "print_args", true},
        {folder, std::nullopt, "print_args.EXE", true},
        {folder, L".COM;.BAT", "print_args", false},
        {folder, std::nullopt, "tandempaste-missing", false},
        {system, std::nullopt, ".\\print_args.exe", true}, // a directory part: as it is
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("PATH=" + utf8(c.path) + " PATHEXT=" + utf8(c.pathExt.value_or(L"(unset)")) +
                     " program " + c.program);
        setEnvironmentVariable(L"PATH", c.path);
        setEnvironmentVariable(L"PATHEXT", c.pathExt);
        Error error = starter.start({c.program, "argument"});
        if (c.runs) {
            ASSERT_FALSE(error) << error.text();
            EXPECT_EQ(received(), (std::vector<std::string>{c.program, "argument"}));
        } else {
            ASSERT_TRUE(error);
            // A program not found must report exactly the system's file-not-found message.
            EXPECT_EQ(error.text(), fileNotFound());
        }
    }
}

TEST_F(WindowsProcessTest, MissingProgramPathFails) {
    Error error = starter.start({"C:\\tandempaste-missing\\print_args.exe", "x"});
    ASSERT_TRUE(error);
    EXPECT_FALSE(error.text().empty());
}

} // namespace

/*
 * Starts real children through LinuxProcessStarter and checks, from inside each child, what it
 * inherited. Each test runs a /bin/sh script that writes NUL-ended fields into $TP_OUT.part and
 * then renames that file to $TP_OUT. The test polls for the file and splits it. The fixture gives
 * every test its own temporary folder and TP_OUT, and restores PATH and the working directory
 * afterwards because the lookup test changes both.
 */
#include "platform/linux/process_linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every child script writes its report under another name and renames it when complete, so a
// file that exists is whole.
const std::string finish = "; /bin/mv \"$TP_OUT.part\" \"$TP_OUT\"";

// Waits (up to a generous bound, never an assertion on time) for the child's report.
bool waitForFile(const fs::path &path) {
    // 2000 tries of 10 ms bound the wait at about 20 seconds; a false result fails through the
    // caller's EXPECT.
    for (int i = 0; i < 2000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(path);
}

// The report: fields each ended by a NUL byte.
std::vector<std::string> readFields(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> fields;
    std::string field;
    // Bytes after the last NUL form no field and are dropped.
    for (char c : all) {
        if (c == '\0') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    return fields;
}

class LinuxProcessTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tandempaste-process-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so pattern then names the created folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        out = dir / "out";
        // Set in this process's environment so that each child, including the rename in finish,
        // sees it.
        setenv("TP_OUT", out.c_str(), 1);
        const char *path = getenv("PATH");
        savedPath = path ? path : "";
        // Saved because tests may change PATH and the current directory, and TearDown restores
        // both.
        savedDirectory = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(savedDirectory);
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("TP_OUT");
        fs::remove_all(dir);
    }

    // Runs the script in /bin/sh with the arguments as $1...; returns the fields it reported.
    std::vector<std::string> runScript(const std::string &script,
                                       const std::vector<std::string> &arguments = {}) {
        std::vector<std::string> argv = {"/bin/sh", "-c",
                                         "{ " + script + "; } > \"$TP_OUT.part\"" + finish, "sh"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Error error = starter.start(argv);
        EXPECT_FALSE(error) << error.text();
        EXPECT_TRUE(waitForFile(out));
        return readFields(out);
    }

    LinuxProcessStarter starter;
    fs::path dir;
    fs::path out;
    std::string savedPath;
    fs::path savedDirectory;
};

TEST_F(LinuxProcessTest, ArgumentsArriveExactly) {
    std::vector<std::string> arguments = {
        "two words", "",  "\"quoted\"", "'single'", "trailing\\", "tab\there",   "new\nline",
        "ünïcødé ✓", "*", "$HOME",      "-",        " ",          "--password=",
    };
    // printf repeats its format for each argument and ends each one with a NUL, so empty, blank,
    // glob, dollar and newline arguments must come back neither split nor expanded.
    EXPECT_EQ(runScript("printf '%s\\0' \"$@\"", arguments), arguments);
}

TEST_F(LinuxProcessTest, ChildLeadsANewProcessGroup) {
    // The comm field of sh contains no space, so read takes pid, ppid and pgrp from the right
    // positions.
    auto fields = runScript("read -r pid comm state ppid pgrp rest < /proc/$$/stat; "
                            "printf '%s\\0' \"$pid\" \"$ppid\" \"$pgrp\"");
    ASSERT_EQ(fields.size(), 3u);
    // The parent is this test process, and pgrp equals the child's own pid, so the child leads a
    // group separate from the test's group.
    EXPECT_EQ(fields[1], std::to_string(getpid()));
    EXPECT_EQ(fields[2], fields[0]);
    EXPECT_NE(fields[2], std::to_string(getpgrp()));
}

TEST_F(LinuxProcessTest, ChildStartsWithoutBlockedSignalsOrStrayDescriptors) {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigset_t savedMask;
    // This process blocks SIGTERM, ignores SIGPIPE and keeps descriptor 77 open without
    // close-on-exec; the child must show none of these.
    pthread_sigmask(SIG_BLOCK, &terminate, &savedMask);
    auto savedPipe = signal(SIGPIPE, SIG_IGN);
    int stray = open("/dev/null", O_RDONLY); // without close-on-exec
    ASSERT_GE(stray, 0);
    ASSERT_EQ(dup2(stray, 77), 77);

    auto fields = runScript("while read -r key value; do case $key in SigBlk:|SigIgn:) "
                            "printf '%s\\0' \"$key\" \"$value\";; esac; done < /proc/$$/status; "
                            "if [ -e /proc/$$/fd/77 ]; then printf 'fd 77 open\\0'; "
                            "else printf 'fd 77 closed\\0'; fi");

    // Restored before any assertion, so a failed ASSERT cannot leave this state behind for later
    // tests.
    close(77);
    close(stray);
    signal(SIGPIPE, savedPipe);
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0], "SigBlk:");
    EXPECT_EQ(fields[2], "SigIgn:");
    // Only the standard signals: glibc's posix_spawn leaves its own two real-time signals (32
    // and 33) ignored in every child.
    const unsigned long long standard = (1ull << 31) - 1;
    // The /proc status masks are hexadecimal with signal n at bit n − 1, so the low 31 bits cover
    // signals 1 to 31.
    EXPECT_EQ(std::stoull(fields[1], nullptr, 16) & standard, 0u) << "blocked " << fields[1];
    EXPECT_EQ(std::stoull(fields[3], nullptr, 16) & standard, 0u) << "ignored " << fields[3];
    EXPECT_EQ(fields[4], "fd 77 closed");
}

TEST_F(LinuxProcessTest, ChildIsReaped) {
    auto fields = runScript("printf '%s\\0' $$");
    ASSERT_EQ(fields.size(), 1u);
    fs::path entry = fs::path("/proc") / fields[0];
    // Until someone waits for it, an ended child stays in /proc as a zombie.
    for (int i = 0; i < 2000 && fs::exists(entry); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(LinuxProcessTest, ProgramIsFoundAlongPathOrByItsPathOnly) {
    fs::path bin = dir / "bin";
    fs::create_directory(bin);
    {
        std::ofstream probe(bin / "tp-probe");
        // The probe reports "ran" through the same part-and-rename steps as the scripts.
        probe << "#!/bin/sh\nprintf 'ran\\0' > \"$TP_OUT.part\"" << finish << "\n";
    }
    fs::permissions(bin / "tp-probe", fs::perms::owner_all);
    // The working directory is bin, so the first case shows that it is not searched.
    fs::current_path(bin);

    struct Case {
        std::string path;
        std::string program;
        bool runs;
    };
    const Case cases[] = {
        {"/usr/bin:/bin", "tp-probe", false}, // in the working directory, not on PATH
        {bin.string(), "tp-probe", true},
        {"/usr/bin:/bin", "./tp-probe", true}, // a directory part: relative to the working dir
        {"/usr/bin:/bin", (dir / "missing").string(), false},
        {"/usr/bin:/bin", "tp-missing", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("PATH=" + c.path + " program " + c.program);
        setenv("PATH", c.path.c_str(), 1);
        Error error = starter.start({c.program});
        if (c.runs) {
            ASSERT_FALSE(error) << error.text();
            ASSERT_TRUE(waitForFile(out));
            EXPECT_EQ(readFields(out), std::vector<std::string>{"ran"});
            // Removed so that the next running case waits for its own report.
            fs::remove(out);
        } else {
            ASSERT_TRUE(error);
            // Both kinds of failure, a name not on PATH and a missing path, give the system text
            // for ENOENT.
            EXPECT_EQ(error.text(), "No such file or directory");
        }
    }
}

} // namespace

// The whole program on doubles: options, start-up, the tray's Exit and a request to end from
// outside, and every task it started ending afterwards.
#include "src/main.h"
#include "tests/support.h"

#include <gtest/gtest.h>

namespace {

class ProgramRun : public ::testing::Test {
protected:
    // Starts the program on the main thread of its own, as the entry point would.
    void start(std::vector<std::string> args) {
        main = std::thread([this, args] { status = program.run(args); });
    }
    int finish() {
        main.join();
        return status;
    }
    ~ProgramRun() override {
        if (main.joinable()) {
            world.tray.quit();
            main.join();
        }
    }

    TestWorld world;
    CapturedLog errors;
    CapturedLog output;
    Program program{world.platform, errors.sink(), output.sink()};
    std::thread main;
    int status = -1;
};

TEST_F(ProgramRun, ExitFromTheTrayEndsEveryTaskAndTheProgramWithStatusZero) {
    start({"tandempaste", "-port", "0", "-notify", "0"});
    ASSERT_TRUE(world.tray.waitForReader()); // the menu is built and its loop waits
    ASSERT_TRUE(errors.waitFor("Server starting on http://localhost:0\n"));
    EXPECT_EQ(world.tray.entries().size(), 4U);

    ASSERT_TRUE(world.tray.click("退出 (Exit)"));
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(errors.contains("Port: 0 Notify: 0\n"));
    EXPECT_TRUE(errors.contains("Exit...\n"));
    EXPECT_EQ(world.tray.quitCount(), 1);
    // The service, both watchers and the click loop.
    EXPECT_EQ(world.tasks.startedCount(), 4);
    EXPECT_TRUE(world.tasks.waitAllEnded());
    EXPECT_TRUE(errors.contains("HTTP server shutting down.\n"));
}

TEST_F(ProgramRun, ARequestToEndFromOutsideActsAsExit) {
    start({"tandempaste", "-port", "0"});
    ASSERT_TRUE(world.tray.waitForReader());
    ASSERT_TRUE(world.termination.trigger());
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(errors.contains("Exit...\n"));
    EXPECT_TRUE(world.tasks.waitAllEnded());
}

TEST_F(ProgramRun, OptionErrorsEndBeforeTheTrayStarts) {
    EXPECT_EQ(program.run({"tandempaste", "-port", "abc"}), 2);
    EXPECT_TRUE(errors.contains("invalid value \"abc\" for flag -port: parse error\n"));
    EXPECT_EQ(world.tasks.startedCount(), 0);
    EXPECT_TRUE(world.tray.entries().empty());
}

} // namespace

/*
 * Checks the tray setup: the icon, the tooltip and four menu entries. It also checks that the
 * autorun entry follows and changes a registry value, that Guide starts a browser, and that Exit
 * both cancels and quits. The fixture sets the autorun command line in SetUp. start() calls
 * setupTray with a cancel callback that counts into cancels, then waits until the click loop is
 * reading. click() waits for the loop again after each click. TearDown quits the tray and expects
 * the loop to stop reading.
 */
#include "src/assets.h"
#include "src/tray_menu.h"
#include "tests/doubles/tray_memory.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

const std::string guide = "连接指南 (Guide)";
const std::string autorun = "开机自启 (Autorun)";
const std::string exitItem = "退出 (Exit)";

// A program world with its tray menu set up and its click loop running.
class TrayMenuTest : public ::testing::Test {
protected:
    // This command line is what the registry value is compared against at start-up, and what a
    // click writes when enabling autorun.
    void SetUp() override { world.app.autoRun.entry.Exec = "tp.exe -port 9273"; }
    void TearDown() override {
        tray.quit();
        // The click loop ends once the tray has ended.
        EXPECT_TRUE(tray.waitForNoReader());
    }

    void start() {
        // cancels is atomic because the tray's click loop, not the test thread, runs the callback.
        setupTray(world.app, tray, [this] { ++cancels; });
        ASSERT_TRUE(tray.waitForReader());
    }
    // Clicks and waits until the click has been handled.
    void click(const std::string &title) {
        ASSERT_TRUE(tray.click(title)) << title;
        ASSERT_TRUE(tray.waitForReader());
    }
    // A menu without an autorun entry reads as unchecked.
    bool autorunChecked() {
        for (const auto &entry : tray.entries()) {
            if (entry.title == autorun) {
                return entry.checked;
            }
        }
        return false;
    }

    TestServer world;
    ScriptedTray tray;
    std::atomic<int> cancels = 0;
};

TEST_F(TrayMenuTest, BuildsTheIconAndTheMenu) {
    start();
    EXPECT_EQ(tray.iconBytes(), assets::icon());
    EXPECT_EQ(tray.tooltipText(), "Tandempaste");
    auto menu = tray.entries();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].title, guide);
    EXPECT_EQ(menu[0].tooltip, "Guide");
    EXPECT_TRUE(menu[1].separator);
    EXPECT_EQ(menu[2].title, autorun);
    EXPECT_EQ(menu[2].tooltip, "Autorun");
    EXPECT_TRUE(menu[2].checkable);
    EXPECT_FALSE(menu[2].checked);
    EXPECT_EQ(menu[3].title, exitItem);
    EXPECT_EQ(menu[3].tooltip, "Exit");
}

TEST_F(TrayMenuTest, StartsTickedWhenRegisteredWithThisCommandLine) {
    // The stored value matches the fixture's command line exactly, so the entry starts checked.
    world.registry.put("Tandempaste", registryString("tp.exe -port 9273"));
    start();
    EXPECT_TRUE(autorunChecked());
}

TEST_F(TrayMenuTest, AnotherCommandLineStartsUntickedAndOneClickOverwritesIt) {
    world.registry.put("Tandempaste", registryString("tp.exe -port 1"));
    start();
    EXPECT_FALSE(autorunChecked());
    click(autorun);
    EXPECT_TRUE(autorunChecked());
    // Enabling replaces the other command line with the fixture's own.
    EXPECT_EQ(world.registry.get("Tandempaste")->data, registryString("tp.exe -port 9273").data);
}

TEST_F(TrayMenuTest, TwoClicksLeaveTheValueRemovedAndTheMarkClear) {
    start();
    click(autorun);
    EXPECT_TRUE(autorunChecked());
    EXPECT_TRUE(world.registry.get("Tandempaste").has_value());
    click(autorun);
    EXPECT_FALSE(autorunChecked());
    EXPECT_FALSE(world.registry.get("Tandempaste").has_value());
    // Enabling and then disabling with the Run key present logs no warning.
    EXPECT_FALSE(world.errors.contains("[Warn]"));
}

TEST_F(TrayMenuTest, AFailedDisableKeepsTheMarkAndIsLogged) {
    world.registry.put("Tandempaste", registryString("tp.exe -port 9273"));
    start();
    // The Run key is removed after start-up, so disabling fails and the mark stays set.
    world.registry.removeRunKey(); // another program removed it meanwhile
    click(autorun);
    EXPECT_TRUE(autorunChecked());
    EXPECT_TRUE(world.errors.contains(
        "[Warn] Unable to disable AutoRun: The system cannot find the file specified.\n"));
}

TEST_F(TrayMenuTest, AFailedEnableKeepsTheMarkClearAndIsLogged) {
    // With the key missing before start-up, the status query fails and is logged. The later enable
    // fails as well.
    world.registry.removeRunKey();
    start();
    EXPECT_TRUE(world.errors.contains(
        "[Warn] Unable to query AutoRun status: The system cannot find the file specified.\n"));
    EXPECT_FALSE(autorunChecked());
    click(autorun);
    EXPECT_FALSE(autorunChecked());
    EXPECT_TRUE(world.errors.contains(
        "[Warn] Unable to enable AutoRun: The system cannot find the file specified.\n"));
}

TEST_F(TrayMenuTest, GuideOpensTheLocalPageOnThePort) {
    world.app.settings.port = 9273;
    start();
    click(guide);
    ASSERT_EQ(world.processes.all().size(), 1u);
    EXPECT_EQ(world.processes.all()[0], browserCommand("http://localhost:9273"));
    // The URL is the final argument of the browser command and carries the configured port.
    EXPECT_EQ(world.processes.all()[0].back(), "http://localhost:9273");

    world.processes.refuseWith(Error(std::string("no browser")));
    click(guide); // a browser that cannot start gives no message
    EXPECT_FALSE(world.errors.contains("no browser"));
}

TEST_F(TrayMenuTest, ExitCancelsThenQuits) {
    start();
    ASSERT_TRUE(tray.click(exitItem));
    // Waits for the quit for up to 2000 rounds of 5 ms, about 10 s. By then the cancel callback
    // must also have run once.
    for (int i = 0; i < 2000 && tray.quitCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(tray.quitCount(), 1);
}

} // namespace

/*
 * Tests the StatusNotifierItem tray against a private session bus and a fake watcher script. The
 * fixture builds an SniTray on that bus, runs its loop on a thread of its own and waits for
 * onReady before a test goes on. A shared Events object, guarded by one mutex and condition
 * variable, carries what the ready, exit and warning callbacks report back to the test thread.
 * Clicks are read through nextClick on an async reader, which must already be waiting
 * (clickReaders is polled) before the menu Event call is sent, because a click with nobody waiting
 * is dropped. TearDown calls quit and joins the loop thread, so every test ends with run returned.
 */
#include "platform/linux/tray_sni.h"
#include "src/assets.h"
#include "tests/linux/dbus_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using dbus_test::Child;
using dbus_test::Client;
using dbus_test::MenuNode;
using dbus_test::PrivateBus;
using dbus_test::Value;

constexpr const char *itemPath = "/StatusNotifierItem";
constexpr const char *itemInterface = "org.kde.StatusNotifierItem";
// The one time limit for Events::waitFor and for take; a wait that passes it counts as a failure,
// not a hang.
constexpr auto bound = std::chrono::milliseconds(dbus_test::waitMilliseconds);

// What the tray's callbacks report; shared with the thread that runs onReady, which may outlive
// the test.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    bool exited = false;
    bool runReturned = false;
    // Lets a test check which thread ran onExit by comparing it with the id of the loop thread.
    std::thread::id exitThread;
    std::vector<std::string> warnings;

    // The condition is checked under the lock, and the predicate form of wait_for rechecks it
    // after spurious wakeups; the result is false when the condition still fails once bound has
    // passed.
    template <typename Condition> bool waitFor(Condition condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, [&] { return condition(*this); });
    }
    // The change is made under the lock, and waiters are notified only after it is released, so a
    // woken waiter does not at once block on a mutex the notifier still holds.
    void update(const std::function<void(Events &)> &change) {
        {
            std::lock_guard lock(mutex);
            change(*this);
        }
        changed.notify_all();
    }
};

class SniTrayTest : public testing::Test {
protected:
    void TearDown() override {
        // quit must come before join: run blocks until quit, so joining first would hang. A test
        // that already called quit is not hurt, because a second quit is ignored.
        tray->quit();
        if (loop.joinable()) {
            loop.join();
        }
    }

    void makeTray(const std::string &address) {
        // The warning callback holds its own copy of the events pointer, so it stays valid if the
        // tray reports after the fixture is gone.
        tray = std::make_unique<SniTray>(address, [events = events](const std::string &text) {
            events->update([&](Events &e) { e.warnings.push_back(text); });
        });
    }

    // Runs the tray on a thread of its own (the program's main thread) and waits for onReady.
    void runTray() {
        if (!tray) {
            makeTray(bus.address());
        }
        // The callbacks capture events by value for the same reason; only tray is reached through
        // this. runReturned is set after run comes back, which is what the quit tests wait on.
        loop = std::thread([this, events = events] {
            tray->run([events] { events->update([](Events &e) { e.ready = true; }); },
                      [events] {
                          events->update([](Events &e) {
                              e.exited = true;
                              e.exitThread = std::this_thread::get_id();
                          });
                      });
            events->update([](Events &e) { e.runReturned = true; });
        });
        ASSERT_TRUE(events->waitFor([](Events &e) { return e.ready; })) << "onReady never came";
    }

    std::unique_ptr<Child> startWatcher() { return bus.startFake("fake_watcher.py"); }

    // The program's menu, as setupTray builds it.
    void buildMenu() {
        // Keeps the TrayItem ids returned by the tray. On the bus each item shows with id item +
        // 1, because id 0 is the menu root.
        guide = tray->addItem("连接指南 (Guide)", "Guide");
        tray->addSeparator();
        autorun = tray->addCheckbox("开机_自启 (Autorun)", "Autorun", true);
        exit = tray->addItem("退出 (Exit)", "Exit");
    }

    // Waits for the reader to get a click; nothing when none came within the bound, and then the
    // tray is ended so that no reader is left waiting.
    std::optional<TrayItem> take(std::future<std::optional<TrayItem>> &click) {
        // On timeout, quit makes the pending nextClick return nothing, so the get below does not
        // block forever.
        if (click.wait_for(bound) != std::future_status::ready) {
            ADD_FAILURE() << "no click came";
            tray->quit();
        }
        return click.get();
    }

    std::future<std::optional<TrayItem>> waitingReader() {
        // Polls up to 3000 times at 10 ms (30 s) until the reader is registered; a click sent
        // before that would be dropped.
        auto click = std::async(std::launch::async, [this] { return tray->nextClick(); });
        for (int i = 0; i < 3000 && tray->clickReaders() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(tray->clickReaders(), 1);
        return click;
    }

    PrivateBus bus;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::unique_ptr<SniTray> tray;
    std::thread loop;
    // Stay -1 until buildMenu has run.
    TrayItem guide = -1, autorun = -1, exit = -1;
};

TEST_F(SniTrayTest, RegistersWithTheWatcherAndShowsItsProperties) {
    auto watcher = startWatcher();
    runTray();
    const std::string name = tray->busName();
    EXPECT_TRUE(name.starts_with("org.kde.StatusNotifierItem-")) << name;
    EXPECT_TRUE(watcher->waitForLine("registered " + name));
    // An empty warning means the watcher accepted the registration.
    EXPECT_EQ(tray->warning(), "");

    tray->setIcon(assets::icon());
    tray->setTooltip("Tandempaste 剪贴板 \xFF"); // the bus would refuse the stray byte
    Client client(bus.address());
    EXPECT_EQ(client.stringProperty(name, itemPath, itemInterface, "Category"),
              "ApplicationStatus");
    EXPECT_EQ(client.stringProperty(name, itemPath, itemInterface, "Id"), "tandempaste");
    EXPECT_EQ(client.stringProperty(name, itemPath, itemInterface, "Title"), "Tandempaste");
    EXPECT_EQ(client.stringProperty(name, itemPath, itemInterface, "Status"), "Active");
    EXPECT_EQ(client.stringProperty(name, itemPath, itemInterface, "Menu", 'o'), "/MenuBar");
    EXPECT_EQ(client.boolProperty(name, itemPath, itemInterface, "ItemIsMenu"), true);
    // The stray byte comes back as U+FFFD, so the tooltip stays valid UTF-8.
    EXPECT_EQ(client.tooltipTitle(name), "Tandempaste 剪贴板 \uFFFD");

    const auto pixmaps = client.pixmaps(name);
    ASSERT_EQ(pixmaps.size(), 1u);
    EXPECT_EQ(pixmaps[0].width, 32);
    EXPECT_EQ(pixmaps[0].height, 32);
    // 32 × 32 pixels at four bytes each is 4096 bytes.
    ASSERT_EQ(pixmaps[0].argb.size(), 32u * 32 * 4);
    // ARGB in network byte order, rows top-down: a transparent corner, the blue middle.
    EXPECT_EQ(pixmaps[0].argb[0], 0);
    // Pixel at row 16, column 16: (16 × 32 + 16) × 4 = 528 × 4 = 2112.
    const std::size_t middle = (16 * 32 + 16) * 4;
    // Its first byte, 255, is the alpha channel, so the middle is opaque; the other three are its
    // colour.
    EXPECT_EQ(std::vector<std::uint8_t>(pixmaps[0].argb.begin() + middle,
                                        pixmaps[0].argb.begin() + middle + 4),
              (std::vector<std::uint8_t>{255, 37, 99, 235}));

    // An unreadable icon file leaves the icon as it was.
    tray->setIcon("not an icon");
    EXPECT_EQ(client.pixmaps(name).size(), 1u);
}

TEST_F(SniTrayTest, ExportsTheMenu) {
    auto watcher = startWatcher();
    runTray();
    Client client(bus.address());
    std::uint32_t emptyRevision = 0, fullRevision = 0;
    // The layout read before any item is added gives a revision to compare against later.
    EXPECT_TRUE(client.layout(tray->busName(), &emptyRevision).children.empty());
    buildMenu();
    const TrayItem stray = tray->addItem("stray \xFF byte", "");

    const MenuNode root = client.layout(tray->busName(), &fullRevision);
    // Adding items must raise the layout revision, so a panel knows to fetch the menu again.
    EXPECT_GT(fullRevision, emptyRevision);
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.at("children-display"), Value(std::string("submenu")));
    // Four children from buildMenu, separator included, plus the stray item.
    ASSERT_EQ(root.children.size(), 5u);

    const MenuNode &first = root.children[0];
    EXPECT_EQ(first.id, guide + 1);
    EXPECT_EQ(first.properties.at("label"), Value(std::string("连接指南 (Guide)")));
    // A plain item carries no toggle properties at all.
    EXPECT_FALSE(first.properties.contains("toggle-type"));

    EXPECT_EQ(root.children[1].properties.at("type"), Value(std::string("separator")));
    EXPECT_FALSE(root.children[1].properties.contains("label"));

    const MenuNode &box = root.children[2];
    EXPECT_EQ(box.id, autorun + 1);
    // '_' would mark a mnemonic; doubled, it shows itself.
    EXPECT_EQ(box.properties.at("label"), Value(std::string("开机__自启 (Autorun)")));
    EXPECT_EQ(box.properties.at("toggle-type"), Value(std::string("checkmark")));
    // 1 is the checked state; the checkbox was added checked.
    EXPECT_EQ(box.properties.at("toggle-state"), Value(1));

    EXPECT_EQ(root.children[3].properties.at("label"), Value(std::string("退出 (Exit)")));
    EXPECT_EQ(root.children[4].id, stray + 1);
    // An invalid byte in a label becomes U+FFFD, as it does in the tooltip.
    EXPECT_EQ(root.children[4].properties.at("label"), Value(std::string("stray \uFFFD byte")));
}

TEST_F(SniTrayTest, HandsAClickToTheWaitingReader) {
    auto watcher = startWatcher();
    runTray();
    buildMenu();
    Client client(bus.address());

    auto click = waitingReader();
    // menuEvent returns empty text when the call succeeds and the error text otherwise, as the
    // unknown id below shows.
    EXPECT_EQ(client.menuEvent(tray->busName(), exit + 1), "");
    // The reader gets the tray's own item id, not the bus id.
    EXPECT_EQ(take(click), exit);

    // A checkbox is not toggled by its click: the program does that.
    click = waitingReader();
    EXPECT_EQ(client.menuEvent(tray->busName(), autorun + 1), "");
    EXPECT_EQ(take(click), autorun);
    EXPECT_TRUE(tray->isChecked(autorun));
    EXPECT_EQ(client.layout(tray->busName()).children[2].properties.at("toggle-state"), Value(1));

    // Other events and unknown items give no click.
    click = waitingReader();
    // The same reader waits through all three calls, so getting guide from the last one proves the
    // hover and the unknown id 99 gave no click.
    EXPECT_EQ(client.menuEvent(tray->busName(), guide + 1, "hovered"), "");
    EXPECT_NE(client.menuEvent(tray->busName(), 99), "");
    EXPECT_EQ(client.menuEvent(tray->busName(), guide + 1), "");
    EXPECT_EQ(take(click), guide);
}

TEST_F(SniTrayTest, DropsAClickWhileNobodyWaits) {
    auto watcher = startWatcher();
    runTray();
    buildMenu();
    Client client(bus.address());
    // The Event call returns once the loop has handled it: the click has been offered.
    EXPECT_EQ(client.menuEvent(tray->busName(), exit + 1), "");

    // This reader started after the exit click, so getting guide shows that the earlier click was
    // not kept for it.
    auto click = waitingReader();
    EXPECT_EQ(client.menuEvent(tray->busName(), guide + 1), "");
    EXPECT_EQ(take(click), guide);
}

TEST_F(SniTrayTest, CheckMarksSetFromAnotherThreadShowAtOnce) {
    auto watcher = startWatcher();
    runTray();
    buildMenu();
    Client client(bus.address());
    const std::string name = tray->busName();

    // The menu tells the panel of the change too.
    std::vector<std::int32_t> updated;
    // Listens on the client's connection for the menu's ItemsPropertiesUpdated signal and gathers
    // the item ids it names.
    sd_bus_slot *raw = nullptr;
    ASSERT_GE(sd_bus_match_signal(
                  client.get(), &raw, nullptr, "/MenuBar", "com.canonical.dbusmenu",
                  "ItemsPropertiesUpdated",
                  [](sd_bus_message *m, void *userdata, sd_bus_error *) {
                      // Walks the first array of the signal, a(ia{sv}), reading each id and
                      // skipping its property dictionary.
                      auto &ids = *static_cast<std::vector<std::int32_t> *>(userdata);
                      sd_bus_message_enter_container(m, 'a', "(ia{sv})");
                      while (sd_bus_message_enter_container(m, 'r', "ia{sv}") > 0) {
                          std::int32_t id = 0;
                          sd_bus_message_read(m, "i", &id);
                          ids.push_back(id);
                          sd_bus_message_skip(m, "a{sv}");
                          sd_bus_message_exit_container(m);
                      }
                      return 0;
                  },
                  &updated),
              0);
    // The match stays held by SlotHandle for the rest of the test, so the handler keeps being
    // called.
    SlotHandle match(raw);

    // The change is made from another thread and joined; the layout is then read with no wait, so
    // the new state must already be there.
    std::thread([&] { tray->uncheck(autorun); }).join();
    EXPECT_FALSE(tray->isChecked(autorun));
    EXPECT_EQ(client.layout(name).children[2].properties.at("toggle-state"), Value(0));
    // processUntil drives the client's bus until the signal has been handled or gives up.
    EXPECT_TRUE(client.processUntil([&] { return !updated.empty(); }));
    // Only the changed checkbox is named in the signal.
    EXPECT_EQ(updated, std::vector<std::int32_t>{autorun + 1});

    std::thread([&] { tray->check(autorun); }).join();
    EXPECT_TRUE(tray->isChecked(autorun));
    EXPECT_EQ(client.layout(name).children[2].properties.at("toggle-state"), Value(1));
}

TEST_F(SniTrayTest, RegistersAgainWhenTheWatcherRestarts) {
    auto watcher = startWatcher();
    runTray();
    const std::string name = tray->busName();
    EXPECT_TRUE(watcher->waitForLine("registered " + name));

    // The old watcher is dropped and a new one started; the tray must register again on its own.
    watcher.reset();
    watcher = startWatcher();
    EXPECT_TRUE(watcher->waitForLine("registered " + name));
}

TEST_F(SniTrayTest, WithoutAWatcherItIsReadyAndSaysWhy) {
    runTray();
    EXPECT_NE(tray->warning(), "");
    // Exactly one warning comes through the callback, and it names the missing watcher.
    EXPECT_TRUE(events->waitFor([](Events &e) { return e.warnings.size() == 1; }));
    EXPECT_NE(events->warnings.at(0).find("StatusNotifierWatcher"), std::string::npos)
        << events->warnings.at(0);

    // A watcher that comes later gets the item.
    auto watcher = startWatcher();
    EXPECT_TRUE(watcher->waitForLine("registered " + tray->busName()));
    // Polls up to 30 s, since the warning clears only after the tray has registered with the new
    // watcher.
    for (int i = 0; i < 3000 && !tray->warning().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(tray->warning(), "");
}

TEST_F(SniTrayTest, WithoutASessionBusItIsReadyAndSaysWhy) {
    // An address that points at a path with no bus behind it, inside the private bus's folder.
    makeTray("unix:path=" + (bus.folder() / "no-bus-here").string());
    runTray();
    EXPECT_NE(tray->warning().find("session bus"), std::string::npos) << tray->warning();
    // Adding items still works with no bus at all.
    tray->addItem("still works", "");
    // quit ends run even though it never had a connection.
    tray->quit();
    EXPECT_TRUE(events->waitFor([](Events &e) { return e.runReturned; }));
}

TEST_F(SniTrayTest, QuitRemovesTheItemThenCallsOnExitAndEndsRun) {
    auto watcher = startWatcher();
    runTray();
    buildMenu();
    const std::string name = tray->busName();
    EXPECT_TRUE(watcher->waitForLine("registered " + name));
    auto click = waitingReader();

    // quit is called from a thread other than the loop thread; onExit must still run on the loop
    // thread.
    std::thread([&] { tray->quit(); }).join();
    tray->quit(); // only the first counts
    EXPECT_TRUE(events->waitFor([](Events &e) { return e.runReturned; }));
    EXPECT_TRUE(events->exited);
    EXPECT_EQ(events->exitThread, loop.get_id());
    EXPECT_TRUE(watcher->waitForLine("unregistered " + name));
    // A reader that was waiting when quit came gets no click.
    EXPECT_EQ(take(click), std::nullopt);
    // After quit, nextClick returns nothing at once instead of waiting.
    EXPECT_EQ(tray->nextClick(), std::nullopt);
}

} // namespace

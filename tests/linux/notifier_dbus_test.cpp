/*
 * Runs DbusNotifier against a fake notification service on a private D-Bus session bus and checks
 * what the service was sent. The fake records each call it receives as one JSON object per line,
 * in a file under the bus folder. The fixture starts the fake, optionally advertising body markup,
 * and reads that file back filtered by call kind. The tests cover the fixed Notify fields and the
 * icon image, escaping that depends on the markup capability, a single capabilities query, UTF-8
 * repair and length limits, concurrent callers, and the errors when the service or the bus is
 * missing.
 */
#include "platform/linux/notifier_dbus.h"
#include "src/assets.h"
#include "tests/linux/dbus_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using dbus_test::PrivateBus;
using nlohmann::json;

// Expected wherever the notifier has replaced invalid UTF-8, as traced in
// CleansInvalidUtf8AndShortensLikeTheBalloon.
const std::string fffd = "\xEF\xBF\xBD";

class DbusNotifierTest : public testing::Test {
protected:
    // Starts the fake notification service, with or without body markup.
    void startService(bool markup) {
        // The record path is the service's first argument, so the service writes where calls()
        // reads.
        std::vector<std::string> arguments{record.string()};
        if (markup) {
            arguments.push_back("--markup");
        }
        service = bus.startFake("fake_notifications.py", arguments);
    }

    // The calls the service has recorded, of one kind.
    std::vector<json> calls(const std::string &kind) {
        std::vector<json> found;
        std::ifstream file(record);
        for (std::string line; std::getline(file, line);) {
            // Each line must be a whole JSON object; a line that fails to parse throws and fails
            // the test.
            auto entry = json::parse(line);
            if (entry["call"] == kind) {
                found.push_back(entry);
            }
        }
        return found;
    }

    // Shows one notification and returns what the service was given.
    json shown(DbusNotifier &notifier, const std::string &title, const std::string &message,
               const std::string &iconPath = "") {
        // Counting before and after keeps the check valid when earlier calls, or an earlier
        // service in the same test, left entries in the record.
        const auto before = calls("Notify").size();
        Error error = notifier.show(title, message, iconPath);
        EXPECT_FALSE(error) << error.text();
        auto all = calls("Notify");
        if (all.size() != before + 1) {
            ADD_FAILURE() << "the service recorded " << all.size() - before << " calls";
            // An empty object makes the caller's field checks fail visibly instead of reading a
            // wrong call.
            return json::object();
        }
        return all.back();
    }

    PrivateBus bus;
    std::filesystem::path record = bus.folder() / "notifications.jsonl";
    std::unique_ptr<dbus_test::Child> service;
};

TEST_F(DbusNotifierTest, SendsTheProgramsNameTextAndPicture) {
    startService(true);
    DbusNotifier notifier(bus.address(), assets::icon());
    // Without an icon path, the picture from assets::icon() goes in the image-data hint and
    // app_icon stays empty.
    const json call = shown(notifier, "Tandempaste", "Clipboard received");
    EXPECT_EQ(call["app_name"], "Tandempaste");
    EXPECT_EQ(call["summary"], "Tandempaste");
    EXPECT_EQ(call["body"], "Clipboard received");
    EXPECT_EQ(call["app_icon"], "");
    EXPECT_EQ(call["replaces_id"], 0);
    EXPECT_EQ(call["actions"], json::array());
    EXPECT_EQ(call["expire_timeout"], -1);

    const json &image = call["hints"]["image-data"];
    ASSERT_TRUE(image.is_object()) << call.dump();
    EXPECT_EQ(image["width"], 32);
    EXPECT_EQ(image["height"], 32);
    EXPECT_EQ(image["rowstride"], 32 * 4);
    EXPECT_EQ(image["has_alpha"], true);
    EXPECT_EQ(image["bits_per_sample"], 8);
    EXPECT_EQ(image["channels"], 4);
    ASSERT_EQ(image["data"].size(), 32u * 32 * 4);
    // RGBA rows top-down: a transparent corner and the blue middle of the icon.
    EXPECT_EQ(image["data"][3], 0);
    // The pixel at row 16, column 16 of the 32-wide image: (16 × 32 + 16) × 4 = 2112, the first
    // byte of its RGBA group.
    const std::size_t middle = (16 * 32 + 16) * 4;
    EXPECT_EQ(image["data"][middle], 37);
    EXPECT_EQ(image["data"][middle + 1], 99);
    EXPECT_EQ(image["data"][middle + 2], 235);
    EXPECT_EQ(image["data"][middle + 3], 255);
}

TEST_F(DbusNotifierTest, ANamedIconTakesThePlaceOfThePicture) {
    startService(false);
    DbusNotifier notifier(bus.address(), assets::icon());
    // A given path goes into app_icon and replaces image-data entirely.
    const json call = shown(notifier, "t", "m", "/usr/share/icons/tandempaste.png");
    EXPECT_EQ(call["app_icon"], "/usr/share/icons/tandempaste.png");
    EXPECT_FALSE(call["hints"].contains("image-data")) << call.dump();

    // A notifier built without a picture sends an empty hints dictionary.
    DbusNotifier withoutPicture(bus.address());
    EXPECT_EQ(shown(withoutPicture, "t", "m")["hints"], json::object());
}

TEST_F(DbusNotifierTest, EscapesTheBodyOnlyForAMarkupService) {
    const std::string title = "<b>Title</b> & \"co\"";
    const std::string body = "a < b & c > d \"double\" 'single' $(rm -rf ~) `id` &amp;";
    for (bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "markup" : "plain");
        startService(markup);
        DbusNotifier notifier(bus.address());
        const json call = shown(notifier, title, body);
        // The summary is never escaped. The body is escaped only when the service lists markup,
        // and the existing &amp; becomes &amp;amp;, so entities already present are escaped again.
        EXPECT_EQ(call["summary"], title);
        EXPECT_EQ(call["body"], markup ? "a &lt; b &amp; c &gt; d \"double\" 'single' "
                                         "$(rm -rf ~) `id` &amp;amp;"
                                       : body);
        // Dropping the service lets the next iteration start a fresh one with the other markup
        // setting, while the shared record keeps growing.
        service.reset();
    }
}

TEST_F(DbusNotifierTest, AsksForTheCapabilitiesOnce) {
    startService(true);
    DbusNotifier notifier(bus.address());
    for (int i = 0; i < 3; ++i) {
        // Every body starts with '<', so each call shows that the markup answer from the single
        // GetCapabilities call still applies.
        shown(notifier, "t", "<" + std::to_string(i));
    }
    EXPECT_EQ(calls("GetCapabilities").size(), 1u);
    EXPECT_EQ(calls("Notify").back()["body"], "&lt;2");
}

TEST_F(DbusNotifierTest, CleansInvalidUtf8AndShortensLikeTheBalloon) {
    startService(false);
    DbusNotifier notifier(bus.address());
    const json bad = shown(notifier, "t\xC0\xAFt", "bad \xFF byte, cut \xE4\xBD");
    // The two bytes in the title give two replacements, one per byte, while the cut-off sequence
    // at the body's end gives only one.
    EXPECT_EQ(bad["summary"], "t" + fffd + fffd + "t");
    EXPECT_EQ(bad["body"], "bad " + fffd + " byte, cut " + fffd);

    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    const json longer =
        shown(notifier, std::string(62, 'T') + emoji, std::string(254, 'x') + emoji + "tail");
    // The emoji counts as two units, so 62 + 2 = 64 is over the summary limit and the pair is
    // dropped whole, not split. Likewise 254 + 2 is over the body limit, so the emoji and
    // everything after it go.
    EXPECT_EQ(longer["summary"], std::string(62, 'T'));
    EXPECT_EQ(longer["body"], std::string(254, 'x'));

    const json fits = shown(notifier, std::string(63, 'T'), std::string(253, 'x') + emoji);
    // 63 units for the summary and 253 + 2 = 255 for the body sit exactly at the limits and pass
    // unchanged.
    EXPECT_EQ(fits["summary"], std::string(63, 'T'));
    EXPECT_EQ(fits["body"], std::string(253, 'x') + emoji);
}

TEST_F(DbusNotifierTest, ShortensBeforeEscaping) {
    startService(true);
    DbusNotifier notifier(bus.address());
    const json call = shown(notifier, "t", std::string(250, 'x') + "<<<<<<<<");
    // The 258 characters are cut to 255, which leaves five '<', and only then escaped, so the
    // escaped body can be longer than the limit.
    EXPECT_EQ(call["body"], std::string(250, 'x') + "&lt;&lt;&lt;&lt;&lt;");
}

TEST_F(DbusNotifierTest, ManyThreadsAtOnce) {
    startService(true);
    DbusNotifier notifier(bus.address(), assets::icon());
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<std::string> errors(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            if (Error error = notifier.show("t", "message " + std::to_string(i), "")) {
                errors[std::size_t(i)] = error.text();
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (const auto &error : errors) {
        EXPECT_EQ(error, "");
    }
    std::vector<std::string> bodies;
    for (const auto &call : calls("Notify")) {
        bodies.push_back(call["body"]);
    }
    // Sorting removes arrival order, so the comparison demands that each message arrive exactly
    // once.
    std::sort(bodies.begin(), bodies.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) {
        expected.push_back("message " + std::to_string(i));
    }
    EXPECT_EQ(bodies, expected);
}

TEST_F(DbusNotifierTest, WithoutAServiceItSaysSo) {
    DbusNotifier notifier(bus.address());
    Error error = notifier.show("t", "m", "");
    ASSERT_TRUE(error);
    EXPECT_NE(error.text().find("no notification service"), std::string::npos) << error.text();

    // Once a service has come, the same notifier reaches it.
    startService(false);
    EXPECT_EQ(shown(notifier, "t", "m")["body"], "m");
}

TEST_F(DbusNotifierTest, WithoutABusItSaysSo) {
    // A socket path in the bus folder where no bus was started.
    DbusNotifier notifier("unix:path=" + (bus.folder() / "no-bus-here").string());
    Error error = notifier.show("t", "m", "");
    ASSERT_TRUE(error);
    EXPECT_NE(error.text().find("session bus"), std::string::npos) << error.text();
}

} // namespace

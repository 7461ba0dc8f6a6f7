/*
 * Drives a TestServer through its /poll, /set and /get routes and checks what follows: the
 * clipboard version, the clipboard contents, log lines in server.errors and the notifications
 * recorded. The Sync fixture starts the watchers in its constructor. copyTextOnPc and
 * copyImageOnPc put content on the PC clipboard, step the watcher and wait for its capture line.
 * poll and push send requests as a named phone. The tests read the clipboard version under
 * stateLock and the device table under devices.lock, because the server's own threads write both.
 * QuietSync reuses the whole fixture with notifications switched off.
 */
#include "tests/support.h"

#include "src/base64.h"

#include "tests/images.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// A world with the watchers running and a phone that talks to it.
class Sync : public ::testing::Test {
protected:
    // Settings default to an empty RuntimeSettings, and QuietSync passes its own. The watchers are
    // started here, before any test body runs, so that every PC copy made by a test can be
    // captured.
    explicit Sync(RuntimeSettings settings = {}) : server(std::move(settings)) {
        server.startWatchers();
    }

    // The user copies text on the PC; returns once the watcher has captured it.
    void copyTextOnPc(const std::string &text) {
        // The capture line is counted before the copy, so the wait below succeeds only on a new
        // capture, even when the same text was captured earlier in the test.
        int before = server.errors.count("Text data: " + text + "\n");
        server.clipboard.copyText(text);
        // The tick comes after the copy, so the watcher's next pass meets the changed clipboard.
        server.ticks.tick();
        // An ASSERT in a void helper returns only from the helper. The calling test goes on, but
        // it is already marked as failed.
        ASSERT_TRUE(server.errors.waitForCount("Text data: " + text + "\n", before + 1));
    }
    void copyImageOnPc(const std::string &png) {
        // The image capture line is matched by its prefix alone, because the rest of that line
        // changes with the image.
        int before = server.errors.count("Image data: ");
        server.clipboard.copyImage(png);
        server.ticks.tick();
        ASSERT_TRUE(server.errors.waitForCount("Image data: ", before + 1));
    }

    // An empty name sends no X-Client-Name header at all, which lets tests reach the server's
    // unnamed-device handling.
    std::optional<Reply> poll(const std::string &version, const std::string &name = "iPhone") {
        Headers headers{{"X-Version", version}};
        if (!name.empty()) {
            headers.emplace_back("X-Client-Name", name);
        }
        return server.client().get("/poll", headers);
    }
    // The name header is always sent, even when it is empty. The empty case in
    // TheClientNameInNotificationsIsDecodedOnce depends on this.
    std::optional<Reply> push(const std::string &type, const std::string &version,
                              const std::string &body, const std::string &name = "iPhone") {
        return server.client().post(
            "/set", {{"X-Content-Type", type}, {"X-Version", version}, {"X-Client-Name", name}},
            body, "application/json");
    }
    // The lock is needed because request handlers and the watcher update the version on other
    // threads.
    std::int64_t version() {
        std::lock_guard lock(server.app.clipboard.stateLock);
        return server.app.clipboard.version;
    }
    std::vector<RecordingNotifier::Shown> notifications() { return server.notifier.all(); }

    TestServer server;
};

// The do/while(false) makes the macro a single statement. auto&& binds the returned optional
// without copying it. ASSERT_TRUE stops the test before a missing reply is dereferenced.
#define EXPECT_REPLY(result, status_, body_)                                                       \
    do {                                                                                           \
        auto &&r_ = (result);                                                                      \
        ASSERT_TRUE(r_);                                                                           \
        EXPECT_EQ(r_->status, status_);                                                            \
        EXPECT_EQ(r_->body, body_);                                                                \
    } while (false)

// Walks one phone through adoption, a PC copy, a fetch, a conflict and a push. Each step's outcome
// depends on the version and the last poll time left by the step before it.
TEST_F(Sync, TheWorkedSequenceOfOnePhone) {
    // 1. Fresh service, version 0: a phone that has not polled is believed.
    EXPECT_REPLY(poll("500"), 200, R"({"status":"ok"})");
    // A stored version of 0 means nothing has been captured yet, so the phone's 500 becomes the
    // version and no content is sent.
    EXPECT_EQ(version(), 500);
    EXPECT_TRUE(notifications().empty());

    // 2. The PC copies text at second T.
    server.clock.advance(std::chrono::seconds(3));
    // A capture stamps the version with the clock's current second, so T has to be read after the
    // clock has moved.
    const auto t = server.clock.second();
    copyTextOnPc("hello from the PC");
    EXPECT_EQ(version(), t);

    // 3. The phone, behind, receives the text; the PC says so.
    EXPECT_REPLY(poll("500"), 200,
                 R"({"data":"hello from the PC","type":"text","version":)" + std::to_string(t) +
                     "}");
    // The log shows the comparison that chose the direction. Here the phone's 500 is below T, so
    // content goes from PC to phone.
    EXPECT_TRUE(server.errors.contains("from PC to phone:  500 < " + std::to_string(t) + "\n"));
    EXPECT_TRUE(server.errors.contains("get clipboard text\n"));
    ASSERT_EQ(notifications().size(), 1U);
    EXPECT_EQ(notifications()[0],
              (RecordingNotifier::Shown{"To [iPhone]", "hello from the PC", ""}));

    // 4. Less than two minutes later the phone claims newer content: conflict.
    server.clock.advance(std::chrono::seconds(30));
    // T+100 is ahead of the stored version. The phone polled only 30 s ago and still counts as
    // present, so its claim is answered with a conflict and the version is not adopted.
    auto newer = std::to_string(t + 100);
    EXPECT_REPLY(poll(newer), 200, R"({"status":"conflict"})");
    EXPECT_TRUE(
        server.errors.contains("from phone to PC:  " + newer + " > " + std::to_string(t) + "\n"));
    EXPECT_EQ(version(), t);

    // 5. It pushes; its next poll is in step.
    EXPECT_REPLY(push("text", newer, R"({"data":"from the phone"})"), 200, "");
    // A push stamps its own version and writes the clipboard. The following poll with the same
    // version then matches and gets "ok".
    EXPECT_EQ(version(), t + 100);
    EXPECT_EQ(server.clipboard.contents().text, "from the phone");
    EXPECT_REPLY(poll(newer), 200, R"({"status":"ok"})");
}

// Checks that text written by a push is not captured back as a PC copy, yet the watcher still
// captures the next real copy.
TEST_F(Sync, APushIsNotEchoedBackAsPcContent) {
    copyTextOnPc("pc text");
    EXPECT_REPLY(push("text", "777", R"({"data":"phone text"})"), 200, "");
    EXPECT_TRUE(server.errors.contains("set clipboard text\n"));
    ASSERT_EQ(notifications().size(), 1U);
    EXPECT_EQ(notifications()[0], (RecordingNotifier::Shown{"From [iPhone]", "phone text", ""}));

    // The watcher sees the push's change and skips it...
    server.ticks.tick();
    server.ticks.settle();
    // ...then the next genuine copy is captured, proving the skipped item went by first.
    copyTextOnPc("next pc text");
    // No capture line for the pushed text means it never went through the PC-copy path.
    EXPECT_EQ(server.errors.count("Text data: phone text"), 0);
    auto got = server.client().get("/get");
    ASSERT_TRUE(got);
    // /get returns the latest capture, so it must be the new PC text and not the pushed text.
    EXPECT_EQ(Json::parse(got->body)["data"], "next pc text");
}

// In every case the push leaves the clipboard with neither text nor image, either because the
// content was empty or because the write was refused. The copy that follows must still be
// captured.
TEST_F(Sync, AfterAPushThatLeftTheClipboardEmptyTheNextCopyIsCaptured) {
    struct Case {
        const char *what;
        std::string type;
        std::string body;
        int status;
        std::string reply;
    };
    const std::string failed = R"({"error":"failed to set clipboard"})";
    const Case cases[] = {
        {"empty text", "text", R"({"data":""})", 200, ""},
        {"null body", "text", "null", 200, ""},
        {"text with NUL", "text", R"({"data":"a\u0000b"})", 500, failed},
        {"no image bytes", "image", R"({"data":""})", 200, ""},
        {"not a PNG", "image", R"({"data":")" + encodeBase64("\xff\xd8\xff\xe0JFIF") + "\"}", 500,
         failed},
    };
    // The counter gives each copy distinct text, so each wait looks for a line that has not
    // appeared before.
    int copy = 0;
    for (const auto &c : cases) {
        EXPECT_REPLY(push(c.type, "0", c.body), c.status, c.reply);
        // The message after << names the failing case, since all cases run in one test.
        EXPECT_EQ(server.clipboard.contents().text, std::nullopt) << c.what;
        EXPECT_EQ(server.clipboard.contents().image, std::nullopt) << c.what;
        // If the watcher had swallowed this copy, the wait inside copyTextOnPc would fail.
        copyTextOnPc("copy " + std::to_string(++copy)); // fails if the copy were swallowed
    }
}

TEST_F(Sync, AFailedWriteIsReportedAndNotAnnounced) {
    // From here on, every clipboard write fails with this error.
    server.clipboard.failWritesWith(Error("the clipboard is held by another program"));
    for (const auto &[type, body] :
         {std::pair<std::string, std::string>{"text", R"({"data":"hi"})"},
          {"image", R"({"data":")" + encodeBase64(tinyPng) + "\"}"}}) {
        // Text and image writes both give 500 with the same generic body. The underlying reason
        // appears only in the log.
        EXPECT_REPLY(push(type, "321", body), 500, R"({"error":"failed to set clipboard"})");
    }
    EXPECT_EQ(
        server.errors.count("failed to set clipboard: the clipboard is held by another program\n"),
        2);
    // A failed write logs neither success line, and no notification is shown.
    EXPECT_FALSE(server.errors.contains("set clipboard text"));
    EXPECT_FALSE(server.errors.contains("set clipboard image"));
    EXPECT_TRUE(notifications().empty());
    // The version was stamped before the write, as for every push.
    EXPECT_EQ(version(), 321);
}

TEST_F(Sync, FetchBeforeAnyCaptureAndEscapesOfCapturedText) {
    // With nothing captured there is no type to report, so /get answers 400.
    EXPECT_REPLY(server.client().get("/get"), 400, R"({"error":"unknown content type"})");
    EXPECT_TRUE(notifications().empty());

    copyTextOnPc("café <b>bold</b>");
    auto got = server.client().get("/get");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(got->body,
              R"({"data":"café \u003cb\u003ebold\u003c/b\u003e","type":"text","version":)" +
                  std::to_string(server.clock.second()) + "}");
    ASSERT_EQ(notifications().size(), 1U);
    // A /get without X-Client-Name is announced under "<Unknown Device>".
    EXPECT_EQ(notifications()[0].title, "To [<Unknown Device>]");
}

TEST_F(Sync, ImagesBothWays) {
    copyImageOnPc(tinyPng);
    EXPECT_TRUE(server.errors.contains("Image data: 67\n"));
    auto got = server.client().get("/get", {{"X-Client-Name", "Pad"}});
    ASSERT_TRUE(got);
    auto reply = Json::parse(got->body);
    EXPECT_EQ(reply["type"], "image");
    EXPECT_EQ(reply["data"], encodeBase64(tinyPng));
    EXPECT_EQ(notifications().back(), (RecordingNotifier::Shown{"To [Pad]", "[Image]", ""}));
    // Fetching the image this way leaves no "get clipboard image" line. The text fetch by poll in
    // the worked sequence did log "get clipboard text".
    EXPECT_FALSE(server.errors.contains("get clipboard image"));

    auto padded = encodeBase64(tinyPng);
    EXPECT_REPLY(push("image", "5", R"({"data":")" + padded + "\"}"), 200, "");
    EXPECT_EQ(server.clipboard.contents().image, tinyPng);
    EXPECT_TRUE(server.errors.contains("set clipboard image\n"));
    EXPECT_EQ(notifications().back(), (RecordingNotifier::Shown{"From [iPhone]", "[Image]", ""}));

    // Broken into lines by CR and LF: read as if the breaks were absent.
    std::string lines;
    // Cuts the Base64 text into 16-character pieces, each followed by the JSON escapes \r\n. After
    // JSON decoding the server therefore receives real CR and LF characters.
    for (std::size_t i = 0; i < padded.size(); i += 16) {
        lines += padded.substr(i, 16) + "\\r\\n";
    }
    // Clearing first makes the next check prove that this push wrote the image again.
    server.clipboard.clear();
    EXPECT_REPLY(push("image", "6", R"({"data":")" + lines + "\"}"), 200, "");
    EXPECT_EQ(server.clipboard.contents().image, tinyPng);

    // Without its padding: refused, though the version is already taken.
    auto unpadded = padded.substr(0, padded.find('='));
    ASSERT_NE(unpadded, padded);
    auto shown = notifications().size();
    // The decode failure gives 400 with an empty body. By then version 7 has already been stamped,
    // and no notification is added.
    EXPECT_REPLY(push("image", "7", R"({"data":")" + unpadded + "\"}"), 400, "");
    EXPECT_TRUE(server.errors.contains("failed to decode base64 image\n"));
    EXPECT_EQ(version(), 7);
    EXPECT_EQ(notifications().size(), shown);
}

// Each case starts from version 1. When the version header is missing or cannot be parsed, it
// stays at 1. Failures found after the version is read (type, body, Base64) leave the pushed value
// stamped.
TEST_F(Sync, EveryRefusedPush) {
    struct Case {
        const char *what;
        Headers headers;
        std::string body;
        int status;
        std::string reply;
        std::optional<std::int64_t> version; // stamped before the refusal
        std::string logLine;
    };
    // "9223372036854775808" is one above the largest signed 64-bit value, so parsing it overflows.
    // "-18" shows that negative versions are accepted.
    const Case cases[] = {
        {"no version",
         {{"X-Content-Type", "text"}},
         "{}",
         400,
         R"({"error":"missing version"})",
         std::nullopt,
         ""},
        {"empty version",
         {{"X-Content-Type", "text"}, {"X-Version", ""}},
         "{}",
         400,
         R"({"error":"missing version"})",
         std::nullopt,
         ""},
        {"hex version",
         {{"X-Content-Type", "text"}, {"X-Version", "0x2A"}},
         "{}",
         400,
         R"({"error":"invalid version"})",
         std::nullopt,
         ""},
        {"version with a blank",
         {{"X-Content-Type", "text"}, {"X-Version", "1 2"}},
         "{}",
         400,
         R"({"error":"invalid version"})",
         std::nullopt,
         ""},
        {"version out of range",
         {{"X-Content-Type", "text"}, {"X-Version", "9223372036854775808"}},
         "{}",
         400,
         R"({"error":"invalid version"})",
         std::nullopt,
         ""},
        {"unknown type",
         {{"X-Content-Type", "file"}, {"X-Version", "12"}},
         "{}",
         400,
         R"({"error":"unknown content type"})",
         12,
         ""},
        {"type in capitals",
         {{"X-Content-Type", "Text"}, {"X-Version", "13"}},
         "{}",
         400,
         R"({"error":"unknown content type"})",
         13,
         ""},
        {"text body a bare string",
         {{"X-Content-Type", "text"}, {"X-Version", "14"}},
         R"("just a string")",
         400,
         "",
         14,
         "failed to bind text body\n"},
        {"text body empty",
         {{"X-Content-Type", "text"}, {"X-Version", "15"}},
         "",
         400,
         "",
         15,
         "failed to bind text body\n"},
        {"text data a number",
         {{"X-Content-Type", "text"}, {"X-Version", "16"}},
         R"({"data":1})",
         400,
         "",
         16,
         "failed to bind text body\n"},
        {"image body malformed",
         {{"X-Content-Type", "image"}, {"X-Version", "17"}},
         "{",
         400,
         "",
         17,
         "failed to bind image body\n"},
        {"image data with a blank",
         {{"X-Content-Type", "image"}, {"X-Version", "-18"}},
         R"({"data":"QUJD RA=="})",
         400,
         "",
         -18,
         "failed to decode base64 image\n"},
    };
    for (const auto &c : cases) {
        {
            // The reset is done under the lock, so the outcome of one case cannot carry over into
            // the next.
            std::lock_guard lock(server.app.clipboard.stateLock);
            server.app.clipboard.version = 1;
        }
        // Posting directly, rather than through push, allows headers to be left out, including
        // X-Client-Name.
        auto reply = server.client().post("/set", c.headers, c.body, "application/json");
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what;
        EXPECT_EQ(reply->body, c.reply) << c.what;
        EXPECT_EQ(version(), c.version.value_or(1)) << c.what;
        if (!c.logLine.empty()) {
            EXPECT_TRUE(server.errors.contains(c.logLine)) << c.what;
        }
    }
    EXPECT_TRUE(notifications().empty());
    // None of the refused pushes reached a clipboard write or a notification.
    EXPECT_EQ(server.clipboard.writeCount(), 0);
}

// The cases show three things. Keys are matched without regard to case, and a later match replaces
// an earlier one. "{}" and "null" empty the clipboard and are announced as "<empty>". Text after
// the object is ignored, and shell and markup characters arrive unchanged.
TEST_F(Sync, PushedTextBodies) {
    struct Case {
        std::string body;
        std::optional<std::string> placed; // nothing: the clipboard was emptied
        std::string message;
    };
    const Case cases[] = {
        {R"({"DATA":"shouted"})", "shouted", "shouted"},
        {R"({"data":"a","Data":"b"})", "b", "b"},
        {"{}", std::nullopt, "<empty>"},
        {"null", std::nullopt, "<empty>"},
        {R"({"data":"$(rm -rf) 'q' \"dq\" ]]> <i>x</i>"} trailing)",
         R"($(rm -rf) 'q' "dq" ]]> <i>x</i>)", R"($(rm -rf) 'q' "dq" ]]> <i>x</i>)"},
    };
    for (const auto &c : cases) {
        // "+7" is parsed as 7, so a leading plus sign is accepted.
        EXPECT_REPLY(push("text", "+7", c.body), 200, "");
        EXPECT_EQ(version(), 7);
        EXPECT_EQ(server.clipboard.contents().text, c.placed) << c.body;
        EXPECT_EQ(notifications().back(),
                  (RecordingNotifier::Shown{"From [iPhone]", c.message, ""}))
            << c.body;
    }
    // Version 0 means now.
    EXPECT_REPLY(push("text", "0", R"({"data":"x"})"), 200, "");
    // A pushed version of 0 is stored as the clock's current second.
    EXPECT_EQ(version(), server.clock.second());
}

// Only X-Client-Name is sent here, and each refused poll must still record the device. "-1" is
// behind the stored 0, so the server tries to send content, but nothing has been captured yet.
TEST_F(Sync, RefusedPollsStillRefreshTheDevice) {
    struct Case {
        std::string version;
        std::string reply;
    };
    const Case cases[] = {
        {"", R"({"error":"missing version"})"},
        {"abc", R"({"error":"invalid version"})"},
        {"0x2A", R"({"error":"invalid version"})"},
        {"9223372036854775808", R"({"error":"invalid version"})"},
        {"-1", R"({"error":"unknown content type"})"}, // behind, nothing captured yet
    };
    for (const auto &c : cases) {
        // The table is cleared before every case, so the count below reflects only that case's
        // poll.
        server.app.devices.lastPoll.clear();
        EXPECT_REPLY(poll(c.version), 400, c.reply);
        std::lock_guard lock(server.app.devices.lock);
        EXPECT_EQ(server.app.devices.lastPoll.count("iPhone"), 1U) << c.version;
    }
    // "+0" equals the stored version of 0, so the reply is "ok".
    EXPECT_REPLY(poll("+0"), 200, R"({"status":"ok"})");

    // The gate's refusal is not a poll.
    RuntimeSettings locked;
    locked.password = "pw";
    TestServer guarded(locked);
    // This server has a password and the request carries none. It is refused with 403 before any
    // device bookkeeping, so the table stays empty.
    auto refused = guarded.client().get("/poll", {{"X-Version", "1"}, {"X-Client-Name", "Eve"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    std::lock_guard lock(guarded.app.devices.lock);
    EXPECT_TRUE(guarded.app.devices.lastPoll.empty());
}

// The stored poll time drops the fraction of its second, and a phone counts as present while now
// minus that second is at most 120 s. Stored 1800000100, now 1800000220.0: 120.0 s, present, so
// conflict. Stored 1800000500 from a poll at 500.5, now 620.5: 120.5 s, absent, so adopted.
TEST_F(Sync, PresenceLastsExactlyTwoMinutesFromTheStartOfTheStoredSecond) {
    // A poll that finishes at a whole second, then one exactly 120.0 s later: present.
    server.clock.set(atSecond(1800000100));
    EXPECT_REPLY(poll("0"), 200, R"({"status":"ok"})");
    server.clock.set(atSecond(1800000220));
    EXPECT_REPLY(poll("1900000000"), 200, R"({"status":"conflict"})");

    // Long gone, so the phone's version is adopted. That poll finishes half-way through its
    // second; 120 s later is 120.5 s past the stored second: no longer present.
    server.clock.set(atSecond(1800000500, std::chrono::milliseconds(500)));
    EXPECT_REPLY(poll("1900000000"), 200, R"({"status":"ok"})");
    server.clock.set(atSecond(1800000620, std::chrono::milliseconds(500)));
    EXPECT_REPLY(poll("1900000001"), 200, R"({"status":"ok"})");
    EXPECT_EQ(version(), 1900000001);

    // An entry ahead of the clock (the clock was set back) counts as present.
    server.clock.set(atSecond(1700000000));
    // The clock is now before the stored 1800000620. The negative gap still counts as present, so
    // the result is a conflict.
    EXPECT_REPLY(poll("1900000002"), 200, R"({"status":"conflict"})");
}

TEST_F(Sync, TheDeviceTableKeepsThe256LatestNames) {
    for (int i = 0; i < 257; ++i) {
        // Advancing the clock one second per name gives every entry its own poll time, so the
        // eviction order is clear.
        server.clock.advance(std::chrono::seconds(1));
        // 257 distinct names against a limit of 256 must evict exactly one entry: "phone 0", which
        // has the oldest poll.
        ASSERT_EQ(poll("0", "phone " + std::to_string(i))->status, 200);
    }
    std::lock_guard lock(server.app.devices.lock);
    const auto &table = server.app.devices.lastPoll;
    EXPECT_EQ(table.size(), 256U);
    EXPECT_EQ(table.count("phone 0"), 0U); // the one that polled longest ago went
    EXPECT_EQ(table.count("phone 1"), 1U);
    EXPECT_EQ(table.count("phone 256"), 1U);
}

TEST_F(Sync, PhonesWithoutANameShareOneEntry) {
    // Polls without a name all land on the single "<Unknown Device>" entry.
    EXPECT_REPLY(poll("0", ""), 200, R"({"status":"ok"})");
    EXPECT_REPLY(poll("0", ""), 200, R"({"status":"ok"})");
    std::lock_guard lock(server.app.devices.lock);
    ASSERT_EQ(server.app.devices.lastPoll.size(), 1U);
    EXPECT_EQ(server.app.devices.lastPoll.begin()->first, "<Unknown Device>");
}

TEST_F(Sync, TheClientNameInNotificationsIsDecodedOnce) {
    // The name is percent-decoded once. %20 becomes a space and + stays as it is. "100%" cannot be
    // decoded and falls back to "<Unknown Device>". "%2541" becomes "%41", not "A".
    const std::pair<std::string, std::string> cases[] = {
        {"My%20iPhone", "My iPhone"}, {"My+iPhone", "My+iPhone"},
        {"100%", "<Unknown Device>"}, {"%2541", "%41"}, // decoded once, not twice
        {"", "<Unknown Device>"},
    };
    for (const auto &[header, name] : cases) {
        EXPECT_REPLY(push("text", "1", R"({"data":"x"})", header), 200, "");
        EXPECT_EQ(notifications().back().title, "From [" + name + "]") << header;
    }
}

TEST_F(Sync, AdoptingZeroStampsTheCurrentSecond) {
    // The push stores -5 unchanged. Then a poll of "0" from another device is adopted, but as the
    // current second rather than 0.
    EXPECT_REPLY(push("text", "-5", R"({"data":"x"})"), 200, "");
    EXPECT_EQ(version(), -5);
    EXPECT_REPLY(poll("0", "Other"), 200, R"({"status":"ok"})");
    EXPECT_EQ(version(), server.clock.second());
}

class QuietSync : public Sync {
protected:
    QuietSync() : Sync(quiet()) {}
    static RuntimeSettings quiet() {
        RuntimeSettings settings;
        // A notify value of 0 turns notifications off.
        settings.notify = 0;
        return settings;
    }
};

TEST_F(QuietSync, NotificationsOffSendsNothing) {
    // The notifier is set to refuse. Any attempt to send would log "failed to send notification",
    // so the absence of that line proves no send was tried.
    server.notifier.refuseWith(Error("would be logged"));
    copyTextOnPc("t");
    // Poll version 1 is behind the capture second, so the captured text is returned.
    EXPECT_REPLY(poll("1"), 200,
                 R"({"data":"t","type":"text","version":)" + std::to_string(server.clock.second()) +
                     "}");
    EXPECT_REPLY(push("text", "9", R"({"data":"p"})"), 200, "");
    EXPECT_TRUE(notifications().empty());
    EXPECT_FALSE(server.errors.contains("failed to send notification"));
}

TEST_F(Sync, ARefusedNotificationIsLoggedAndTheReplyStands) {
    server.notifier.refuseWith(Error("no toast today"));
    // The notification failure is only logged. The push still answers 200 with an empty body.
    EXPECT_REPLY(push("text", "9", R"({"data":"p"})"), 200, "");
    EXPECT_TRUE(server.errors.contains("failed to send notification: no toast today\n"));
}

} // namespace

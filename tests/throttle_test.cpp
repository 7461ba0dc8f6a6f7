/*
 * Checks how the password gate locks out client addresses that send wrong passwords. The Guessing
 * fixture runs a server whose password is "right". pollFrom sends /poll from a chosen source
 * address and returns the HTTP status, or -1 when there is no reply. guessWrong sends distinct
 * wrong passwords and expects 403 for each one.
 */
#include "tests/support.h"

#include <gtest/gtest.h>

namespace {

class Guessing : public ::testing::Test {
protected:
    Guessing() : server(RuntimeSettings{.port = 9273, .password = "right", .notify = 1}) {}

    int pollFrom(const std::string &address, const std::string &password) {
        // The third HttpClient argument sets the address the request appears to come from, so
        // other clients can be imitated.
        auto reply = HttpClient("127.0.0.1", server.port(), address)
                         .get("/poll", {{"X-Version", "0"}, {"X-Password", password}});
        return reply ? reply->status : -1;
    }
    void guessWrong(int times, const std::string &address = "127.0.0.1") {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(pollFrom(address, "guess" + std::to_string(i)), 403);
        }
    }

    TestServer server;
};

TEST_F(Guessing, TenWrongPasswordsLockTheAddressOutForAMinute) {
    guessWrong(10);
    // Locked out: the password is not even looked at.
    EXPECT_EQ(pollFrom("127.0.0.1", "right"), 429);
    auto reply = HttpClient("127.0.0.1", server.port()).get("/get", {{"X-Password", "right"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, R"({"error":"too many attempts"})");
    // The address is logged in IPv4-mapped IPv6 form.
    EXPECT_EQ(server.errors.count("[Warn] too many wrong passwords from ::ffff:127.0.0.1: refused "
                                  "for 60 s\n"),
              1);
    // Another address is served meanwhile.
    EXPECT_EQ(pollFrom("127.0.0.2", "right"), 200);
    // Routes outside the gate stay open.
    EXPECT_EQ(server.client().get("/favicon.ico")->status, 200);

    // At 59 s the lock-out still holds, and at 61 s it has ended, which bounds it to 60 s.
    server.clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(pollFrom("127.0.0.1", "right"), 429);
    server.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(pollFrom("127.0.0.1", "right"), 200);
}

// Each round waits an hour and a second, so every lock-out has ended before the next round. The
// lengths double per round: 60, 120, 240, 480, 960 and 1920 s. Rounds 7 and 8 would reach 3840 and
// 7680 s but are capped at 3600, so 3600 is logged twice.
TEST_F(Guessing, EachFurtherLockOutLastsTwiceAsLongUpToAnHour) {
    std::vector<int> lengths;
    for (int round = 0; round < 8; ++round) {
        guessWrong(10);
        ASSERT_EQ(pollFrom("127.0.0.1", "right"), 429);
        server.clock.advance(std::chrono::hours(1) + std::chrono::seconds(1));
    }
    for (int seconds : {60, 120, 240, 480, 960, 1920, 3600}) {
        EXPECT_EQ(server.errors.count("refused for " + std::to_string(seconds) + " s\n"),
                  seconds == 3600 ? 2 : 1)
            << seconds;
    }
}

TEST_F(Guessing, OnlyGuessesWithinTenMinutesCountAndARightPasswordClearsThem) {
    // Nine wrong guesses followed by the right password clear the count. The next nine are then
    // caught out only by the ten-minute window, and a tenth wrong guess never falls inside it.
    guessWrong(9);
    EXPECT_EQ(pollFrom("127.0.0.1", "right"), 200);
    guessWrong(9);
    server.clock.advance(std::chrono::minutes(10) + std::chrono::seconds(1));
    guessWrong(9); // the first nine have left the window
    EXPECT_EQ(pollFrom("127.0.0.1", "right"), 200);
    EXPECT_FALSE(server.errors.contains("too many wrong passwords"));
}

} // namespace

/*
 * Tests Logger, which writes each message to the given stream as one line with the local date and
 * time in front, read from an injected Clock. fixedClock freezes that clock, and localTime builds
 * the time point through mktime, so the expected prefix can be written as text in any time zone.
 * The tests cover the prefix format, how println joins its operands, one flush per line, and whole
 * lines from concurrent writers.
 */
#include "src/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::system_clock;

// The time point at which the local clock shows the given date and time, so the expected prefix
// can be written out literally in whatever time zone the test runs. The chosen times exist in
// every zone (no daylight-saving gap).
system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies; a fixed 0 or 1 could shift the hour
    // by one in zones that observe it.
    fields.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&fields));
}

Logger::Clock fixedClock(system_clock::time_point time) {
    // Every call returns the same instant, so every line gets the same prefix.
    return [time] { return time; };
}

TEST(LogTest, PrefixesLocalDateAndTime) {
    struct Case {
        system_clock::time_point time;
        std::string prefix;
    };
    // Fractions of a second are dropped, not rounded up.
    const Case cases[] = {
        {localTime(2024, 4, 5, 7, 8, 9) + std::chrono::milliseconds(999), "2024/04/05 07:08:09 "},
        {localTime(2031, 12, 31, 23, 59, 59), "2031/12/31 23:59:59 "},
    };
    for (const Case &c : cases) {
        std::ostringstream out;
        Logger logger(out, fixedClock(c.time));
        logger.line("started");
        EXPECT_EQ(out.str(), c.prefix + "started\n");
    }
}

class LogLineTest : public testing::Test {
protected:
    std::ostringstream out;
    Logger logger{out, fixedClock(localTime(2024, 4, 5, 7, 8, 9))};

    // The messages written so far, one per line, with the known prefix checked and removed.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            const std::string prefix = "2024/04/05 07:08:09 ";
            EXPECT_EQ(line.substr(0, prefix.size()), prefix);
            // The min keeps substr from throwing on a line shorter than the prefix; the check
            // above has already reported it.
            result.push_back(line.substr(std::min(prefix.size(), line.size())));
        }
        // getline hides a missing final newline, so the last line's newline is checked here.
        EXPECT_TRUE(out.str().empty() || out.str().back() == '\n');
        return result;
    }
};

TEST_F(LogLineTest, JoinsOperandsWithSingleBlanks) {
    struct Case {
        std::function<void(Logger &)> write;
        std::string message;
    };
    const std::string text = "a";
    const std::string_view view = "b";
    const char *pointer = "c";
    const Case cases[] = {
        {[](Logger &l) { l.println("Port:", 9273, "Notify:", 1); }, "Port: 9273 Notify: 1"},
        {[](Logger &l) { l.println("from PC to phone: ", 5, "<", 7); }, "from PC to phone:  5 < 7"},
        {[&](Logger &l) { l.println(text, view, pointer); }, "a b c"},
        {[](Logger &l) { l.println(true, false); }, "1 0"},
        {[](Logger &l) {
             // The 8-bit integers must print as numbers, not as characters.
             l.println(std::int64_t{-42}, std::numeric_limits<std::uint64_t>::max(),
                       std::uint8_t{200}, std::int8_t{-5});
         },
         "-42 18446744073709551615 200 -5"},
        {[](Logger &l) { l.println("x", "", "y"); }, "x  y"},
        {[](Logger &l) { l.println("连接指南"); }, "连接指南"},
        {[](Logger &l) { l.println(); }, ""},
        {[](Logger &l) { l.line("a fixed text"); }, "a fixed text"},
    };
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        c.write(logger);
        expected.push_back(c.message);
    }
    EXPECT_EQ(messages(), expected);
}

TEST(LogTest, FlushesEachWholeLine) {
    // Records what had been written each time the stream was flushed.
    class RecordingBuffer : public std::stringbuf {
    public:
        std::vector<std::string> atSync;

    protected:
        // Called on each flush; recording str() shows what had been written at that moment.
        int sync() override {
            atSync.push_back(str());
            return 0;
        }
    };
    RecordingBuffer buffer;
    std::ostream out(&buffer);
    Logger logger(out, fixedClock(localTime(2024, 4, 5, 7, 8, 9)));
    logger.line("one");
    logger.println("two", 2);
    const std::vector<std::string> expected = {
        "2024/04/05 07:08:09 one\n",
        "2024/04/05 07:08:09 one\n2024/04/05 07:08:09 two 2\n",
    };
    // Two flushes for two lines, each after its whole line including the newline.
    EXPECT_EQ(buffer.atSync, expected);
}

TEST_F(LogLineTest, ConcurrentWritersLeaveOnlyWholeLines) {
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 500;
    // Long lines give a torn write room to show.
    const std::string padding(200, 'x');
    std::vector<std::string> expected;
    for (int t = 0; t < threadCount; ++t) {
        for (int n = 0; n < linesPerThread; ++n) {
            expected.push_back("thread " + std::to_string(t) + " line " + std::to_string(n) + " " +
                               padding);
        }
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < threadCount; ++t) {
        writers.emplace_back([this, t, &padding] {
            for (int n = 0; n < linesPerThread; ++n) {
                logger.println("thread", t, "line", n, padding);
            }
        });
    }
    for (std::thread &writer : writers) {
        writer.join();
    }
    std::vector<std::string> written = messages();
    // Both lists are sorted, since the order in which threads interleave is not fixed; only whole
    // lines and their count are checked.
    std::sort(written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
}

} // namespace

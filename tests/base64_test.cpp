/*
 * Checks encodeBase64 and decodeBase64 against fixed pairs, against round trips over every byte
 * value and every short length, and against a decoding table. The table accepts CR and LF anywhere
 * but refuses missing or misplaced padding and any other character. A final round trip covers
 * three megabytes, first as plain text and then wrapped. decodeBase64 returns an optional, so a
 * refused input compares equal to std::nullopt.
 */
#include "src/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Base64, EncodesKnownValues) {
    // Each pair is checked in both directions, so one table fixes both the encoder's exact output
    // and the decoder's acceptance of that same text.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"A", "QQ=="},
        {"\xFB\xFF\xBF", "+/+/"},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(encodeBase64(bytes), text);
        EXPECT_EQ(decodeBase64(text), bytes) << text;
    }
}

TEST(Base64, RoundTripsEveryByteAndShortLengths) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    // Every byte value in each position of a quantum, and every padding length.
    for (std::size_t shift = 0; shift < 3; ++shift) {
        // Dropping 0, 1 or 2 leading bytes leaves 256, 255 and 254 bytes. Their remainders mod 3
        // are 1, 0 and 2, so every padding length is met and each byte value lands in each
        // position of a three-byte group.
        const std::string bytes = all.substr(shift);
        EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
    }
    for (std::size_t length = 0; length <= 5; ++length) {
        for (int value : {0x00, 0x5A, 0x80, 0xFF}) {
            const std::string bytes(length, static_cast<char>(value));
            const std::string text = encodeBase64(bytes);
            // The encoded length rounds up to whole four-character groups: length 4 gives
            // (4+2)/3*4 = 8, and length 0 gives 0.
            EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
            EXPECT_EQ(decodeBase64(text), bytes) << text;
        }
    }
}

TEST(Base64, DecodesWithGoRules) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        // Unused low bits are ignored.
        {"QR==", "A"},
        {"QUJ=", "AB"},
        // Line breaks are skipped anywhere, padding included.
        {"\r\n", ""},
        {"QU\r\nJD", "ABC"},
        {"\nQ\rQ\n=\r=\n", "A"},
        {"QUI\n=\r\n", "AB"},
        {"QUJD\nQUJD\n", "ABCABC"},
        // Missing or misplaced padding.
        {"QQ", std::nullopt},
        {"QUI", std::nullopt},
        {"Q", std::nullopt},
        {"QQ=", std::nullopt},
        {"Q=", std::nullopt},
        {"QUJDQ=\n", std::nullopt},
        {"QQ=\n", std::nullopt},
        {"Q===", std::nullopt},
        {"QQ===", std::nullopt},
        {"QUI==", std::nullopt},
        {"=", std::nullopt},
        {"====", std::nullopt},
        {"QQ==QQ==", std::nullopt},
        {"QQ==Q", std::nullopt},
        {"QQ=A", std::nullopt},
        {"QUJDQQ", std::nullopt},
        // Anything outside the alphabet, blanks included.
        {"QU JD", std::nullopt},
        {"QUJD ", std::nullopt},
        {"QQ== ", std::nullopt},
        {"\tQUJD", std::nullopt},
        {"QU-_", std::nullopt}, // the URL alphabet
        {"QUJ.", std::nullopt},
        {std::string("QU\0D", 4), std::nullopt},
        {"QUJ\xC3", std::nullopt},
    };
    for (const auto &[text, bytes] : cases) {
        EXPECT_EQ(decodeBase64(text), bytes) << testing::PrintToString(text);
    }
}

TEST(Base64, RoundTripsLargeData) {
    // 3,000,001 is one more than a multiple of 3, so the long text ends in two padding characters.
    std::string bytes(3'000'001, '\0');
    std::uint32_t state = 12345;
    for (char &b : bytes) {
        // A 32-bit linear congruential step wraps on overflow and yields the same bytes on every
        // run, so any failure reproduces exactly.
        state = state * 1103515245 + 12345;
        b = static_cast<char>(state >> 24);
    }
    const std::string text = encodeBase64(bytes);
    EXPECT_EQ(decodeBase64(text), bytes);

    // The same text with a line break every 76 characters, as some encoders write it.
    std::string wrapped;
    // CRLF follows every slice, including the last one, so the decoder must also skip a line break
    // that comes after the final padding.
    for (std::size_t i = 0; i < text.size(); i += 76) {
        wrapped += text.substr(i, 76) + "\r\n";
    }
    EXPECT_EQ(decodeBase64(wrapped), bytes);
}

} // namespace

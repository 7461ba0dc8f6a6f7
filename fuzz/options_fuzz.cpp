/*
 * The whole input is tried as one integer text, then split at each NUL into arguments that are
 * each tried as an integer and read together as a command line. checkInt holds parseOptionInt to
 * std::from_chars on plain decimal, then requires that dropping underscores and rewriting the
 * value under each base prefix parse the same. checkOptions matches help and error messages
 * against the usage summary, and requires run settings to read back the same when written as
 * options and to ignore anything after "--". Any broken promise traps.
 */
#include "src/options.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

bool sameParse(const IntParse &a, const IntParse &b) {
    return a.value == b.value && a.error == b.error;
}

// A value written with the prefix of a base (and '0' for the old octal form) reads back.
std::string written(std::int64_t value, std::string_view prefix, unsigned base) {
    // Negated in unsigned arithmetic so the lowest int64 value does not overflow: for -2^63, 0 -
    // 2^63 wraps to 2^63, the magnitude wanted.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Room for the 64 binary digits of 2^63, the longest magnitude.
    char digits[65];
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr;
    // The sign goes before the prefix, so -10 with "0x" and base 16 gives "-0xa", and 8 with "0"
    // and base 8 gives "010".
    return std::string(value < 0 ? "-" : "") + std::string(prefix) + std::string(digits, end);
}

// Plain decimal without leading zeros (which would make it octal) reads as std::from_chars does.
bool plainDecimal(std::string_view text) {
    // Only the sign is stripped here; the digits after it decide.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        text.remove_prefix(1);
    }
    // "0" alone is plain, but "00" or "012" is not, because a leading zero starts the octal form;
    // an empty text or a bare sign is not plain either.
    return !text.empty() && (text == "0" || text[0] != '0') &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

void checkInt(std::string_view text) {
    const IntParse parsed = parseOptionInt(text);
    // A failed parse must leave the value at zero.
    if (parsed.error != IntError::none) {
        check(parsed.value == 0);
    }
    if (plainDecimal(text)) {
        // std::from_chars takes a '-' for a signed type but not a '+', so only the plus is
        // dropped.
        const std::string_view digits = text[0] == '+' ? text.substr(1) : text;
        std::int64_t expected = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), expected);
        // Too many digits, such as "9223372036854775808", must be a range error in both parsers.
        if (ec == std::errc::result_out_of_range) {
            check(parsed.error == IntError::range);
        } else {
            check(ec == std::errc() && end == digits.data() + digits.size());
            check(parsed.error == IntError::none && parsed.value == expected);
        }
    }
    // The checks below need a value that was accepted.
    if (parsed.error != IntError::none) {
        return;
    }
    // Underscores only separate digits: without them the value is the same.
    std::string plain(text);
    // "1_000" becomes "1000", and both must give the same value and error.
    std::erase(plain, '_');
    check(sameParse(parseOptionInt(plain), parsed));
    // Each prefix with its base; an empty prefix is plain decimal.
    for (const auto &[prefix, base] : {std::pair<std::string_view, unsigned>{"", 10},
                                       {"0x", 16},
                                       {"0X", 16},
                                       {"0o", 8},
                                       {"0b", 2},
                                       {"0", 8}}) {
        check(sameParse(parseOptionInt(written(parsed.value, prefix, base)), parsed));
    }
}

void checkOptions(const std::vector<std::string> &args) {
    constexpr std::string_view program = "tandempaste";
    // The run case goes on to the round trips below; help and error return at once.
    const OptionsResult result = readOptions(program, args);
    const std::string usage = usageSummary(program);
    switch (result.outcome) {
    case OptionsOutcome::help:
        check(result.exitCode == 0 && result.message == usage);
        return;
    // The message must exceed the usage plus its newline, so the line before it holds at least one
    // character.
    case OptionsOutcome::error:
        // One line saying what is wrong, then the usage.
        check(result.exitCode == 2 && result.message.size() > usage.size() + 1 &&
              result.message.ends_with("\n" + usage));
        return;
    case OptionsOutcome::run:
        check(result.exitCode == 0 && result.message.empty());
        break;
    }
    const RuntimeSettings &settings = result.settings;
    // Only port, password and notify are compared.
    const auto same = [&](const OptionsResult &other) {
        return other.outcome == OptionsOutcome::run && other.settings.port == settings.port &&
               other.settings.password == settings.password &&
               other.settings.notify == settings.notify;
    };
    // The settings, written out as options, read back the same.
    check(same(
        readOptions(program, {"-port=" + std::to_string(settings.port), "--password",
                              settings.password, "-notify=" + std::to_string(settings.notify)})));
    // Nothing after "--" is read.
    std::vector<std::string> more = args;
    // "-port=x" and "-bogus" would be errors if read, so equal settings show that reading stopped
    // at "--".
    more.insert(more.end(), {"--", "-port=x", "-bogus"});
    check(same(readOptions(program, more)));
}

} // namespace

// The input is an integer text, and also NUL-separated arguments.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    checkInt(input);
    std::vector<std::string> args;
    // The bound includes the size, so an empty input gives one empty argument and a trailing NUL a
    // final empty one: "a\0" gives "a" and "".
    for (std::size_t start = 0; start <= input.size();) {
        // find gives npos when no NUL follows; std::min clamps that to the end.
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string &arg : args) {
        checkInt(arg);
    }
    checkOptions(args);
    return 0;
}

#include "src/options.h"

#include "base/quote.h"
#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <variant>

namespace {

using IntField = std::int64_t RuntimeSettings::*;
using TextField = std::string RuntimeSettings::*;

struct OptionDef {
    std::string_view name;
    std::string_view usage;
    std::variant<IntField, TextField> field; // the setting it fills; also decides the value kind
};

// Defaults come from RuntimeSettings itself, so the help text cannot drift from them.
constexpr std::array<OptionDef, 3> optionTable{{
    {"port", "HTTP Server Port", &RuntimeSettings::port},
    {"password", "Password", &RuntimeSettings::password},
    {"notify", "Notify", &RuntimeSettings::notify},
}};

const OptionDef *findOption(std::string_view name) {
    const auto found = std::find_if(optionTable.begin(), optionTable.end(),
                                    [&](const OptionDef &option) { return option.name == name; });
    return found == optionTable.end() ? nullptr : &*found;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isBasePrefix(std::string_view text) {
    if (text.size() < 2 || text[0] != '0') {
        return false;
    }
    const char marker = lower(text[1]);
    return marker == 'b' || marker == 'o' || marker == 'x';
}

// 0-9 then a-z / A-Z as 10..35; -1 for anything else.
int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char l = lower(c);
    if (l >= 'a' && l <= 'z') {
        return l - 'a' + 10;
    }
    return -1;
}

// Runs after a successful digit scan, so every character past the sign and base prefix is
// either a digit or '_'. An underscore must follow a digit (the base prefix counts as one) and
// be followed by one.
bool underscoresBetweenDigits(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        text.remove_prefix(1);
    }
    enum class Previous { start, digit, underscore } previous = Previous::start;
    if (isBasePrefix(text)) {
        previous = Previous::digit;
        text.remove_prefix(2);
    }
    for (const char c : text) {
        if (c != '_') {
            previous = Previous::digit;
        } else if (previous != Previous::digit) {
            return false;
        } else {
            previous = Previous::underscore;
        }
    }
    return previous != Previous::underscore;
}

std::string defaultNote(const OptionDef &option, const RuntimeSettings &defaults) {
    if (const auto *field = std::get_if<IntField>(&option.field)) {
        const std::int64_t value = defaults.*(*field);
        return value == 0 ? "" : " (default " + std::to_string(value) + ")";
    }
    const std::string &text = defaults.*std::get<TextField>(option.field);
    return text.empty() ? "" : " (default " + quoteForMessage(text) + ")";
}

// Stores value into the option's setting; returns the error line when the value is unusable.
std::optional<std::string> assign(const OptionDef &option, std::string_view value,
                                  RuntimeSettings &settings) {
    if (const auto *field = std::get_if<TextField>(&option.field)) {
        settings.*(*field) = std::string(value);
        return std::nullopt;
    }
    const IntParse parsed = parseOptionInt(value);
    if (parsed.error == IntError::none) {
        settings.*std::get<IntField>(option.field) = parsed.value;
        return std::nullopt;
    }
    const std::string reason =
        parsed.error == IntError::range ? "value out of range" : "parse error";
    return "invalid value " + quoteForMessage(value) + " for flag -" + std::string(option.name) +
           ": " + reason;
}

} // namespace

IntParse parseOptionInt(std::string_view text) {
    constexpr IntParse parseError{0, IntError::parse};
    constexpr IntParse rangeError{0, IntError::range};

    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        return parseError;
    }

    int base = 10;
    if (rest[0] == '0') {
        // A prefix needs at least one character after it; "0x" alone is octal 0 followed by 'x'.
        if (rest.size() >= 3 && isBasePrefix(rest)) {
            const char marker = lower(rest[1]);
            base = marker == 'b' ? 2 : marker == 'o' ? 8 : 16;
            rest.remove_prefix(2);
        } else {
            base = 8;
            rest.remove_prefix(1);
        }
    }

    constexpr std::uint64_t maxMagnitude = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t cutoff = maxMagnitude / static_cast<std::uint64_t>(base) + 1;
    std::uint64_t magnitude = 0;
    bool underscores = false;
    for (const char c : rest) {
        if (c == '_') {
            underscores = true;
            continue;
        }
        const int digit = digitValue(c);
        if (digit < 0 || digit >= base) {
            return parseError;
        }
        // Overflow wins over anything later in the text, e.g. "99999999999999999999x".
        if (magnitude >= cutoff) {
            return rangeError;
        }
        magnitude *= static_cast<std::uint64_t>(base);
        if (magnitude > maxMagnitude - static_cast<std::uint64_t>(digit)) {
            return rangeError;
        }
        magnitude += static_cast<std::uint64_t>(digit);
    }
    if (underscores && !underscoresBetweenDigits(text)) {
        return parseError;
    }

    constexpr std::uint64_t signedLimit = std::uint64_t{1} << 63;
    if (negative ? magnitude > signedLimit : magnitude >= signedLimit) {
        return rangeError;
    }
    // Negating in unsigned arithmetic keeps -2^63 representable.
    const std::uint64_t bits = negative ? 0 - magnitude : magnitude;
    return {static_cast<std::int64_t>(bits), IntError::none};
}

std::string usageSummary(std::string_view programPath) {
    std::array<const OptionDef *, optionTable.size()> byName{};
    std::transform(optionTable.begin(), optionTable.end(), byName.begin(),
                   [](const OptionDef &option) { return &option; });
    std::sort(byName.begin(), byName.end(),
              [](const OptionDef *a, const OptionDef *b) { return a->name < b->name; });

    const RuntimeSettings defaults;
    std::string out = "Usage of " + std::string(programPath) + ":\n";
    for (const OptionDef *option : byName) {
        const std::string_view kind =
            std::holds_alternative<IntField>(option->field) ? "int" : "string";
        out += "  -" + std::string(option->name) + " " + std::string(kind) + "\n    \t" +
               std::string(option->usage) + defaultNote(*option, defaults) + "\n";
    }
    return out;
}

OptionsResult readOptions(std::string_view programPath, const std::vector<std::string> &args) {
    const auto fail = [&](const std::string &line) {
        return OptionsResult{OptionsOutcome::error, {}, line + "\n" + usageSummary(programPath), 2};
    };

    OptionsResult result;
    std::size_t next = 0;
    while (next < args.size()) {
        const std::string &arg = args[next];
        // Plain words and a lone "-" end the options; "--" ends them too and is itself consumed.
        // Nothing after the options is used, so all three simply stop reading.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            break;
        }
        // Never empty: a bare "--" was handled above.
        const std::string_view body = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
        if (body[0] == '-' || body[0] == '=') {
            return fail("bad flag syntax: " + arg);
        }
        ++next;

        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        const OptionDef *option = findOption(name);
        if (option == nullptr) {
            if (name == "h" || name == "help") {
                return OptionsResult{OptionsOutcome::help, {}, usageSummary(programPath), 0};
            }
            return fail("flag provided but not defined: -" + std::string(name));
        }

        std::string_view value;
        if (equals != std::string_view::npos) {
            value = body.substr(equals + 1);
        } else if (next < args.size()) {
            value = args[next++]; // taken whatever it looks like, even "-notify"
        } else {
            return fail("flag needs an argument: -" + std::string(name));
        }
        if (auto error = assign(*option, value, result.settings)) {
            return fail(*error);
        }
    }
    return result;
}

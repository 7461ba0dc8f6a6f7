#pragma once

#include "src/settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The command line follows the conventions of Go's `flag` package: -name value, -name=value,
// one or two dashes alike, and "--" ends the options.

enum class OptionsOutcome { run, help, error };

struct OptionsResult {
    OptionsOutcome outcome = OptionsOutcome::run;
    RuntimeSettings settings; // filled when outcome == run
    std::string message;      // for standard error: error line + "\n" + usage, or usage for help
    int exitCode = 0;         // 0 for run and help, 2 for error
};

// programPath: element 0 of the argument vector as received; args: the arguments after it.
OptionsResult readOptions(std::string_view programPath, const std::vector<std::string> &args);

// "Usage of <programPath>:" followed by one entry per option, in ascending order of name.
std::string usageSummary(std::string_view programPath);

// Integer syntax of the options: optional sign, then decimal, 0b/0o/0x prefixed or 0-led octal,
// with '_' allowed between digits. On an error, value is 0.
enum class IntError { none, parse, range };
struct IntParse {
    std::int64_t value = 0;
    IntError error = IntError::none;
};
IntParse parseOptionInt(std::string_view text);

#include "base/cmdline.h"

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

// What a program path is: no quote, and no backslash at its end.
bool fitsProgramPath(std::string_view path) {
    return path.find('"') == std::string_view::npos && !path.ends_with('\\');
}

} // namespace

// Arguments composed into a command line split back into the same arguments, and any command
// line splits without a crash into arguments that survive the same round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    // NUL-separated arguments; the first one made into a program path.
    std::vector<std::string> args;
    for (std::size_t start = 0; start < input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) {
        std::string &program = args.front();
        std::erase(program, '"');
        while (program.ends_with('\\')) {
            program.pop_back();
        }
    }
    check(splitCommandLine(composeCommandLine(args)) == args);

    // The same bytes as a command line, up to the first NUL as Windows would see them.
    const std::string_view line = input.substr(0, input.find('\0'));
    const std::vector<std::string> split = splitCommandLine(line);
    check(split.empty() == line.empty());
    std::size_t total = 0;
    for (const std::string &arg : split) {
        total += arg.size();
    }
    check(total <= line.size());
    if (!split.empty() && fitsProgramPath(split.front())) {
        check(splitCommandLine(composeCommandLine(split)) == split);
    }
    return 0;
}

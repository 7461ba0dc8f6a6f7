/*
 * Builds and splits Windows command lines. composeCommandLine quotes only the arguments
 * needsQuotes picks, and appendQuoted adds backslashes only where a quote follows them.
 * splitCommandLine reads the program path by its own simpler rule. It then walks the rest with a
 * running count of backslashes and a quote counter: each backslash is copied at once and trimmed
 * later when a quote shows what it meant.
 */
#include "base/cmdline.h"

#include <cstddef>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool needsQuotes(const std::string &arg) {
    // A backslash alone forces no quoting, since outside quotes backslashes stay literal unless a
    // quote follows them.
    return arg.empty() || arg.find_first_of(" \t\"") != std::string::npos;
}

void appendQuoted(std::string &line, const std::string &arg) {
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The backslashes before the quote and the quote itself are all escaped.
            line.append(2 * backslashes + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    // Backslashes before the closing quote would otherwise escape it.
    line.append(2 * backslashes, '\\');
    line += '"';
}

} // namespace

std::string composeCommandLine(const std::vector<std::string> &args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            line += ' ';
        }
        if (needsQuotes(args[i])) {
            appendQuoted(line, args[i]);
        } else {
            line += args[i];
        }
    }
    return line;
}

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    if (line.empty()) {
        return args;
    }

    // The program path: no backslash processing, and a quote ends it.
    std::size_t pos = 0;
    std::string program;
    // A quoted program path may hold blanks; an unclosed quote takes the rest of the line.
    if (line[0] == '"') {
        pos = 1;
        while (pos < line.size() && line[pos] != '"') {
            program += line[pos++];
        }
        if (pos < line.size()) {
            ++pos; // the closing quote
        }
    } else {
        while (pos < line.size() && !isBlank(line[pos])) {
            program += line[pos++];
        }
    }
    args.push_back(std::move(program));

    // Blanks after the program path are skipped, and a line that ends there gives no empty second
    // argument.
    while (pos < line.size() && isBlank(line[pos])) {
        ++pos;
    }
    if (pos == line.size()) {
        return args;
    }

    // The counting below follows Wine's CommandLineToArgvW, which matches Windows: quoteCount is 1
    // inside quotes, and a third quote in a row (opening, closing, another) yields a literal quote.
    std::string current;
    std::size_t backslashes = 0;
    int quoteCount = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        if (isBlank(c) && quoteCount == 0) {
            args.push_back(std::move(current));
            current.clear();
            backslashes = 0;
            // A trailing run of blanks ends the split without pushing an empty argument.
            while (pos < line.size() && isBlank(line[pos])) {
                ++pos;
            }
            if (pos == line.size()) {
                return args;
            }
        } else if (c == '\\') {
            // Backslashes are copied as they come; a quote right after them trims the copy back to
            // half.
            current += c;
            ++backslashes;
            ++pos;
        } else if (c == '"') {
            if (backslashes % 2 == 0) {
                // Example: four backslashes and a quote leave two and toggle quoting; three and a
                // quote leave one plus a literal quote.
                current.resize(current.size() - backslashes / 2);
                ++quoteCount;
            } else {
                current.resize(current.size() - backslashes / 2 - 1);
                current += '"';
            }
            ++pos;
            backslashes = 0;
            // Each further quote in the run raises the counter; reaching 3 emits a literal quote
            // and returns to outside quotes.
            while (pos < line.size() && line[pos] == '"') {
                if (++quoteCount == 3) {
                    current += '"';
                    quoteCount = 0;
                }
                ++pos;
            }
            // Two counted quotes mean the quoting has just closed, so the count goes back to
            // outside.
            if (quoteCount == 2) {
                quoteCount = 0;
            }
        } else {
            current += c;
            backslashes = 0;
            ++pos;
        }
    }
    // The last argument is pushed even when empty, so a trailing "" yields an empty argument.
    args.push_back(std::move(current));
    return args;
}

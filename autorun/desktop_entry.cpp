#include "autorun/desktop_entry.h"

#include <algorithm>

namespace {

// One argument of an Exec line: quoted when it is empty or holds a character the launcher treats
// specially, and a literal '%' doubled so that it is not taken for a field code.
std::string execArgument(const std::string &arg) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quoted = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    std::string out = quoted ? "\"" : "";
    for (char c : arg) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        } else if (c == '%') {
            out += '%';
        }
        out += c;
    }
    if (quoted) {
        out += '"';
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string desktopEntryFileName(const std::string &name) {
    std::string file = name;
    for (char &c : file) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!kept) {
            c = '_';
        }
    }
    return file + ".desktop";
}

// A string value as written: readers trim blanks next to '=' and at the line's end, so those
// become \s, and the characters that would end the line are escaped.
std::string escapeDesktopValue(std::string_view text) {
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (const char c = text[i]) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            escaped += i == 0 || i + 1 == text.size() ? "\\s" : " ";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string unescapeDesktopValue(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        switch (const char next = text[++i]) {
        case 's':
            plain += ' ';
            break;
        case 'n':
            plain += '\n';
            break;
        case 't':
            plain += '\t';
            break;
        case 'r':
            plain += '\r';
            break;
        case '\\':
            plain += '\\';
            break;
        default:
            // Not an escape: kept as written.
            plain += '\\';
            plain += next;
        }
    }
    return plain;
}

std::string desktopExecLine(const std::vector<std::string> &args) {
    std::string line;
    for (const std::string &arg : args) {
        if (!line.empty()) {
            line += ' ';
        }
        line += execArgument(arg);
    }
    // Exec is itself a string value, so its backslashes are escaped once more.
    return escapeDesktopValue(line);
}

std::string desktopEntry(const std::string &name, const std::string &commandLine,
                         const std::vector<std::string> &args) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           escapeDesktopValue(name) + "\nExec=" + desktopExecLine(args) + "\n" +
           std::string(desktopCommandLineKey) + "=" + escapeDesktopValue(commandLine) + "\n";
}

// The keys of the [Desktop Entry] group with their values as written (leading blanks dropped).
DesktopKeys parseDesktopEntry(std::string_view text) {
    DesktopKeys keys;
    bool inEntry = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string_view::npos) {
            continue;
        }
        std::string_view value = line.substr(equals + 1);
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        keys[std::string(trimmed(line.substr(0, equals)))] = std::string(value);
    }
    return keys;
}

// Whether the desktop skips the entry at login.
bool desktopSkipsEntry(const DesktopKeys &keys) {
    auto is = [&](std::string_view key, std::string_view a, std::string_view b) {
        const auto found = keys.find(key);
        return found != keys.end() && (trimmed(found->second) == a || trimmed(found->second) == b);
    };
    return is("Hidden", "true", "1") || is("X-GNOME-Autostart-enabled", "false", "0");
}

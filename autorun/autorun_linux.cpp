#include "autorun/autorun_linux.h"

#include "src/cmdline.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view commandLineKey = "X-Tandempaste-CommandLine";

std::error_code errnoError(int code) {
    return {code, std::generic_category()};
}

std::error_code lastError() {
    return errnoError(errno);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int get() const { return fd; }

private:
    int fd;
};

// A temporary file that is removed unless it was renamed into place.
struct TemporaryFile {
    explicit TemporaryFile(std::string path) : path(std::move(path)) {}
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        if (!kept) {
            ::unlink(path.c_str());
        }
    }
    std::string path;
    bool kept = false;
};

std::string homeDirectory() {
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd *user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

std::string fileName(const std::string &name) {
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
std::string escapeValue(std::string_view text) {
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

std::string unescapeValue(std::string_view text) {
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

std::string execLine(const std::vector<std::string> &args) {
    std::string line;
    for (const std::string &arg : args) {
        if (!line.empty()) {
            line += ' ';
        }
        line += execArgument(arg);
    }
    // Exec is itself a string value, so its backslashes are escaped once more.
    return escapeValue(line);
}

std::string desktopEntry(const std::string &name, const std::string &commandLine,
                         const std::vector<std::string> &args) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           escapeValue(name) + "\nExec=" + execLine(args) + "\n" + std::string(commandLineKey) +
           "=" + escapeValue(commandLine) + "\n";
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The keys of the [Desktop Entry] group with their values as written (leading blanks dropped).
std::map<std::string, std::string, std::less<>> desktopEntryKeys(std::string_view text) {
    std::map<std::string, std::string, std::less<>> keys;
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
bool skipped(const std::map<std::string, std::string, std::less<>> &keys) {
    auto is = [&](std::string_view key, std::string_view a, std::string_view b) {
        const auto found = keys.find(key);
        return found != keys.end() && (trimmed(found->second) == a || trimmed(found->second) == b);
    };
    return is("Hidden", "true", "1") || is("X-GNOME-Autostart-enabled", "false", "0");
}

std::error_code readFile(const std::string &path, std::string &text) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return lastError();
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) {
            return {};
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

std::error_code writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

// The temporary file sits in the same directory, so the rename is atomic and a desktop reading
// the directory at login sees the old entry or the new one, never a part. Its name does not end in
// ".desktop", so it is never taken for an entry.
std::error_code replaceFile(const std::string &directory, const std::string &file,
                            const std::string &text) {
    std::string path = directory + "/." + file + ".XXXXXX";
    FileDescriptor fd(::mkostemp(path.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return lastError();
    }
    TemporaryFile temporary(path);
    // Readable by the user alone: the command line may carry the password.
    if (::fchmod(fd.get(), 0600) != 0) {
        return lastError();
    }
    if (auto error = writeAll(fd.get(), text)) {
        return error;
    }
    // Flushed before the rename, so that a crash cannot leave an empty entry in place.
    if (::fsync(fd.get()) != 0) {
        return lastError();
    }
    if (::rename(temporary.path.c_str(), (directory + "/" + file).c_str()) != 0) {
        return lastError();
    }
    temporary.kept = true;
    return {};
}

// Like mkdir -p, with the mode the XDG base directories call for.
std::error_code createDirectories(const std::string &path) {
    for (auto slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0) {
            const int error = errno;
            struct stat info {};
            if (::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                return errnoError(error == EEXIST ? ENOTDIR : error);
            }
        }
        if (slash == std::string::npos) {
            return {};
        }
    }
}

class AutostartKey final : public RegistryKey {
public:
    AutostartKey(std::string directory, std::uint32_t access)
        : directory(std::move(directory)), access(access) {}

    std::error_code readValue(const std::string &name, RegistryValue &value) override {
        if (!(access & keyQueryValue)) {
            return errnoError(EACCES);
        }
        std::string text;
        if (auto error = readFile(pathOf(name), text)) {
            return error;
        }
        const auto keys = desktopEntryKeys(text);
        if (skipped(keys)) {
            return errnoError(ENOENT);
        }
        const auto stored = keys.find(commandLineKey);
        value = registryString(stored == keys.end() ? "" : unescapeValue(stored->second));
        return {};
    }

    std::error_code writeString(const std::string &name, const std::string &text) override {
        if (!(access & keySetValue)) {
            return errnoError(EACCES);
        }
        const auto args = splitCommandLine(text);
        // The launcher needs a program to run; the registry would take the text regardless.
        if (args.empty() || args.front().empty()) {
            return errnoError(EINVAL);
        }
        return replaceFile(directory, fileName(name), desktopEntry(name, text, args));
    }

    std::error_code deleteValue(const std::string &name) override {
        if (!(access & keySetValue)) {
            return errnoError(EACCES);
        }
        const std::string path = pathOf(name);
        std::string text;
        if (auto error = readFile(path, text); error.value() == ENOENT) {
            return error;
        } else if (!error && skipped(desktopEntryKeys(text))) {
            return errnoError(ENOENT);
        }
        if (::unlink(path.c_str()) != 0) {
            return lastError();
        }
        return {};
    }

private:
    std::string pathOf(const std::string &name) const { return directory + "/" + fileName(name); }

    std::string directory;
    std::uint32_t access;
};

} // namespace

std::string xdgAutostartDirectory() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as other programs do.
    if (const char *config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        return std::string(config) + "/autostart";
    }
    const std::string home = homeDirectory();
    return home.empty() ? "" : home + "/.config/autostart";
}

XdgAutostartRegistry::XdgAutostartRegistry(std::string directory)
    : directory(std::move(directory)) {}

std::error_code XdgAutostartRegistry::openRunKey(std::uint32_t access,
                                                 std::unique_ptr<RegistryKey> &key) {
    if (directory.empty()) {
        return errnoError(ENOENT);
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            return errnoError(ENOTDIR);
        }
    } else if (errno != ENOENT) {
        return lastError();
    } else if (access & keySetValue) {
        if (auto error = createDirectories(directory)) {
            return error;
        }
    }
    key = std::make_unique<AutostartKey>(directory, access);
    return {};
}

/*
 * Implements the Registry interface on an XDG autostart directory, with each desktop entry file
 * standing for one named value. openRunKey checks or creates the directory and hands out an
 * AutostartKey that keeps the directory and the access bits. The key's methods then read,
 * atomically replace or unlink the file named by desktopEntryFileName. Every failure is an errno
 * code in the generic category, so callers can test for ENOENT as a missing value.
 */
#include "autorun/autorun_xdg.h"

#include "autorun/desktop_entry.h"

#include "base/cmdline.h"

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

std::error_code errnoError(int code) {
    return {code, std::generic_category()};
}

std::error_code lastError() {
    return errnoError(errno);
}

// Owns one descriptor and closes it on scope exit, so each early return in readFile and
// replaceFile releases it. A negative value from a failed open is never closed.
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

// A set, non-empty HOME wins. Otherwise the password entry for the real user id is used, and an
// empty result means no home is known.
std::string homeDirectory() {
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd *user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

std::error_code readFile(const std::string &path, std::string &text) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return lastError();
    }
    // text is cleared first so that a reused string holds only this file. The loop ends when read
    // returns 0, and it retries calls interrupted by a signal.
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
    // write may accept fewer bytes than asked, so the written part is dropped and the rest is
    // retried.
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
    // mkostemp replaces the six X characters in place, which is why path is passed as writable
    // data and later reused for the rename.
    std::string path = directory + "/." + file + ".XXXXXX";
    FileDescriptor fd(::mkostemp(path.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return lastError();
    }
    // Created only after mkostemp succeeds, so every later early return removes the unfinished
    // file.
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
    // Set only after the rename, so the destructor does not unlink a path the rename already moved
    // away.
    temporary.kept = true;
    return {};
}

// Like mkdir -p, with the mode the XDG base directories call for.
std::error_code createDirectories(const std::string &path) {
    // The search starts at index 1 so that a leading slash gives no empty prefix. For /a/b the
    // loop tries /a, then /a/b on the last pass, where slash is npos and substr takes the whole
    // path.
    for (auto slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0) {
            // A failed mkdir is accepted when the prefix already is a directory. An existing
            // non-directory turns EEXIST into ENOTDIR, and any other failure keeps mkdir's own
            // errno.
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
        // The access bits given to openRunKey are enforced here, with EACCES when the needed bit
        // is absent.
        if (!(access & keyQueryValue)) {
            return errnoError(EACCES);
        }
        std::string text;
        if (auto error = readFile(pathOf(name), text)) {
            return error;
        }
        const auto keys = parseDesktopEntry(text);
        if (desktopSkipsEntry(keys)) {
            return errnoError(ENOENT);
        }
        const auto stored = keys.find(desktopCommandLineKey);
        value = registryString(stored == keys.end() ? "" : unescapeDesktopValue(stored->second));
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
        return replaceFile(directory, desktopEntryFileName(name), desktopEntry(name, text, args));
    }

    std::error_code deleteValue(const std::string &name) override {
        if (!(access & keySetValue)) {
            return errnoError(EACCES);
        }
        const std::string path = pathOf(name);
        std::string text;
        // Only a missing file stops here. A read that fails for another reason still falls through
        // to the unlink.
        if (auto error = readFile(path, text); error.value() == ENOENT) {
            return error;
        } else if (!error && desktopSkipsEntry(parseDesktopEntry(text))) {
            return errnoError(ENOENT);
        }
        if (::unlink(path.c_str()) != 0) {
            return lastError();
        }
        return {};
    }

private:
    std::string pathOf(const std::string &name) const {
        return directory + "/" + desktopEntryFileName(name);
    }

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
    // A path that exists but is not a directory is refused, and any stat failure other than ENOENT
    // is passed on.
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

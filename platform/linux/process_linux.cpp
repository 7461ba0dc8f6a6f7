#include "platform/linux/process_linux.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char **environ;

namespace {

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    posix_spawnattr_t *get() { return &attributes; }

private:
    posix_spawnattr_t attributes;
};

class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnFileActions(const SpawnFileActions &) = delete;
    SpawnFileActions &operator=(const SpawnFileActions &) = delete;
    posix_spawn_file_actions_t *get() { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

// Returns the first failure's error number, or 0.
int configure(posix_spawnattr_t *attributes, posix_spawn_file_actions_t *actions) {
    // This process blocks SIGINT and SIGTERM in every thread to wait for them; a child would
    // inherit that mask, and ignored signals too, so it starts with neither.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    if (int error = posix_spawnattr_setflags(
            attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) {
        return error;
    }
    if (int error = posix_spawnattr_setpgroup(attributes, 0)) {
        return error;
    }
    if (int error = posix_spawnattr_setsigmask(attributes, &none)) {
        return error;
    }
    if (int error = posix_spawnattr_setsigdefault(attributes, &all)) {
        return error;
    }
    // A descriptor opened without close-on-exec (by us or a library) would otherwise live on in
    // the child; a listening socket would keep the port bound after this process ends.
    return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

Error systemError(int error) {
    return Error(std::error_code(error, std::generic_category()));
}

} // namespace

Error LinuxProcessStarter::start(const std::vector<std::string> &argv) {
    if (argv.empty()) {
        return systemError(EINVAL);
    }
    std::vector<char *> arguments;
    for (const auto &argument : argv) {
        arguments.push_back(const_cast<char *>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    SpawnAttributes attributes;
    SpawnFileActions actions;
    if (int error = configure(attributes.get(), actions.get())) {
        return systemError(error);
    }
    // posix_spawnp uses a name with a slash as it is and searches PATH for a bare one, never the
    // working directory unless PATH names it.
    pid_t child = 0;
    if (int error = posix_spawnp(&child, arguments[0], actions.get(), attributes.get(),
                                 arguments.data(), environ)) {
        return systemError(error);
    }
    try {
        std::thread([child] {
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error &) {
        // Without a thread the child stays a zombie until this process ends; it did start.
    }
    return {};
}

std::vector<std::string> browserCommand(const std::string &url) {
    return {"xdg-open", url};
}

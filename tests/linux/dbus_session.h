/*
 * Gives D-Bus tests a bus of their own. PrivateBus starts dbus-daemon as a Child and takes the bus
 * address from the daemon's first output line. startFake then runs fake Python services as further
 * Child processes, pointed at that address, and waits until each prints "ready". Client opens its
 * own sd-bus connection to the same address to read the exported item's properties, fetch its menu
 * layout and send menu events, returning Value, MenuNode and Pixmap for comparison. Child drops
 * any inherited bus address, so a child process only sees a bus through the environment it is
 * given.
 */
#pragma once

// A private session bus per fixture, the fake desktop services on it, and a client that looks at
// what the program exports: the tests never see the developer's own bus.

#include "platform/linux/bus_linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

// Copied into each child's environment, minus any inherited bus address.
extern char **environ;

namespace dbus_test {

namespace fs = std::filesystem;

// Generous: a bound on waiting for something that should happen, never a speed check.
constexpr int waitMilliseconds = 30'000;

// A child process whose standard output the test reads line by line; ended (SIGTERM, then
// waited for) by stop or when this goes.
class Child {
public:
    // On failure a test failure is recorded and pid stays -1, so stop and the destructor do
    // nothing to a process.
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnvironment) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        // The parent keeps the read end. Close-on-exec means the child holds only the dup2 copy on
        // fd 1.
        output = pipeFds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        // The child starts with no blocked signals whatever this thread blocks.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // POSIX_SPAWN_SETSIGDEF with a full set resets every signal to its default. A SIGTERM the
        // parent ignores would otherwise stay ignored across exec, and stop would hang.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);

        std::vector<std::string> environment;
        for (char **e = environ; *e; ++e) {
            // Dropping the inherited address means a child reaches a bus only through
            // extraEnvironment.
            if (std::string_view(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
                continue;
            }
            environment.emplace_back(*e);
        }
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char *> args, envs;
        for (const auto &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        for (const auto &e : environment) {
            envs.push_back(const_cast<char *>(e.c_str()));
        }
        envs.push_back(nullptr);
        const int error =
            posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envs.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // With the parent's write end closed, readLine sees end-of-file once the child and its
        // descendants exit.
        close(pipeFds[1]);
        if (error != 0) {
            pid = -1;
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
        }
    }
    ~Child() {
        // The child is ended before its pipe is closed.
        stop();
        if (output >= 0) {
            close(output);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // The next line of output; nothing when the child ended or the bound passed first.
    std::optional<std::string> readLine() {
        // One deadline covers all the reads of a call, however many chunks come in.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
        for (;;) {
            // A line already buffered is returned without polling.
            if (auto end = buffered.find('\n'); end != std::string::npos) {
                std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{output, POLLIN, 0};
            // A poll timeout or error, or no time left, returns nothing and leaves any partial
            // line buffered.
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[512];
            const ssize_t got = read(output, chunk, sizeof chunk);
            // End-of-file or a read error. A trailing line without a newline is never returned.
            if (got <= 0) {
                return std::nullopt;
            }
            buffered.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Whether the child has written this line (one not found by an earlier call); waits for it
    // when it has not come yet.
    bool waitForLine(const std::string &line) {
        // Saved lines are checked first, and new lines are read only after all of them. For
        // example, if the child prints "a" then "ready", waitForLine("ready") saves "a" and
        // returns true, and a later waitForLine("a") finds it without reading.
        for (std::size_t i = 0;; ++i) {
            if (i == seen.size()) {
                auto next = readLine();
                if (!next) {
                    return false;
                }
                seen.push_back(*next);
            }
            if (seen[i] == line) {
                // Removing the match makes each printed line satisfy only one call, so repeated
                // lines count separately.
                seen.erase(seen.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Blocks until the child has exited, so no zombie remains.
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    pid_t pid = -1;
    int output = -1;
    std::string buffered;
    std::vector<std::string> seen; // lines read while looking for another
};

// A dbus-daemon of the fixture's own, with no services to start on demand: a name is owned only
// when a test has started its owner.
class PrivateBus {
public:
    PrivateBus() {
        std::string pattern = (fs::temp_directory_path() / "tandempaste-bus-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        // dir stays empty on failure, and no daemon is started.
        dir = pattern;
        // unix:dir lets the daemon pick its socket name inside the temporary folder. The policy
        // lets any connection send to anyone, eavesdrop and own any name. With no service
        // directory listed, nothing is started on demand.
        std::ofstream(dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir="
            << dir.string()
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        // --nofork keeps the daemon itself as the Child, so stopping the Child ends the daemon.
        // --print-address=1 writes the address to the pipe.
        daemon.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon",
                                                "--config-file=" + (dir / "bus.conf").string(),
                                                "--nofork", "--nopidfile", "--print-address=1"},
                       std::vector<std::string>{});
        // Only the first line is read, and the address stays empty if none came within the bound.
        if (auto line = daemon->readLine()) {
            busAddress = *line;
        }
        EXPECT_FALSE(busAddress.empty()) << "dbus-daemon gave no address";
    }
    ~PrivateBus() {
        // The daemon is stopped before the folder holding its socket is removed. Errors from the
        // removal are ignored.
        daemon.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    const std::string &address() const { return busAddress; }
    const fs::path &folder() const { return dir; }

    // Starts a fake service from tests/linux/fakes on this bus and waits until it owns its name.
    std::unique_ptr<Child> startFake(const std::string &script,
                                     const std::vector<std::string> &arguments = {}) {
        // A full interpreter path is needed because Child does not search PATH.
        std::vector<std::string> argv{"/usr/bin/python3",
                                      std::string(TANDEMPASTE_SOURCE_DIR) + "/tests/linux/fakes/" + script};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto child = std::make_unique<Child>(
            argv, std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + busAddress});
        // The child is returned even when "ready" never came, so the test goes on with only the
        // failure recorded.
        EXPECT_TRUE(child->waitForLine("ready")) << script << " did not start";
        return child;
    }

private:
    fs::path dir;
    std::optional<Child> daemon;
    std::string busAddress;
};

// A property value or a menu item's property, as the tests compare them.
using Value = std::variant<std::string, std::int32_t, bool>;

struct MenuNode {
    // Stays -1 when the layout could not be read.
    std::int32_t id = -1;
    std::map<std::string, Value> properties;
    std::vector<MenuNode> children;
};

struct Pixmap {
    int width = 0;
    int height = 0;
    // The icon bytes exactly as sent. Their size is not checked against width and height.
    std::vector<std::uint8_t> argb;
};

// A connection of the test's own thread to the private bus, to look at an exported item.
class Client {
public:
    explicit Client(const std::string &address) {
        auto opened = openBus(address);
        // A failed open is recorded, and bus is left as openBus returned it, so later calls on it
        // fail.
        EXPECT_FALSE(opened.error) << opened.error.text();
        bus = std::move(opened.bus);
    }
    sd_bus *get() { return bus.get(); }

    // A property of type s or, given 'o', an object path.
    std::string stringProperty(const std::string &service, const char *path, const char *interface,
                               const char *name, char type = 's') {
        BusError error;
        sd_bus_message *raw = nullptr;
        // Turns the one-letter type into the signature string sd-bus expects, such as "s" or "o".
        const char signature[] = {type, '\0'};
        int result = sd_bus_get_property(bus.get(), service.c_str(), path, interface, name,
                                         error.get(), &raw, signature);
        // The handle releases the reply on every return path. value points into the reply and is
        // copied into the returned string before the handle is destroyed.
        MessageHandle reply(raw);
        const char *value = nullptr;
        if (result >= 0) {
            result = sd_bus_message_read_basic(raw, type, &value);
        }
        EXPECT_GE(result, 0) << name << ": " << error.text(result);
        // On any failure the failure is recorded and an empty string is returned.
        return value ? value : "";
    }

    std::optional<bool> boolProperty(const std::string &service, const char *path,
                                     const char *interface, const char *name) {
        BusError error;
        int value = 0;
        // Unlike stringProperty, a failure here records nothing and only returns nothing.
        if (sd_bus_get_property_trivial(bus.get(), service.c_str(), path, interface, name,
                                        error.get(), 'b', &value) < 0) {
            return std::nullopt;
        }
        return value != 0;
    }

    // The item's IconPixmap (a(iiay)).
    std::vector<Pixmap> pixmaps(const std::string &service) {
        BusError error;
        sd_bus_message *raw = nullptr;
        const int result = sd_bus_get_property(bus.get(), service.c_str(), "/StatusNotifierItem",
                                               "org.kde.StatusNotifierItem", "IconPixmap",
                                               error.get(), &raw, "a(iiay)");
        MessageHandle reply(raw);
        EXPECT_GE(result, 0) << error.text(result);
        std::vector<Pixmap> all;
        // Enters the outer array, then each struct in turn until the enter call returns 0 at the
        // array's end.
        if (result < 0 || sd_bus_message_enter_container(raw, 'a', "(iiay)") < 0) {
            return all;
        }
        while (sd_bus_message_enter_container(raw, 'r', "iiay") > 0) {
            Pixmap pixmap;
            const void *data = nullptr;
            std::size_t size = 0;
            sd_bus_message_read(raw, "ii", &pixmap.width, &pixmap.height);
            sd_bus_message_read_array(raw, 'y', &data, &size);
            const auto *bytes = static_cast<const std::uint8_t *>(data);
            // The bytes point into the reply and are copied before the reply is released.
            pixmap.argb.assign(bytes, bytes + size);
            sd_bus_message_exit_container(raw);
            all.push_back(std::move(pixmap));
        }
        return all;
    }

    // The ToolTip's title (the second string of (sa(iiay)ss)).
    std::string tooltipTitle(const std::string &service) {
        BusError error;
        sd_bus_message *raw = nullptr;
        const int result = sd_bus_get_property(bus.get(), service.c_str(), "/StatusNotifierItem",
                                               "org.kde.StatusNotifierItem", "ToolTip", error.get(),
                                               &raw, "(sa(iiay)ss)");
        MessageHandle reply(raw);
        EXPECT_GE(result, 0) << error.text(result);
        const char *iconName = nullptr, *title = nullptr, *description = nullptr;
        // Reads the icon name, skips the icon pixmaps, then reads the title and description. Any
        // step failing counts as malformed.
        if (result < 0 || sd_bus_message_enter_container(raw, 'r', "sa(iiay)ss") < 0 ||
            sd_bus_message_read(raw, "s", &iconName) < 0 ||
            sd_bus_message_skip(raw, "a(iiay)") < 0 ||
            sd_bus_message_read(raw, "ss", &title, &description) < 0) {
            ADD_FAILURE() << "malformed ToolTip";
            return {};
        }
        // Copied into a std::string while the reply is still alive.
        return title;
    }

    // GetLayout(0, -1, []) of the item's menu, with the layout's revision.
    MenuNode layout(const std::string &service, std::uint32_t *revision = nullptr) {
        BusError error;
        sd_bus_message *raw = nullptr;
        const int result =
            sd_bus_call_method(bus.get(), service.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                               "GetLayout", error.get(), &raw, "iias", 0, -1, 0);
        MessageHandle reply(raw);
        EXPECT_GE(result, 0) << error.text(result);
        std::uint32_t got = 0;
        MenuNode root;
        // The reply is the revision followed by the root node, which is parsed only if the
        // revision was read.
        if (result >= 0 && sd_bus_message_read(raw, "u", &got) >= 0) {
            root = readNode(raw);
        }
        if (revision) {
            *revision = got;
        }
        return root;
    }

    // Sends the menu item an Event; the error's name when it was refused.
    std::string menuEvent(const std::string &service, std::int32_t id,
                          const char *type = "clicked") {
        BusError error;
        const int result =
            sd_bus_call_method(bus.get(), service.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                               "Event", error.get(), nullptr, "isvu", id, type, "i", 0, 0U);
        // An empty string means the event was accepted.
        return result < 0 ? error.text(result) : std::string();
    }

    // Handles what arrives on the connection until done() holds; false when the bound passed.
    template <typename Done> bool processUntil(Done done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // While sd_bus_process handles something, it runs again without waiting. Otherwise it
            // waits up to 100 ms, so done() is checked at least that often.
            if (sd_bus_process(bus.get(), nullptr) > 0) {
                continue;
            }
            sd_bus_wait(bus.get(), 100'000);
        }
        return true;
    }

private:
    // Peeks at the variant's inner signature to choose the reader. Unknown types are recorded as
    // failures and skipped, so parsing of later entries stays aligned.
    static Value readValue(sd_bus_message *m) {
        char type = 0;
        const char *contents = nullptr;
        sd_bus_message_peek_type(m, &type, &contents);
        Value value;
        sd_bus_message_enter_container(m, 'v', contents);
        if (std::string_view(contents) == "s") {
            const char *text = nullptr;
            sd_bus_message_read(m, "s", &text);
            // Copied because the text points into the message.
            value = std::string(text);
        } else if (std::string_view(contents) == "i") {
            std::int32_t number = 0;
            sd_bus_message_read(m, "i", &number);
            value = number;
        } else if (std::string_view(contents) == "b") {
            int flag = 0;
            sd_bus_message_read(m, "b", &flag);
            value = flag != 0;
        } else {
            ADD_FAILURE() << "unexpected property type " << contents;
            sd_bus_message_skip(m, contents);
        }
        sd_bus_message_exit_container(m);
        return value;
    }

    // Reads one (ia{sv}av) struct and recurses for each variant child. A repeated property key
    // keeps the last value.
    static MenuNode readNode(sd_bus_message *m) {
        MenuNode node;
        sd_bus_message_enter_container(m, 'r', "ia{sv}av");
        sd_bus_message_read(m, "i", &node.id);
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char *name = nullptr;
            sd_bus_message_read(m, "s", &name);
            std::string key = name;
            node.properties[key] = readValue(m);
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_enter_container(m, 'a', "v");
        while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
            node.children.push_back(readNode(m));
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        // This last exit closes the struct entered at the top.
        sd_bus_message_exit_container(m);
        return node;
    }

    // Owns the connection that every query above uses, on the test's own thread.
    BusHandle bus;
};

} // namespace dbus_test

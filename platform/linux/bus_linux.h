#pragma once

#include "base/error.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <memory>
#include <string>
#include <unistd.h>

struct BusCloser {
    void operator()(sd_bus *bus) const { sd_bus_flush_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusCloser>;

struct MessageReleaser {
    void operator()(sd_bus_message *message) const { sd_bus_message_unref(message); }
};
using MessageHandle = std::unique_ptr<sd_bus_message, MessageReleaser>;

struct SlotReleaser {
    void operator()(sd_bus_slot *slot) const { sd_bus_slot_unref(slot); }
};
using SlotHandle = std::unique_ptr<sd_bus_slot, SlotReleaser>;

struct EventReleaser {
    void operator()(sd_event *event) const { sd_event_unref(event); }
};
using EventHandle = std::unique_ptr<sd_event, EventReleaser>;

struct EventSourceReleaser {
    void operator()(sd_event_source *source) const { sd_event_source_unref(source); }
};
using EventSourceHandle = std::unique_ptr<sd_event_source, EventSourceReleaser>;

// An sd_bus_error freed on scope exit.
class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error); }
    BusError(const BusError &) = delete;
    BusError &operator=(const BusError &) = delete;
    sd_bus_error *get() { return &error; }
    bool is(const char *name) const { return sd_bus_error_has_name(&error, name); }
    // "name: message", or the system's text for errorNumber when the bus gave no name.
    std::string text(int errorNumber) const;

private:
    sd_bus_error error = SD_BUS_ERROR_NULL;
};

// A file descriptor closed on scope exit.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd; }

private:
    int fd;
};

struct OpenedBus {
    BusHandle bus;
    Error error;
};

// Connects to the bus at address (a D-Bus address such as "unix:path=..."), or to the user's
// session bus when address is empty. The connection belongs to the calling thread.
OpenedBus openBus(const std::string &address);

#pragma once

#include "platform/clipboard.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_transfers.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// An eventfd, closed with its owner: it wakes a thread that waits in poll().
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal &) = delete;
    WakeSignal &operator=(const WakeSignal &) = delete;

    int fd() const { return descriptor; }
    void raise() const;
    void clear() const;

private:
    int descriptor;
};

// What this program placed on the clipboard.
struct OwnedContent {
    ClipboardKind kind = ClipboardKind::text;
    std::shared_ptr<const std::string> bytes; // UTF-8 text, or the bytes of a PNG file
    xcb_timestamp_t since = XCB_CURRENT_TIME; // when the ownership began, set when placed
};

// The owning side of the clipboard: a thread with an X connection of its own whose window owns
// what this program places. It answers other programs' requests for that content (INCR transfers
// included), counts the clipboard's changes from XFixes notices, and carries out the changes of
// ownership that other threads ask for.
class SelectionOwner {
public:
    // `onLost` runs on the owner's thread when the connection to the X server ends under it.
    explicit SelectionOwner(std::function<void()> onLost);
    ~SelectionOwner(); // ends the thread
    SelectionOwner(const SelectionOwner &) = delete;
    SelectionOwner &operator=(const SelectionOwner &) = delete;

    // Connects to $DISPLAY and starts the thread. Called once, before anything else.
    Error start();

    // Owns the clipboard with the content, or leaves it with no owner when there is none. Any
    // thread; blocks for a round trip or two, at most a few seconds. The change is counted
    // before this returns.
    Error place(std::shared_ptr<OwnedContent> content);

    // Waits until the server's notices up to now are counted. Any thread; blocks for a round
    // trip.
    void sync();

    // Any thread, no blocking.
    std::uint64_t changeCount() const { return counter; }
    std::shared_ptr<const OwnedContent> content() const;

private:
    Error call(std::function<Error()> work);

    // The owner's thread.
    void run();
    bool runTasks();
    void dispatch(const xcb_generic_event_t &event);
    void dispatchQueued();
    bool pumpUntil(const std::function<bool()> &done, Deadline deadline);
    std::optional<xcb_timestamp_t> serverTime();
    Error takeOwnership(std::shared_ptr<OwnedContent> content);
    void answer(const xcb_selection_request_event_t &request);
    bool convert(const OwnedContent &content, xcb_window_t requestor, xcb_atom_t target,
                 xcb_atom_t property, bool allowMultiple);
    bool convertMultiple(const OwnedContent &content, xcb_window_t requestor, xcb_atom_t property);
    void send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
              std::shared_ptr<const std::string> bytes);
    void onCleared();

    XDisplay display;
    std::uint8_t xfixesEvent = 0;
    std::size_t largestProperty = 0; // bytes that go in one request; more go in INCR chunks
    std::optional<OutgoingTransfers> transfers;
    std::function<void()> onLost;
    std::atomic<std::uint64_t> counter = 1;
    std::uint64_t stamps = 0; // timestamps received; the owner's thread only
    xcb_timestamp_t lastStamp = XCB_CURRENT_TIME;

    mutable std::mutex mutex;
    std::condition_variable answered;
    std::deque<std::function<void()>> tasks;
    std::shared_ptr<const OwnedContent> owned;
    bool quitting = false;
    bool ended = false; // the thread is gone or going: nothing more is carried out
    WakeSignal wake;    // a task waits, or the thread is to end
    std::thread thread; // last: ended before the members it uses go away
};

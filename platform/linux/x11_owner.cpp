/*
 * Runs the owning side of the clipboard on a thread of its own. Other threads hand it work through
 * call(), which queues a task under the mutex, raises the eventfd and waits on the condition
 * variable for the task's Error. run() loops: it drains those tasks, dispatches X events, expires
 * stalled INCR transfers, flushes, then sleeps in poll() on both the X socket and the eventfd.
 * Requests from other programs are answered from the shared `owned` content through convert(), and
 * payloads too large for one property are handed to OutgoingTransfers. XFixes notices about the
 * clipboard raise the change counter. start() must succeed before any call, and the destructor
 * sets `quitting` and joins the thread.
 */
#include "platform/linux/x11_owner.h"

#include "platform/linux/x11_text.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;

// INCR chunks stay well below what the server takes in one request: each one sits in the
// server's memory until the requestor takes it.
constexpr std::size_t chunkBytes = std::size_t{1} << 20;

// How long a caller waits for the owner's thread to carry out its request: the thread answers
// within a round trip unless the server does not, and a write waits up to two seconds for a
// timestamp.
constexpr auto callPatience = conversionPatience + 3s;

// Sends the SelectionNotify that closes a request; a property of None tells the requestor the
// conversion was refused. xcb_send_event takes a fixed 32-byte event, so the struct is copied into
// a zeroed buffer of that size. An empty event mask sends it to the client that created the
// requestor window.
void notify(xcb_connection_t *connection, const xcb_selection_request_event_t &request,
            xcb_atom_t property) {
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    std::array<char, 32> raw{};
    std::memcpy(raw.data(), &event, sizeof(event));
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, raw.data());
}

} // namespace

// The eventfd is non-blocking so that clear() returns at once when nothing was raised; on failure
// the descriptor is -1, which start() reports through errno.
WakeSignal::WakeSignal() : descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

// Adds one to the eventfd counter, which keeps the descriptor readable for poll() until clear();
// the result of the write is ignored.
void WakeSignal::raise() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(descriptor, &one, sizeof(one));
}

// Reading resets the counter to zero; when nothing was raised the read fails without blocking, and
// that is ignored.
void WakeSignal::clear() const {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(descriptor, &count, sizeof(count));
}

SelectionOwner::SelectionOwner(std::function<void()> onLost) : onLost(std::move(onLost)) {}

// Only a started thread needs ending: `quitting` is set under the mutex and the wake makes poll()
// return, so runTasks() sees the flag and run() leaves its loop.
SelectionOwner::~SelectionOwner() {
    if (thread.joinable()) {
        {
            std::lock_guard lock(mutex);
            quitting = true;
        }
        wake.raise();
        thread.join();
    }
}

// Everything the thread reads without the lock (display, xfixesEvent, largestProperty, transfers)
// is set up here before the thread starts.
Error SelectionOwner::start() {
    if (wake.fd() < 0) {
        return Error(std::error_code(errno, std::system_category()));
    }
    if (Error error = openDisplay(display)) {
        return error;
    }
    xcb_connection_t *connection = display.connection.get();
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        return Error("the X server lacks the XFixes extension, which tells of clipboard changes");
    }
    // Selection notices need version 1 or later, and the version must be asked before use.
    XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 5, 0), nullptr));
    if (!version || version->major_version < 1) {
        return Error("the X server's XFixes extension is too old to tell of clipboard changes");
    }
    // XFixes numbers its events from the extension's first event code; this is the code dispatch()
    // compares incoming events against.
    xfixesEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    // The three masks cover each way the clipboard can change hands: a new owner, the owner's
    // window destroyed, or the owner's client gone.
    xcb_xfixes_select_selection_input(connection, display.window, display.atoms.clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Room for the request's header within the server's limit.
    largestProperty = display.maxRequestBytes - 64;
    // Chunks are the smaller of 1 MiB and what fits in one property; for example, a 262144-byte
    // request limit leaves 262080 bytes per property, so chunks are 262080 bytes.
    transfers.emplace(connection, display.atoms.incr, std::min(chunkBytes, largestProperty));
    xcb_flush(connection);
    // The lock orders the assignment of `thread` with call(), which checks thread.joinable() under
    // the same mutex.
    std::lock_guard lock(mutex);
    thread = std::thread([this] { run(); });
    return {};
}

// A copy of the pointer taken under the lock; the content is const, so the caller can keep using
// it after place() replaces it.
std::shared_ptr<const OwnedContent> SelectionOwner::content() const {
    std::lock_guard lock(mutex);
    return owned;
}

// takeOwnership() runs on the owner's thread; a null content gives the clipboard up.
Error SelectionOwner::place(std::shared_ptr<OwnedContent> content) {
    return call([this, content = std::move(content)] { return takeOwnership(content); });
}

// GetInputFocus is a cheap round trip: once its reply is back, every event the server sent before
// it is already in XCB's queue, and dispatchQueued() counts them without reading the socket.
void SelectionOwner::sync() {
    call([this] {
        xcb_connection_t *connection = display.connection.get();
        XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        dispatchQueued();
        return Error();
    });
}

// The result lives in a shared_ptr so that a task still running after its caller gave up writes
// into storage that is still alive. The task stays queued after a timeout and may run later.
Error SelectionOwner::call(std::function<Error()> work) {
    auto result = std::make_shared<std::optional<Error>>();
    {
        std::lock_guard lock(mutex);
        if (!thread.joinable()) {
            return Error("the clipboard is not set up");
        }
        if (ended) {
            return Error("the connection to the X server is closed");
        }
        // The work runs without the mutex, since takeOwnership() and the handlers it dispatches
        // lock it themselves; only the result is stored under the lock.
        tasks.push_back([this, work = std::move(work), result] {
            Error error = work();
            std::lock_guard lock(mutex);
            *result = std::move(error);
            answered.notify_all();
        });
    }
    wake.raise();
    std::unique_lock lock(mutex);
    // Waits up to callPatience (2 s + 3 s); `ended` also ends the wait, because run() drops queued
    // tasks when it stops and they will never answer.
    answered.wait_for(lock, callPatience, [&] { return result->has_value() || ended; });
    if (result->has_value()) {
        return std::move(**result);
    }
    return Error(ended ? "the connection to the X server is closed"
                       : "the X server did not answer in time");
}

void SelectionOwner::run() {
    xcb_connection_t *connection = display.connection.get();
    for (;;) {
        if (!runTasks()) {
            break;
        }
        bool any = false;
        // Reads the socket without blocking and dispatches everything that has arrived.
        while (XcbEvent event{xcb_poll_for_event(connection)}) {
            any = true;
            dispatch(*event);
        }
        if (xcb_connection_has_error(connection)) {
            break;
        }
        auto now = std::chrono::steady_clock::now();
        // Stalled transfers are dropped before the next deadline is computed, so a deadline that
        // has passed is not waited on again.
        transfers->expire(now);
        // Sends the answers dispatch() wrote before the thread sleeps.
        xcb_flush(connection);
        if (any) {
            continue; // what was answered may have brought more
        }
        // With no transfer pending, poll() waits with no limit. Otherwise it waits until the
        // earliest deadline, rounded up so that it does not wake just short of it and spin; for
        // example, 1.2 ms becomes 2. A deadline already passed gives 0.
        int timeout = -1;
        if (auto deadline = transfers->nextDeadline()) {
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count()));
        }
        std::array<pollfd, 2> waits{
            {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wake.fd(), POLLIN, 0}}};
        poll(waits.data(), waits.size(), timeout);
        // The eventfd is cleared only after poll() has returned, and runTasks() runs again right
        // after, so a task queued before its raise is never missed.
        if (waits[1].revents & POLLIN) {
            wake.clear();
        }
    }
    // Tells a lost connection apart from a quit that the destructor asked for; only the former
    // reaches onLost.
    bool lost = xcb_connection_has_error(connection) != 0;
    {
        // Under the lock, queued tasks are dropped unrun and their waiting callers are woken to
        // see `ended`; content() returns nothing from then on.
        std::lock_guard lock(mutex);
        ended = true;
        tasks.clear();
        owned.reset();
        answered.notify_all();
    }
    if (lost && onLost) {
        onLost();
    }
}

// Pops one task at a time and runs it without the mutex, so callers can queue more meanwhile;
// returns false as soon as `quitting` is set, even with tasks left.
bool SelectionOwner::runTasks() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex);
            if (quitting) {
                return false;
            }
            if (tasks.empty()) {
                return true;
            }
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
    }
}

void SelectionOwner::dispatch(const xcb_generic_event_t &event) {
    std::uint8_t type = eventType(event);
    // Type 0 is an error reply arriving as an event; it needs no answer.
    if (type == 0) {
        return; // an error, such as a requestor window that went away meanwhile
    }
    if (type == xfixesEvent) {
        const auto &notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t &>(event);
        if (notice.selection == display.atoms.clipboard) {
            // Each change of the clipboard's owner counts, this program's own changes included.
            ++counter;
        }
        return;
    }
    switch (type) {
    case XCB_SELECTION_REQUEST:
        answer(reinterpret_cast<const xcb_selection_request_event_t &>(event));
        break;
    case XCB_SELECTION_CLEAR:
        if (reinterpret_cast<const xcb_selection_clear_event_t &>(event).selection ==
            display.atoms.clipboard) {
            onCleared();
        }
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto &change = reinterpret_cast<const xcb_property_notify_event_t &>(event);
        // A change of the stamp property on this program's own window is the reply to
        // serverTime(). Every other deletion goes to the transfers, which ignore windows and
        // properties they do not know.
        if (change.window == display.window && change.atom == display.atoms.stampProperty) {
            lastStamp = change.time;
            ++stamps;
        } else if (change.state == XCB_PROPERTY_DELETE) {
            transfers->onDeleted(change.window, change.atom);
        }
        break;
    }
    default:
        break;
    }
}

// Handles only events XCB has already read; it never touches the socket, so it is used just after
// a reply to handle what arrived before it.
void SelectionOwner::dispatchQueued() {
    while (XcbEvent event{xcb_poll_for_queued_event(display.connection.get())}) {
        dispatch(*event);
    }
}

// Runs inside a task on the owner's thread and dispatches every event while waiting, so requests
// and INCR steps keep being served. Returns done()'s value when the deadline passes or the
// connection fails.
bool SelectionOwner::pumpUntil(const std::function<bool()> &done, Deadline deadline) {
    xcb_connection_t *connection = display.connection.get();
    while (!done()) {
        XcbEvent event = nextEvent(connection, deadline);
        if (!event) {
            return done();
        }
        dispatch(*event);
    }
    return true;
}

// A counter rather than a flag, so that each call waits for its own notice and not one from an
// earlier call.
std::optional<xcb_timestamp_t> SelectionOwner::serverTime() {
    // Appending nothing to a property changes nothing but brings a PropertyNotify that carries
    // the server's time: the one honest timestamp for taking a selection.
    std::uint64_t before = stamps;
    xcb_change_property(display.connection.get(), XCB_PROP_MODE_APPEND, display.window,
                        display.atoms.stampProperty, XCB_ATOM_STRING, 8, 0, nullptr);
    if (!pumpUntil([&] { return stamps != before; },
                   std::chrono::steady_clock::now() + conversionPatience)) {
        return std::nullopt;
    }
    return lastStamp;
}

// The server's time, not CurrentTime, is used so that `since` can be compared with the times in
// later requests and a SelectionClear can be judged against it.
Error SelectionOwner::takeOwnership(std::shared_ptr<OwnedContent> content) {
    xcb_connection_t *connection = display.connection.get();
    auto time = serverTime();
    if (!time) {
        return Error("the X server gave no timestamp");
    }
    if (content) {
        content->since = *time;
    }
    {
        // Set before the selection is taken, so that the first request finds it.
        std::lock_guard lock(mutex);
        owned = content;
    }
    // With no content the owner becomes None, which gives the clipboard up.
    xcb_window_t window = content ? display.window : XCB_NONE;
    xcb_set_selection_owner(connection, window, display.atoms.clipboard, *time);
    // SetSelectionOwner has no reply: asking who the owner is afterwards shows whether a program
    // with a later timestamp won the race.
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, display.atoms.clipboard), nullptr));
    // The notice of this change came before the reply: count it now, so that the change is
    // seen by the time the write returns.
    dispatchQueued();
    if (!reply) {
        return Error("the connection to the X server is closed");
    }
    if (reply->owner != window) {
        std::lock_guard lock(mutex);
        owned.reset();
        return Error("another program took the clipboard at the same time");
    }
    return {};
}

// Runs when a SelectionClear for the clipboard arrives; `owned` is dropped only when this window
// no longer owns the selection.
void SelectionOwner::onCleared() {
    // A SelectionClear can be older than a later taking of ownership: ask who owns it now.
    xcb_connection_t *connection = display.connection.get();
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, display.atoms.clipboard), nullptr));
    if (!reply || reply->owner != display.window) {
        std::lock_guard lock(mutex);
        owned.reset();
    }
}

// Every request gets a notice. A request is refused when there is no content, when it names
// another selection or owner, or when its time is older than the ownership.
void SelectionOwner::answer(const xcb_selection_request_event_t &request) {
    auto content = this->content();
    // Old clients name no property: the answer then goes in one named after the target.
    xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    bool current = content && request.selection == display.atoms.clipboard &&
                   request.owner == display.window &&
                   (request.time == XCB_CURRENT_TIME || request.time >= content->since);
    bool done = current && convert(*content, request.requestor, request.target, property, true);
    notify(display.connection.get(), request, done ? property : XCB_NONE);
}

// `allowMultiple` is false for the pairs inside a MULTIPLE request, so a MULTIPLE cannot nest.
// TEXT is answered with UTF8_STRING data. STRING is offered and converted only when every
// character fits in Latin-1.
bool SelectionOwner::convert(const OwnedContent &content, xcb_window_t requestor, xcb_atom_t target,
                             xcb_atom_t property, bool allowMultiple) {
    xcb_connection_t *connection = display.connection.get();
    const Atoms &atoms = display.atoms;
    bool text = content.kind == ClipboardKind::text;
    if (target == atoms.targets) {
        std::vector<xcb_atom_t> offered = {atoms.targets, atoms.timestamp, atoms.multiple};
        if (text) {
            offered.insert(offered.end(), {atoms.utf8String, atoms.textPlainUtf8, atoms.text});
            if (utf8ToLatin1(*content.bytes)) {
                offered.push_back(XCB_ATOM_STRING);
            }
        } else {
            offered.push_back(atoms.imagePng);
        }
        setAtoms(connection, requestor, property, XCB_ATOM_ATOM, offered);
        return true;
    }
    if (target == atoms.timestamp) {
        // TIMESTAMP is answered with the ownership's start time as one 32-bit INTEGER.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property,
                            XCB_ATOM_INTEGER, 32, 1, &content.since);
        return true;
    }
    if (target == atoms.multiple) {
        return allowMultiple && convertMultiple(content, requestor, property);
    }
    if (text && (target == atoms.utf8String || target == atoms.text)) {
        send(requestor, property, atoms.utf8String, content.bytes);
        return true;
    }
    if (text && target == atoms.textPlainUtf8) {
        send(requestor, property, atoms.textPlainUtf8, content.bytes);
        return true;
    }
    if (text && target == XCB_ATOM_STRING) {
        auto latin1 = utf8ToLatin1(*content.bytes);
        if (!latin1) {
            return false;
        }
        send(requestor, property, XCB_ATOM_STRING,
             std::make_shared<const std::string>(std::move(*latin1)));
        return true;
    }
    if (!text && target == atoms.imagePng) {
        send(requestor, property, atoms.imagePng, content.bytes);
        return true;
    }
    return false;
}

// The pairs are read without deleting the property, because the list is written back into it with
// the type it came with. A trailing odd item is left as it is, and the request as a whole succeeds
// even when every pair fails.
bool SelectionOwner::convertMultiple(const OwnedContent &content, xcb_window_t requestor,
                                     xcb_atom_t property) {
    // The property holds pairs of target and property; each pair that cannot be converted has
    // its property replaced by None, and the list is written back.
    xcb_connection_t *connection = display.connection.get();
    auto pairs = readProperty(connection, requestor, property, false);
    if (!pairs) {
        return false;
    }
    std::vector<std::uint32_t> items = items32(*pairs);
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i + 1] == XCB_NONE ||
            !convert(content, requestor, items[i], items[i + 1], false)) {
            items[i + 1] = XCB_NONE;
        }
    }
    setAtoms(connection, requestor, property, pairs->type, items);
    return true;
}

// The bytes are shared so that an INCR transfer keeps them alive after the clipboard's content is
// replaced. For example, 3 MiB with 1 MiB chunks goes out as an announcement, then three chunks,
// then an empty chunk.
void SelectionOwner::send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                          std::shared_ptr<const std::string> bytes) {
    if (bytes->size() > largestProperty) {
        transfers->start(requestor, property, type, std::move(bytes));
        return;
    }
    setProperty(display.connection.get(), requestor, property, type, 8, *bytes);
}

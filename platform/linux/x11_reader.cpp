/*
 * Reads another program's selection on a connection of its own. convert() sends ConvertSelection
 * at CurrentTime, waits for the matching SelectionNotify, then reads and deletes the property it
 * names. When that property's type is INCR, it hands over to receiveIncr(), which gathers the
 * chunks. Each wait has a deadline conversionPatience away, and receiveIncr() renews it after
 * every chunk. Every method gives a neutral result when the connection is missing or has failed.
 */
#include "platform/linux/x11_reader.h"

#include <xcb/xcb.h>

namespace {

// Nobody's clipboard is larger; a bound keeps an owner that never stops sending from filling
// the memory.
constexpr std::size_t largestContent = std::size_t{512} << 20;

Deadline patienceFromNow() {
    return std::chrono::steady_clock::now() + conversionPatience;
}

} // namespace

Error SelectionReader::open() {
    return openDisplay(display);
}

// False for a connection never opened, unlike usable(), so a reader that was never set up does not
// count as failed.
bool SelectionReader::failed() const {
    return display.connection && xcb_connection_has_error(display.connection.get());
}

bool SelectionReader::usable() const {
    return display.connection && !xcb_connection_has_error(display.connection.get());
}

xcb_window_t SelectionReader::owner(xcb_atom_t selection) {
    if (!usable()) {
        return XCB_NONE;
    }
    xcb_connection_t *connection = display.connection.get();
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply ? reply->owner : XCB_NONE;
}

void SelectionReader::putAtoms(xcb_atom_t property, const std::vector<xcb_atom_t> &atoms) {
    if (usable()) {
        setAtoms(display.connection.get(), display.window, property, XCB_ATOM_ATOM, atoms);
    }
}

SelectionReader::Conversion SelectionReader::convert(xcb_atom_t selection, xcb_atom_t target,
                                                     xcb_atom_t property) {
    if (!usable()) {
        return {};
    }
    xcb_connection_t *connection = display.connection.get();
    // Answers to conversions that were given up on are of no use now.
    while (XcbEvent stale{xcb_poll_for_event(connection)}) {
    }
    xcb_convert_selection(connection, display.window, selection, target, property,
                          XCB_CURRENT_TIME);
    Deadline deadline = patienceFromNow();
    // Running out of time or losing the connection leaves the default outcome, timedOut.
    while (XcbEvent event = nextEvent(connection, deadline)) {
        if (eventType(*event) != XCB_SELECTION_NOTIFY) {
            continue;
        }
        auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event.get());
        if (notify->requestor != display.window || notify->selection != selection ||
            notify->target != target) {
            continue;
        }
        // A property of None is the owner's refusal.
        if (notify->property == XCB_NONE) {
            return {Outcome::refused, {}};
        }
        // Deleting on read matters for INCR: that deletion is what asks the owner for the first
        // chunk.
        auto value = readProperty(connection, display.window, notify->property, true);
        if (!value) {
            return {};
        }
        if (value->type == display.atoms.incr) {
            return receiveIncr(notify->property);
        }
        return {Outcome::converted, std::move(*value)};
    }
    return {};
}

// Only the deadline for each step is bounded, so a large transfer can take longer than two seconds
// in all. Deletions caused by this reader's own reads are skipped by the NEW_VALUE check.
SelectionReader::Conversion SelectionReader::receiveIncr(xcb_atom_t property) {
    // Deleting the INCR property (done when it was read) asks for the first chunk; each chunk
    // read and deleted asks for the next, until an empty one ends the transfer.
    xcb_connection_t *connection = display.connection.get();
    Property whole;
    Deadline deadline = patienceFromNow();
    while (XcbEvent event = nextEvent(connection, deadline)) {
        if (eventType(*event) != XCB_PROPERTY_NOTIFY) {
            continue;
        }
        auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
        if (notify->window != display.window || notify->atom != property ||
            notify->state != XCB_PROPERTY_NEW_VALUE) {
            continue;
        }
        auto chunk = readProperty(connection, display.window, property, true);
        if (!chunk) {
            return {};
        }
        // The empty chunk ends the transfer; the type and format kept are those of the last chunk
        // that was not empty.
        if (chunk->bytes.empty()) {
            return {Outcome::converted, std::move(whole)};
        }
        whole.type = chunk->type;
        whole.format = chunk->format;
        // Past 512 MiB the transfer is refused and what has arrived so far is discarded.
        if (whole.bytes.size() + chunk->bytes.size() > largestContent) {
            return {Outcome::refused, {}};
        }
        whole.bytes += chunk->bytes;
        deadline = patienceFromNow();
    }
    return {};
}

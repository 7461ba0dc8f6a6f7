/*
 * Sets up an XCB connection for clipboard work and offers helpers for it. openDisplay connects to
 * $DISPLAY, creates an unmapped input-only window that reports property changes, interns the atoms
 * the clipboard code names, and records the largest request in bytes. readProperty, items32,
 * setProperty and setAtoms read and write window properties in the server's units. nextEvent waits
 * for the next event until a deadline. The helpers take the connection and window that openDisplay
 * stores in XDisplay.
 */
#include "platform/linux/x11_connection.h"

#include <poll.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Asks for every atom at once, then collects the answers.
bool internAtoms(xcb_connection_t *connection, Atoms &atoms) {
    // Each entry pairs the Atoms field to fill with the atom's name.
    std::pair<xcb_atom_t *, std::string_view> names[] = {
        {&atoms.clipboard, "CLIPBOARD"},
        {&atoms.targets, "TARGETS"},
        {&atoms.timestamp, "TIMESTAMP"},
        {&atoms.multiple, "MULTIPLE"},
        {&atoms.incr, "INCR"},
        {&atoms.atomPair, "ATOM_PAIR"},
        {&atoms.utf8String, "UTF8_STRING"},
        {&atoms.textPlainUtf8, "text/plain;charset=utf-8"},
        {&atoms.text, "TEXT"},
        {&atoms.imagePng, "image/png"},
        {&atoms.passwordHint, "x-kde-passwordManagerHint"},
        {&atoms.clipboardManager, "CLIPBOARD_MANAGER"},
        {&atoms.saveTargets, "SAVE_TARGETS"},
        {&atoms.stampProperty, "_TANDEMPASTE_STAMP"},
        {&atoms.textProperty, "_TANDEMPASTE_TEXT"},
        {&atoms.imageProperty, "_TANDEMPASTE_IMAGE"},
        {&atoms.saveProperty, "_TANDEMPASTE_SAVE"},
    };
    std::array<xcb_intern_atom_cookie_t, std::size(names)> cookies;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        // All requests go out before any reply is awaited, so the whole set costs one round trip.
        // only_if_exists is 0, so missing atoms are created.
        cookies[i] = xcb_intern_atom(connection, 0, names[i].second.size(), names[i].second.data());
    }
    bool complete = true;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        // A failed reply leaves its field untouched, but the loop goes on so that every
        // outstanding reply is still collected.
        if (!reply) {
            complete = false;
            continue;
        }
        *names[i].first = reply->atom;
    }
    return complete;
}

} // namespace

Error openDisplay(XDisplay &display) {
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name) {
        return Error("DISPLAY is not set: the clipboard needs an X display");
    }
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure; the failure shows only through
    // xcb_connection_has_error.
    XcbConnection connection(xcb_connect(name, &screenNumber));
    if (xcb_connection_has_error(connection.get())) {
        return Error(std::string("cannot connect to the X display ") + name);
    }
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps to the screen named in DISPLAY; running out of screens first leaves rem at 0.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return Error(std::string("the X display ") + name + " has no such screen");
    }
    xcb_window_t window = xcb_generate_id(connection.get());
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Never mapped: it only owns selections and receives properties.
    xcb_void_cookie_t created = xcb_create_window_checked(
        connection.get(), XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // The checked request lets a creation error be fetched here, synchronously, instead of
    // arriving later as an event.
    XcbReply<xcb_generic_error_t> failed(xcb_request_check(connection.get(), created));
    if (failed || !internAtoms(connection.get(), display.atoms)) {
        return Error(std::string("the X display ") + name + " refused the clipboard's window");
    }
    // The server gives its maximum in 4-byte units: 65535 becomes 262140 bytes.
    display.maxRequestBytes = std::size_t{xcb_get_maximum_request_length(connection.get())} * 4;
    display.window = window;
    display.connection = std::move(connection);
    return {};
}

std::optional<Property> readProperty(xcb_connection_t *connection, xcb_window_t window,
                                     xcb_atom_t property, bool remove) {
    // In pieces of 16 MB at most; the server deletes the property when it gives the last one.
    constexpr std::uint32_t pieceWords = 1u << 22;
    Property result;
    std::uint32_t offsetWords = 0;
    // Offsets are in 4-byte words. A 20 MB property comes back as a 16 MB piece, then the offset
    // moves to 4194304 words and the remaining 4 MB arrive in a second piece. The type and format
    // kept are those of the last reply.
    for (;;) {
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, remove, window, property, XCB_GET_PROPERTY_TYPE_ANY,
                             offsetWords, pieceWords),
            nullptr));
        if (!reply) {
            return std::nullopt;
        }
        result.type = reply->type;
        result.format = reply->format;
        int length = xcb_get_property_value_length(reply.get());
        result.bytes.append(static_cast<const char *>(xcb_get_property_value(reply.get())),
                            static_cast<std::size_t>(length));
        // Stopping on an empty piece keeps the loop from asking forever at the same offset.
        if (reply->bytes_after == 0 || length == 0) {
            return result;
        }
        offsetWords += static_cast<std::uint32_t>(length) / 4;
    }
}

std::vector<std::uint32_t> items32(const Property &property) {
    std::vector<std::uint32_t> items;
    if (property.format != 32) {
        return items;
    }
    // A trailing group of fewer than 4 bytes is dropped.
    items.resize(property.bytes.size() / 4);
    std::memcpy(items.data(), property.bytes.data(), items.size() * 4);
    return items;
}

void setProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                 xcb_atom_t type, std::uint8_t format, std::string_view bytes) {
    // The length is counted in items of the format's size: 12 bytes in format 32 are sent as 3
    // items.
    std::size_t unit = format / 8;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
                        static_cast<std::uint32_t>(bytes.size() / unit), bytes.data());
}

void setAtoms(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
              xcb_atom_t type, const std::vector<xcb_atom_t> &atoms) {
    // Atom lists always go out in format 32, one item per atom.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

XcbEvent nextEvent(xcb_connection_t *connection, Deadline deadline) {
    // Flushed first so requests queued by the caller reach the server before this waits for their
    // answers.
    xcb_flush(connection);
    for (;;) {
        if (XcbEvent event{xcb_poll_for_event(connection)}) {
            return event;
        }
        if (xcb_connection_has_error(connection)) {
            return nullptr;
        }
        // Rounded up so a wait never ends before the deadline: 0.4 ms left becomes a 1 ms poll. A
        // timeout or a broken connection returns nullptr.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return nullptr;
        }
        pollfd socket{.fd = xcb_get_file_descriptor(connection), .events = POLLIN, .revents = 0};
        // poll only waits for the socket to become readable; the next pass reads the event through
        // xcb_poll_for_event.
        poll(&socket, 1, static_cast<int>(left.count()));
    }
}

#pragma once

#include "base/error.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small pieces shared by the two X connections of the clipboard: handles that free themselves,
// the atoms it uses, and property and event helpers.

struct XcbDisconnect {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Replies and events come from malloc.
struct FreeMemory {
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeMemory>;
using XcbEvent = XcbReply<xcb_generic_event_t>;

using Deadline = std::chrono::steady_clock::time_point;

// How long any one conversion, or one step of an INCR transfer, may take.
constexpr std::chrono::seconds conversionPatience(2);

struct Atoms {
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t timestamp = XCB_NONE;
    xcb_atom_t multiple = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t atomPair = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t textPlainUtf8 = XCB_NONE;
    xcb_atom_t text = XCB_NONE;
    xcb_atom_t imagePng = XCB_NONE;
    xcb_atom_t passwordHint = XCB_NONE;
    xcb_atom_t clipboardManager = XCB_NONE;
    xcb_atom_t saveTargets = XCB_NONE;
    // Properties on the program's own windows.
    xcb_atom_t stampProperty = XCB_NONE;
    xcb_atom_t textProperty = XCB_NONE;
    xcb_atom_t imageProperty = XCB_NONE;
    xcb_atom_t saveProperty = XCB_NONE;
};

// A connection to $DISPLAY with a window of its own that nobody sees; its property changes are
// reported to it.
struct XDisplay {
    XcbConnection connection;
    xcb_window_t window = XCB_NONE;
    Atoms atoms;
    // The largest request the server takes, in bytes.
    std::size_t maxRequestBytes = 0;
};

Error openDisplay(XDisplay &display);

// The bytes of a property and their type; `format` is 8, 16 or 32 (0 when there is none).
struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

// Reads the whole property, deleting it once read when `remove` is set. Nothing when the
// connection failed.
std::optional<Property> readProperty(xcb_connection_t *connection, xcb_window_t window,
                                     xcb_atom_t property, bool remove);

// The 32-bit items of a property of format 32 (atoms, for instance).
std::vector<std::uint32_t> items32(const Property &property);

void setProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                 xcb_atom_t type, std::uint8_t format, std::string_view bytes);
void setAtoms(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
              xcb_atom_t type, const std::vector<xcb_atom_t> &atoms);

// The next event, waiting for it until the deadline; nothing at the deadline or once the
// connection has failed. Sends what is buffered first.
XcbEvent nextEvent(xcb_connection_t *connection, Deadline deadline);

// The event's type without the bit that marks events sent by other clients.
inline std::uint8_t eventType(const xcb_generic_event_t &event) {
    return event.response_type & 0x7f;
}

#pragma once

#include "platform/linux/x11_connection.h"

#include <optional>
#include <vector>

// The reading side of the clipboard: its own X connection and window, used by one thread at a
// time (the caller serialises). Every conversion gives up after two seconds without progress,
// so an owner that never answers holds nobody up for long.
class SelectionReader {
public:
    Error open();

    enum class Outcome { converted, refused, timedOut };
    struct Conversion {
        Outcome outcome = Outcome::timedOut;
        Property value; // when converted
    };

    // Asks the owner of `selection` for `target` into `property` of the reader's window, and
    // collects the answer, INCR transfers included.
    Conversion convert(xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property);

    // The window that owns `selection`, XCB_NONE when nobody does or the connection failed.
    xcb_window_t owner(xcb_atom_t selection);

    // Places a list of atoms on the reader's window (the parameter of a conversion).
    void putAtoms(xcb_atom_t property, const std::vector<xcb_atom_t> &atoms);

    // Whether the connection to the X server, once open, is gone.
    bool failed() const;
    const Atoms &atoms() const { return display.atoms; }

private:
    Conversion receiveIncr(xcb_atom_t property);
    bool usable() const;

    XDisplay display;
};

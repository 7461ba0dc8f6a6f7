#pragma once

#include "platform/linux/x11_connection.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// Content sent to other programs in INCR chunks: one transfer per requestor window and property,
// each dropped when the requestor takes no chunk for two seconds. Used on the owner's thread.
class OutgoingTransfers {
public:
    OutgoingTransfers(xcb_connection_t *connection, xcb_atom_t incr, std::size_t chunkBytes);

    // Announces the transfer in the requestor's property; the chunks follow as the requestor
    // deletes it. The caller then tells the requestor that its conversion is done.
    void start(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
               std::shared_ptr<const std::string> bytes);

    // A property was deleted: sends the next chunk when it belongs to a transfer.
    void onDeleted(xcb_window_t window, xcb_atom_t property);

    // Drops the transfers whose requestor has gone quiet.
    void expire(Deadline now);
    std::optional<Deadline> nextDeadline() const;

private:
    struct Transfer {
        xcb_atom_t type = XCB_NONE;
        std::shared_ptr<const std::string> bytes;
        std::size_t sent = 0;
        bool finished = false; // the closing empty chunk is out
        Deadline deadline;
    };
    using Key = std::pair<xcb_window_t, xcb_atom_t>;

    void end(std::map<Key, Transfer>::iterator at);

    xcb_connection_t *connection;
    xcb_atom_t incr;
    std::size_t chunkBytes;
    std::map<Key, Transfer> transfers;
};

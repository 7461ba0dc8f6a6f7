/*
 * Carries out the owner's INCR transfers. start() announces the total size and records the
 * transfer, keyed by requestor window and property. Each deletion the requestor makes reaches
 * onDeleted(), which writes the next chunk; an empty chunk marks the transfer finished, and its
 * deletion closes it. expire() drops transfers whose step deadline has passed, and nextDeadline()
 * gives the owner's poll timeout. Property change events on a requestor window stay selected while
 * at least one transfer uses that window.
 */
#include "platform/linux/x11_transfers.h"

#include <algorithm>
#include <cstdint>

namespace {

// Sets this client's event mask on the requestor's window; event masks are kept per client, so the
// requestor's own selection of events is not touched.
void watchProperties(xcb_connection_t *connection, xcb_window_t window, bool on) {
    const std::uint32_t events = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
}

} // namespace

OutgoingTransfers::OutgoingTransfers(xcb_connection_t *connection, xcb_atom_t incr,
                                     std::size_t chunkBytes)
    : connection(connection), incr(incr), chunkBytes(chunkBytes) {}

void OutgoingTransfers::start(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                              std::shared_ptr<const std::string> bytes) {
    // The requestor's deletions are only seen once its window reports property changes to us,
    // which must hold before the announcement goes out.
    watchProperties(connection, requestor, true);
    const auto size = static_cast<std::uint32_t>(bytes->size());
    // The INCR property holds the total size as one 32-bit item.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
    // A new transfer to the same window and property replaces the old one and starts over from the
    // first byte.
    transfers[{requestor, property}] = Transfer{
        .type = type,
        .bytes = std::move(bytes),
        .sent = 0,
        .finished = false,
        .deadline = std::chrono::steady_clock::now() + conversionPatience,
    };
}

void OutgoingTransfers::onDeleted(xcb_window_t window, xcb_atom_t property) {
    auto at = transfers.find({window, property});
    if (at == transfers.end()) {
        return;
    }
    Transfer &transfer = at->second;
    if (transfer.finished) {
        end(at); // the requestor has taken the closing empty chunk
        return;
    }
    // Chunks are the smaller of the chunk size and what is left. For example, 2.5 MiB in 1 MiB
    // chunks goes as 1, 1 and 0.5 MiB, then 0, which marks the transfer finished.
    std::size_t size = std::min(chunkBytes, transfer.bytes->size() - transfer.sent);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, transfer.type, 8,
                        static_cast<std::uint32_t>(size), transfer.bytes->data() + transfer.sent);
    transfer.sent += size;
    transfer.finished = size == 0;
    // Every step gets a fresh two seconds.
    transfer.deadline = std::chrono::steady_clock::now() + conversionPatience;
}

void OutgoingTransfers::expire(Deadline now) {
    for (auto at = transfers.begin(); at != transfers.end();) {
        // `next` is taken first because end() erases the entry and invalidates `at`.
        auto next = std::next(at);
        if (at->second.deadline <= now) {
            end(at);
        }
        at = next;
    }
}

// Nothing when no transfer is pending, which lets the owner's poll() wait with no limit.
std::optional<Deadline> OutgoingTransfers::nextDeadline() const {
    std::optional<Deadline> first;
    for (const auto &[key, transfer] : transfers) {
        if (!first || transfer.deadline < *first) {
            first = transfer.deadline;
        }
    }
    return first;
}

// The window is read before the erase. Events stop being watched only when no other property of
// that window is still being transferred.
void OutgoingTransfers::end(std::map<Key, Transfer>::iterator at) {
    xcb_window_t window = at->first.first;
    transfers.erase(at);
    bool more = std::any_of(transfers.begin(), transfers.end(),
                            [window](const auto &entry) { return entry.first.first == window; });
    if (!more) {
        watchProperties(connection, window, false);
    }
}

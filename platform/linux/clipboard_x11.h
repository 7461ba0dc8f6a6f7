#pragma once

#include "platform/clipboard.h"
#include "platform/linux/x11_owner.h"
#include "platform/linux/x11_reader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The X11 CLIPBOARD selection, through two connections to $DISPLAY: one for a thread whose
// window owns what this program places (it answers other programs and counts changes from
// XFixes notices), one for reading what others own. Text is read as UTF8_STRING, else
// text/plain;charset=utf-8, else STRING (Latin-1); images as image/png, whose bytes pass through
// unchanged. Content that a password manager marks as secret is never read.
class X11Clipboard final : public SystemClipboard {
public:
    // `onConnectionLost` runs once when the connection to the X server ends, on an internal
    // thread (the owner's or a watch's): it must neither destroy the clipboard nor wait for a
    // watch to end. Every call then returns at once: reads give nothing, writes an error.
    explicit X11Clipboard(
        std::function<void()> onConnectionLost = {},
        TickerFactory ticks = [] { return makePeriodicTicker(std::chrono::seconds(1)); });

    Error init() override;
    // Blocks for a few round trips with the X server, at most a few seconds.
    Error write(ClipboardKind kind, std::string_view bytes) override;
    // Watches must end before the clipboard is destroyed.
    std::unique_ptr<WatchStream> watch(const StopSignal &stop, ClipboardKind kind) override;
    void persist() override;

private:
    // What the clipboard's owner offers, as learnt once per change.
    struct Offer {
        std::uint64_t count = 0;
        bool listed = false;             // the owner answered TARGETS
        std::vector<xcb_atom_t> targets; // when listed
        bool secret = false;
    };

    std::optional<std::string> read(ClipboardKind kind);
    std::optional<std::string> readText();
    std::optional<std::string> readImage();
    // Nothing when the owner did not answer in time.
    const Offer *offer(xcb_atom_t property);
    bool offers(xcb_atom_t target) const;
    void connectionLost();

    std::function<void()> onConnectionLost;
    std::atomic<bool> lost = false;
    TickerFactory ticks;
    SelectionOwner owner;

    std::mutex readMutex; // one conversion at a time on the reader's connection
    SelectionReader reader;
    std::optional<Offer> cachedOffer;
};

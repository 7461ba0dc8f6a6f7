#pragma once

#include "base/clock.h"
#include "base/error.h"
#include "platform/clipboard.h"
#include "src/log.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// What the PC's clipboard last held as far as syncing is concerned. Every field is read and
// written with stateLock held.
struct ClipboardState {
    std::mutex stateLock;
    std::string kind; // "text", "image", or empty until the first capture
    std::string text;
    std::string image; // PNG file bytes
    std::int64_t version = 0;
    // Set by the program's own writes: the change they cause must not come back as PC content.
    bool selfWritePending = false;

    WallClock clock = systemWallClock();
};

// A consistent copy of the kind, the matching content and the version.
struct ClipboardSnapshot {
    std::string kind;
    std::string content;
    std::int64_t version = 0;
};

// Prepares the system clipboard and puts the record in its start state. An error means the
// clipboard cannot be used and the program must stop.
Error ClipboardInit(ClipboardState &state, SystemClipboard &system);

// Caller holds stateLock. 0 stamps the current Unix second; any other value is taken as is.
void setClipboardVersion(ClipboardState &state, std::int64_t version);

// Put content received from a phone on the system clipboard. They take stateLock themselves, and
// mark the write as the program's own when it leaves content that a watcher will deliver. The
// error is the clipboard facility's: the content could not be placed.
Error SetClipboardText(ClipboardState &state, SystemClipboard &system, std::string_view text);
Error SetClipboardImage(ClipboardState &state, SystemClipboard &system, std::string_view png);

ClipboardSnapshot takeSnapshot(ClipboardState &state);

// Capture each change of the PC's clipboard into the record with a fresh version, until the token
// is stopped. The change caused by the program's own write is skipped once.
void WatchText(ClipboardState &state, SystemClipboard &system, Logger &log, const StopSignal &stop);
void WatchImage(ClipboardState &state, SystemClipboard &system, Logger &log,
                const StopSignal &stop);

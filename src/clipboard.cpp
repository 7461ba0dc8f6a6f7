#include "src/clipboard.h"

Error ClipboardInit(ClipboardState &state, SystemClipboard &system) {
    if (auto error = system.init()) {
        return error;
    }
    std::lock_guard lock(state.stateLock);
    state.text.clear();
    state.image.clear();
    return {};
}

void setClipboardVersion(ClipboardState &state, std::int64_t version) {
    state.version = version != 0 ? version : unixSeconds(state.clock());
}

namespace {

void writeOwn(ClipboardState &state, SystemClipboard &system, ClipboardKind kind,
              std::string_view bytes) {
    // The lock is held across the write so that a watcher never sees the flag without the
    // change it stands for, and two writes never interleave.
    std::lock_guard lock(state.stateLock);
    state.selfWritePending = true;
    system.write(kind, bytes);
}

} // namespace

void SetClipboardText(ClipboardState &state, SystemClipboard &system, std::string_view text) {
    writeOwn(state, system, ClipboardKind::text, text);
}

void SetClipboardImage(ClipboardState &state, SystemClipboard &system, std::string_view png) {
    writeOwn(state, system, ClipboardKind::image, png);
}

ClipboardSnapshot takeSnapshot(ClipboardState &state) {
    std::lock_guard lock(state.stateLock);
    ClipboardSnapshot snapshot{.kind = state.kind, .content = {}, .version = state.version};
    if (state.kind == "text") {
        snapshot.content = state.text;
    } else if (state.kind == "image") {
        snapshot.content = state.image;
    }
    return snapshot;
}

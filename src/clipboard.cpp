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

Error writeOwn(ClipboardState &state, SystemClipboard &system, ClipboardKind kind,
               std::string_view bytes) {
    // The lock is held across the write so that a watcher never sees the flag without the
    // change it stands for, and two writes never interleave.
    std::lock_guard lock(state.stateLock);
    state.selfWritePending = true;
    auto error = system.write(kind, bytes);
    // A write that left the clipboard empty brings no change a watcher delivers: a flag left set
    // would swallow the user's next genuine copy instead.
    if (error || bytes.empty()) {
        state.selfWritePending = false;
    }
    return error;
}

} // namespace

Error SetClipboardText(ClipboardState &state, SystemClipboard &system, std::string_view text) {
    return writeOwn(state, system, ClipboardKind::text, text);
}

Error SetClipboardImage(ClipboardState &state, SystemClipboard &system, std::string_view png) {
    return writeOwn(state, system, ClipboardKind::image, png);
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

namespace {

void watch(ClipboardState &state, SystemClipboard &system, Logger &log, const StopSignal &stop,
           ClipboardKind kind) {
    auto stream = system.watch(stop, kind);
    while (auto item = stream->next()) {
        std::lock_guard lock(state.stateLock);
        if (state.selfWritePending) {
            state.selfWritePending = false; // the program's own write coming back
            continue;
        }
        setClipboardVersion(state, 0);
        if (kind == ClipboardKind::text) {
            log.println("Text data:", *item);
            state.text = std::move(*item);
            state.kind = "text";
        } else {
            log.println("Image data:", item->size());
            state.image = std::move(*item);
            state.kind = "image";
        }
    }
}

} // namespace

void WatchText(ClipboardState &state, SystemClipboard &system, Logger &log,
               const StopSignal &stop) {
    watch(state, system, log, stop, ClipboardKind::text);
}

void WatchImage(ClipboardState &state, SystemClipboard &system, Logger &log,
                const StopSignal &stop) {
    watch(state, system, log, stop, ClipboardKind::image);
}

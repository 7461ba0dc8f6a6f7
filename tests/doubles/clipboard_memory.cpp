/*
 * Stands in for the system clipboard in tests. The program writes and watches through the
 * overridden calls, while the test plays other programs with the copy and clear calls and reads
 * back contents, change counts and write counts. One mutex guards all state. Every change of
 * content goes through replace, which swaps the whole Contents and bumps the change counter that
 * watches poll. A watch pairs that counter and a read of one kind with a ticker from the factory,
 * so tests can use manual ticks in place of real seconds.
 */
#include "tests/doubles/clipboard_memory.h"

#include "platform/portable/png_signature.h"

MemoryClipboard::MemoryClipboard(TickerFactory ticks) : ticks(std::move(ticks)) {}

Error MemoryClipboard::init() {
    std::lock_guard lock(mutex);
    return initError;
}

// A preset write error returns before anything changes: contents and change count stay as they
// were, and only the write count grows.
Error MemoryClipboard::write(ClipboardKind kind, std::string_view bytes) {
    {
        std::lock_guard lock(mutex);
        if (writeError) {
            ++writes;
            return writeError;
        }
    }
    // The clipboard is held open for the whole write, so the emptying and the new content are
    // one change for anyone looking.
    Contents next;
    Error error;
    if (bytes.empty()) {
        // stays empty
    } else if (kind == ClipboardKind::text) {
        if (bytes.find('\0') != std::string_view::npos) {
            error = Error("text contains a NUL character");
        } else {
            next.text = std::string(bytes);
        }
    } else if (!startsLikePng(bytes)) {
        error = Error("image is not a PNG file");
    } else {
        next.image = std::string(bytes);
    }
    // Runs even when the bytes were rejected, so a failed text or image write still leaves an
    // empty clipboard and counts as a change.
    replace(std::move(next));
    std::lock_guard lock(mutex);
    ++writes;
    return error;
}

std::unique_ptr<WatchStream> MemoryClipboard::watch(const StopSignal &stop, ClipboardKind kind) {
    WatchSource source{
        .changeCount = [this] { return changeCount(); },
        .read = [this, kind] { return read(kind); },
    };
    return std::make_unique<WatchStream>(stop, std::move(source), ticks());
}

void MemoryClipboard::copyText(std::string text) {
    replace({.text = std::move(text), .image = std::nullopt});
}

void MemoryClipboard::copyImage(std::string png) {
    replace({.text = std::nullopt, .image = std::move(png)});
}

void MemoryClipboard::copyTextAndImage(std::string text, std::string png) {
    replace({.text = std::move(text), .image = std::move(png)});
}

void MemoryClipboard::clear() {
    replace({});
}

MemoryClipboard::Contents MemoryClipboard::contents() const {
    std::lock_guard lock(mutex);
    return current;
}

std::uint64_t MemoryClipboard::changeCount() const {
    std::lock_guard lock(mutex);
    return counter;
}

int MemoryClipboard::writeCount() const {
    std::lock_guard lock(mutex);
    return writes;
}

void MemoryClipboard::failWritesWith(Error error) {
    std::lock_guard lock(mutex);
    writeError = std::move(error);
}

void MemoryClipboard::failInitWith(Error error) {
    std::lock_guard lock(mutex);
    initError = std::move(error);
}

void MemoryClipboard::replace(Contents next) {
    std::lock_guard lock(mutex);
    current = std::move(next);
    ++counter;
}

std::optional<std::string> MemoryClipboard::read(ClipboardKind kind) const {
    std::lock_guard lock(mutex);
    if (kind == ClipboardKind::image) {
        return current.image;
    }
    // An image is returned as stored. Text copied with a NUL, such as "ab", NUL, "cd", reads as
    // "ab"; text without a NUL reads whole, since find then gives npos.
    if (!current.text) {
        return std::nullopt;
    }
    // Text ends at its terminating NUL, as the system's text formats do.
    return current.text->substr(0, current.text->find('\0'));
}

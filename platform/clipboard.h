#pragma once

#include "base/error.h"
#include "base/stop_signal.h"
#include "platform/portable/watch_stream.h"

#include <memory>
#include <string>
#include <string_view>

enum class ClipboardKind { text, image };

// The system clipboard, for the two kinds of content the program syncs. Reads and writes are
// carried out one at a time; every call may come from any thread.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;

    // Prepares the facility; an error means the clipboard cannot be used. Called once, before
    // any other call.
    virtual Error init() = 0;

    // Empties the clipboard, then places the content unless the bytes are empty: text as UTF-8,
    // an image as the bytes of a PNG file (placed as a bitmap with alpha). Blocks while another
    // program holds the clipboard open. Empty bytes count as success; text containing a NUL, and
    // image bytes that are not a PNG file, leave the clipboard empty and give an error.
    virtual Error write(ClipboardKind kind, std::string_view bytes) = 0;

    // The stream of this kind's content at each change of the clipboard: UTF-8 text (up to its
    // terminating NUL) or the bytes of a PNG file. It ends when the stop is requested; `stop` must
    // outlive it.
    virtual std::unique_ptr<WatchStream> watch(const StopSignal &stop, ClipboardKind kind) = 0;

    // Lets content the program placed outlive the process: hands it to a running clipboard
    // manager; blocks up to 2 s. Called at exit and before a restart.
    virtual void persist() {}
};

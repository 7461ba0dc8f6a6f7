/*
 * Writes hand content to the owner object, which keeps it in memory; reads answer from that memory
 * while it holds content, and otherwise ask the current owner through the reader, serialised by
 * readMutex. watch builds a WatchStream that polls the owner's change count and calls read. offer
 * caches the owner's target list per change count, so readText, readImage and offers depend on it
 * being called first for the current change. Any failure of the owner or reader goes through
 * connectionLost, which reports once and stops further reads.
 */
#include "platform/linux/clipboard_x11.h"

#include "platform/portable/png_signature.h"

#include "platform/linux/x11_text.h"

#include <algorithm>

// The owner's failure callback routes into connectionLost, so a lost owner connection is reported
// the same way as a failed read.
X11Clipboard::X11Clipboard(std::function<void()> onConnectionLost, TickerFactory ticks)
    : onConnectionLost(std::move(onConnectionLost)), ticks(std::move(ticks)),
      owner([this] { connectionLost(); }) {}

Error X11Clipboard::init() {
    // The reader is opened only after the owner has started.
    if (Error error = owner.start()) {
        return error;
    }
    std::lock_guard lock(readMutex);
    return reader.open();
}

Error X11Clipboard::write(ClipboardKind kind, std::string_view bytes) {
    Error refusal;
    if (kind == ClipboardKind::text && bytes.find('\0') != std::string_view::npos) {
        refusal = Error("text contains a NUL character");
    } else if (kind == ClipboardKind::image && !bytes.empty() && !startsLikePng(bytes)) {
        refusal = Error("image is not a PNG file");
    }
    std::shared_ptr<OwnedContent> content;
    // Empty or refused bytes leave content null, so place only empties the clipboard.
    if (!bytes.empty() && !refusal) {
        content = std::make_shared<OwnedContent>(OwnedContent{
            .kind = kind,
            .bytes = std::make_shared<const std::string>(bytes),
            .since = XCB_CURRENT_TIME,
        });
    }
    // Refused content still empties the clipboard, as a write that went wrong halfway would.
    Error error = owner.place(std::move(content));
    // A refusal is reported ahead of any error from place.
    return refusal ? refusal : error;
}

std::unique_ptr<WatchStream> X11Clipboard::watch(const StopSignal &stop, ClipboardKind kind) {
    // The stream reads the counter as it starts: count the changes that are already on their
    // way first, so that content copied before the watch began is not taken for a new copy.
    owner.sync();
    // Both lambdas capture this, so the clipboard must outlive the returned stream.
    WatchSource source{
        .changeCount = [this] { return owner.changeCount(); },
        .read = [this, kind] { return read(kind); },
    };
    return std::make_unique<WatchStream>(stop, std::move(source), ticks());
}

void X11Clipboard::persist() {
    auto content = owner.content();
    // Nothing placed, or a lost connection, leaves nothing to hand over.
    if (!content || lost) {
        return;
    }
    std::lock_guard lock(readMutex);
    const Atoms &atoms = reader.atoms();
    // Without a running clipboard manager there is nothing to hand the content to.
    if (reader.owner(atoms.clipboardManager) == XCB_NONE) {
        return;
    }
    // The manager converts these from the owner's thread, then answers this conversion; the
    // reader gives up after two seconds.
    std::vector<xcb_atom_t> targets = {atoms.imagePng};
    // Text is offered as both UTF-8 targets, and as STRING only when utf8ToLatin1 gives a result
    // for it.
    if (content->kind == ClipboardKind::text) {
        targets = {atoms.utf8String, atoms.textPlainUtf8};
        if (utf8ToLatin1(*content->bytes)) {
            targets.push_back(XCB_ATOM_STRING);
        }
    }
    reader.putAtoms(atoms.saveProperty, targets);
    reader.convert(atoms.clipboardManager, atoms.saveTargets, atoms.saveProperty);
    // A failed handover is treated as a lost connection.
    if (reader.failed()) {
        connectionLost();
    }
}

std::optional<std::string> X11Clipboard::read(ClipboardKind kind) {
    // After a loss every read gives nothing until the object is replaced.
    if (lost) {
        return std::nullopt;
    }
    // What this program placed is answered from memory.
    if (auto content = owner.content()) {
        if (content->kind != kind) {
            return std::nullopt;
        }
        // Text from memory is cut at its first NUL, as text read from another owner is.
        return std::string(kind == ClipboardKind::text ? beforeNul(*content->bytes)
                                                       : *content->bytes);
    }
    std::lock_guard lock(readMutex);
    auto result = kind == ClipboardKind::text ? readText() : readImage();
    if (reader.failed()) {
        connectionLost();
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> X11Clipboard::readText() {
    const Atoms &atoms = reader.atoms();
    const Offer *known = offer(atoms.textProperty);
    if (!known || known->secret) {
        return std::nullopt;
    }
    // UTF-8 targets are preferred; STRING is tried last and converted with latin1ToUtf8.
    for (xcb_atom_t target : {atoms.utf8String, atoms.textPlainUtf8, xcb_atom_t(XCB_ATOM_STRING)}) {
        // An owner that does not list its targets is asked for each in turn.
        if (known->listed && !offers(target)) {
            continue;
        }
        auto answer = reader.convert(atoms.clipboard, target, atoms.textProperty);
        // A timeout ends the read, while a refusal moves on to the next target.
        if (answer.outcome == SelectionReader::Outcome::timedOut) {
            return std::nullopt;
        }
        if (answer.outcome == SelectionReader::Outcome::refused) {
            continue;
        }
        std::string_view text = beforeNul(answer.value.bytes);
        return target == XCB_ATOM_STRING ? latin1ToUtf8(text) : cleanUtf8(text);
    }
    return std::nullopt;
}

std::optional<std::string> X11Clipboard::readImage() {
    const Atoms &atoms = reader.atoms();
    const Offer *known = offer(atoms.imageProperty);
    if (!known || known->secret || (known->listed && !offers(atoms.imagePng))) {
        return std::nullopt;
    }
    auto answer = reader.convert(atoms.clipboard, atoms.imagePng, atoms.imageProperty);
    // Bytes that do not start like a PNG file are dropped.
    if (answer.outcome != SelectionReader::Outcome::converted ||
        !startsLikePng(answer.value.bytes)) {
        return std::nullopt;
    }
    return std::move(answer.value.bytes);
}

const X11Clipboard::Offer *X11Clipboard::offer(xcb_atom_t property) {
    // Asked once per change: a watcher whose kind is not on the clipboard looks again every
    // tick, and the owner need not answer the same question each time.
    std::uint64_t count = owner.changeCount();
    // A cache hit needs the change count to match, so any new copy asks again.
    if (cachedOffer && cachedOffer->count == count) {
        return &*cachedOffer;
    }
    const Atoms &atoms = reader.atoms();
    auto answer = reader.convert(atoms.clipboard, atoms.targets, property);
    // A timeout returns nothing and caches nothing, so the next call asks the owner again.
    if (answer.outcome == SelectionReader::Outcome::timedOut) {
        return nullptr;
    }
    Offer next{.count = count, .listed = false, .targets = {}, .secret = false};
    // A refused target list leaves listed false, which makes readText try every target and
    // readImage ask for PNG anyway.
    if (answer.outcome == SelectionReader::Outcome::converted) {
        next.listed = true;
        for (std::uint32_t atom : items32(answer.value)) {
            next.targets.push_back(atom);
        }
    }
    // The hint is asked for only when the owner listed it, and content counts as secret only when
    // its value is exactly "secret".
    if (std::count(next.targets.begin(), next.targets.end(), atoms.passwordHint) > 0) {
        auto hint = reader.convert(atoms.clipboard, atoms.passwordHint, property);
        if (hint.outcome == SelectionReader::Outcome::timedOut) {
            return nullptr;
        }
        next.secret =
            hint.outcome == SelectionReader::Outcome::converted && hint.value.bytes == "secret";
    }
    cachedOffer = std::move(next);
    return &*cachedOffer;
}

// Reads only the cache, so it answers for the change that offer last looked at.
bool X11Clipboard::offers(xcb_atom_t target) const {
    return cachedOffer && std::find(cachedOffer->targets.begin(), cachedOffer->targets.end(),
                                    target) != cachedOffer->targets.end();
}

void X11Clipboard::connectionLost() {
    // exchange lets only the first of several concurrent losses run the callback.
    if (!lost.exchange(true) && onConnectionLost) {
        onConnectionLost();
    }
}

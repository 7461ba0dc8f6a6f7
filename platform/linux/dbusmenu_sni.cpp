/*
 * Answers the dbusmenu methods from a MenuState and emits its two signals through sd-bus. Each
 * reply reads the call's arguments, checks ids with known, builds the reply from propertiesOf,
 * which is the one source of item properties, and sends it. A failed read comes back as a negative
 * errno, and an unknown id comes back as an InvalidArgs error. On the bus, ids are item indexes
 * plus one so that 0 can be the root, while the click callback gets the plain index. No state is
 * kept between calls.
 */
#include "platform/linux/dbusmenu_sni.h"

#include "platform/linux/bus_linux.h"
#include "platform/portable/desktop_text.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>

namespace {

using Value = std::variant<std::string, std::int32_t>;
using Properties = std::vector<std::pair<std::string, Value>>;

// Valid ids are the root 0 and 1..items.size(). With three items, 0 to 3 pass and 4 or -1 fail.
// The 64-bit parameter holds any int32 id the callers pass.
bool known(const MenuState &state, std::int64_t id) {
    return id >= 0 && id <= static_cast<std::int64_t>(state.items.size());
}

// Only what differs from dbusmenu's defaults (enabled, visible, a standard item).
Properties propertiesOf(const MenuState &state, int id) {
    // The root has no label of its own; "submenu" marks it as the node that carries the children.
    if (id == 0) {
        return {{"children-display", std::string("submenu")}};
    }
    // Callers have passed known(), and id 0 returned above, so id - 1 is a valid index.
    const MenuItem &item = state.items[static_cast<std::size_t>(id - 1)];
    if (item.separator) {
        return {{"type", std::string("separator")}};
    }
    Properties properties{{"label", menuLabel(item.title)}};
    if (item.checkable) {
        properties.emplace_back("toggle-type", std::string("checkmark"));
        // Sent as int32, so an unchecked checkbox still reports 0 rather than leaving the property
        // out.
        properties.emplace_back("toggle-state", item.checked ? 1 : 0);
    }
    return properties;
}

void appendValue(sd_bus_message *message, const Value &value) {
    // Each Value becomes a D-Bus variant holding either "s" or "i".
    if (const auto *text = std::get_if<std::string>(&value)) {
        sd_bus_message_append(message, "v", "s", text->c_str());
    } else {
        sd_bus_message_append(message, "v", "i", std::get<std::int32_t>(value));
    }
}

// a{sv}: the item's properties, only those named when names is not empty.
void appendProperties(sd_bus_message *message, const MenuState &state, int id,
                      const std::vector<std::string> &names) {
    sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto &[name, value] : propertiesOf(state, id)) {
        // A requested name that propertiesOf does not produce is skipped. Asking only for
        // "enabled" therefore gives an empty dict, because defaults are never sent.
        if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) {
            sd_bus_message_open_container(message, 'e', "sv");
            sd_bus_message_append(message, "s", name.c_str());
            appendValue(message, value);
            sd_bus_message_close_container(message);
        }
    }
    sd_bus_message_close_container(message);
}

// (ia{sv}av): the item and, down to depth levels (-1: all), its children.
void appendLayout(sd_bus_message *message, const MenuState &state, int id, int depth,
                  const std::vector<std::string> &names) {
    sd_bus_message_open_container(message, 'r', "ia{sv}av");
    sd_bus_message_append(message, "i", id);
    appendProperties(message, state, id, names);
    sd_bus_message_open_container(message, 'a', "v");
    // Only the root has children, so the tree is one level deep. Depth 0 gives the node alone.
    // Depth -1 decrements to -2 and never reaches 0, so it includes everything.
    if (id == 0 && depth != 0) {
        for (std::size_t i = 0; i < state.items.size(); ++i) {
            sd_bus_message_open_container(message, 'v', "(ia{sv}av)");
            appendLayout(message, state, static_cast<int>(i + 1), depth - 1, names);
            sd_bus_message_close_container(message);
        }
    }
    sd_bus_message_close_container(message);
    sd_bus_message_close_container(message);
}

// Reads an array of strings; a negative errno when the message is malformed.
int readNames(sd_bus_message *call, std::vector<std::string> &names) {
    int result = sd_bus_message_enter_container(call, 'a', "s");
    const char *name = nullptr;
    // read_basic returns 0 at the end of the array, which ends the loop. The result >= 0 test
    // keeps a failed enter from reading at all.
    while (result >= 0 && (result = sd_bus_message_read_basic(call, 's', &name)) > 0) {
        names.emplace_back(name);
    }
    // The container is left only when entering and reading it succeeded.
    return result < 0 ? result : sd_bus_message_exit_container(call);
}

int unknownItem(sd_bus_error *error, std::int64_t id) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %lld",
                             static_cast<long long>(id));
}

// Sends a reply built step by step; sd-bus refuses to send one whose building failed.
int send(sd_bus_message *reply) {
    // A null bus sends on the bus the reply belongs to.
    return sd_bus_send(nullptr, reply, nullptr);
}

int newReply(sd_bus_message *call, MessageHandle &reply) {
    sd_bus_message *raw = nullptr;
    int result = sd_bus_message_new_method_return(call, &raw);
    // The handle takes the message before the result is checked. On failure raw is still null.
    reply.reset(raw);
    return result;
}

// Hands the click on id to clicked; false when there is no such item.
bool click(const MenuState &state, std::int32_t id, std::string_view type,
           const std::function<void(int)> &clicked) {
    if (!known(state, id)) {
        return false;
    }
    // The root and separators are accepted but never clicked. Event types other than "clicked" are
    // accepted without effect. The callback receives the zero-based index id - 1.
    if (id > 0 && type == "clicked" && !state.items[static_cast<std::size_t>(id - 1)].separator) {
        clicked(id - 1);
    }
    return true;
}

} // namespace

std::string menuLabel(std::string_view title) {
    std::string out;
    for (char c : cleanText(title)) {
        out += c;
        if (c == '_') {
            out += c;
        }
    }
    return out;
}

int replyLayout(sd_bus_message *call, const MenuState &state, sd_bus_error *error) {
    std::int32_t parent = 0, depth = 0;
    std::vector<std::string> names;
    // GetLayout's arguments are parent id, depth, and then property names.
    int result = sd_bus_message_read(call, "ii", &parent, &depth);
    if (result < 0 || (result = readNames(call, names)) < 0) {
        return result;
    }
    if (!known(state, parent)) {
        return unknownItem(error, parent);
    }
    MessageHandle reply;
    if ((result = newReply(call, reply)) < 0) {
        return result;
    }
    // The layout revision goes before the layout, as the reply signature (u(ia{sv}av)) requires.
    sd_bus_message_append(reply.get(), "u", state.revision);
    appendLayout(reply.get(), state, parent, depth, names);
    return send(reply.get());
}

int replyGroupProperties(sd_bus_message *call, const MenuState &state, sd_bus_error *) {
    const void *data = nullptr;
    std::size_t size = 0;
    std::vector<std::string> names;
    int result = sd_bus_message_read_array(call, 'i', &data, &size);
    // size counts bytes, so 12 bytes give three ids. They are copied out of the message into int32
    // storage.
    std::vector<std::int32_t> ids(size / sizeof(std::int32_t));
    if (size > 0) {
        std::memcpy(ids.data(), data, ids.size() * sizeof(std::int32_t));
    }
    if (result < 0 || (result = readNames(call, names)) < 0) {
        return result;
    }
    // No ids asks for every item.
    if (ids.empty()) {
        // The bound is <= because the root is included. Three items give ids 0, 1, 2 and 3.
        for (std::size_t i = 0; i <= state.items.size(); ++i) {
            ids.push_back(static_cast<std::int32_t>(i));
        }
    }
    MessageHandle reply;
    if ((result = newReply(call, reply)) < 0) {
        return result;
    }
    sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})");
    for (std::int32_t id : ids) {
        // Unknown ids are left out of the answer rather than failing the whole call.
        if (known(state, id)) {
            sd_bus_message_open_container(reply.get(), 'r', "ia{sv}");
            sd_bus_message_append(reply.get(), "i", id);
            appendProperties(reply.get(), state, id, names);
            sd_bus_message_close_container(reply.get());
        }
    }
    sd_bus_message_close_container(reply.get());
    return send(reply.get());
}

int replyProperty(sd_bus_message *call, const MenuState &state, sd_bus_error *error) {
    std::int32_t id = 0;
    const char *name = nullptr;
    int result = sd_bus_message_read(call, "is", &id, &name);
    if (result < 0) {
        return result;
    }
    if (!known(state, id)) {
        return unknownItem(error, id);
    }
    // A property at its default is never produced, so asking for one falls through to the error
    // below.
    for (const auto &[key, value] : propertiesOf(state, id)) {
        if (key == name) {
            MessageHandle reply;
            if ((result = newReply(call, reply)) < 0) {
                return result;
            }
            appendValue(reply.get(), value);
            return send(reply.get());
        }
    }
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "menu item %d has no %s", id, name);
}

int replyEvent(sd_bus_message *call, const MenuState &state,
               const std::function<void(int)> &clicked, sd_bus_error *error) {
    std::int32_t id = 0;
    const char *type = nullptr;
    int result = sd_bus_message_read(call, "is", &id, &type);
    if (result < 0) {
        return result;
    }
    if (!click(state, id, type, clicked)) {
        return unknownItem(error, id);
    }
    return sd_bus_reply_method_return(call, "");
}

int replyEventGroup(sd_bus_message *call, const MenuState &state,
                    const std::function<void(int)> &clicked, sd_bus_error *) {
    std::vector<std::int32_t> unknown;
    int result = sd_bus_message_enter_container(call, 'a', "(isvu)");
    // Each entry is (id, type, data, timestamp). Only id and type are used, and the other two are
    // skipped. Entering returns 0 after the last entry.
    while (result >= 0 && (result = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
        std::int32_t id = 0;
        const char *type = nullptr;
        if ((result = sd_bus_message_read(call, "is", &id, &type)) < 0 ||
            (result = sd_bus_message_skip(call, "vu")) < 0 ||
            (result = sd_bus_message_exit_container(call)) < 0) {
            return result;
        }
        // One unknown id does not stop the others from being clicked; it is collected for the
        // reply instead.
        if (!click(state, id, type, clicked)) {
            unknown.push_back(id);
        }
    }
    if (result < 0) {
        return result;
    }
    MessageHandle reply;
    if ((result = newReply(call, reply)) < 0) {
        return result;
    }
    // The reply lists the ids that had no item.
    sd_bus_message_append_array(reply.get(), 'i', unknown.data(),
                                unknown.size() * sizeof(std::int32_t));
    return send(reply.get());
}

// The menu never changes as it opens.
int replyAboutToShow(sd_bus_message *call, void *, sd_bus_error *) {
    // False tells the caller the layout needs no update.
    return sd_bus_reply_method_return(call, "b", 0);
}

int replyAboutToShowGroup(sd_bus_message *call, void *, sd_bus_error *) {
    // Both arrays are empty: no item needs an update and no id was in error.
    return sd_bus_reply_method_return(call, "aiai", 0, 0);
}

int menuProperty(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply,
                 void *, sd_bus_error *) {
    const std::string_view name = property;
    if (name == "Version") {
        return sd_bus_message_append(reply, "u", 3U);
    }
    if (name == "TextDirection") {
        return sd_bus_message_append(reply, "s", "ltr");
    }
    if (name == "Status") {
        return sd_bus_message_append(reply, "s", "normal");
    }
    // Any other name gets an empty array.
    return sd_bus_message_append(reply, "as", 0); // IconThemePath
}

void emitLayoutUpdated(sd_bus *bus, const MenuState &state) {
    // The signal carries the current revision and names the root (0) as the changed parent.
    sd_bus_emit_signal(bus, menuPath, menuInterface, "LayoutUpdated", "ui", state.revision, 0);
}

void emitToggled(sd_bus *bus, const MenuState &state, const std::set<int> &items) {
    sd_bus_message *raw = nullptr;
    // If the signal cannot be created, nothing is emitted.
    if (sd_bus_message_new_signal(bus, &raw, menuPath, menuInterface, "ItemsPropertiesUpdated") <
        0) {
        return;
    }
    MessageHandle signal(raw);
    sd_bus_message_open_container(signal.get(), 'a', "(ia{sv})");
    for (int item : items) {
        // items holds zero-based indexes. Out-of-range ones are skipped, and the rest are shifted
        // by one to get their bus ids.
        if (item >= 0 && static_cast<std::size_t>(item) < state.items.size()) {
            sd_bus_message_open_container(signal.get(), 'r', "ia{sv}");
            sd_bus_message_append(signal.get(), "i", item + 1);
            appendProperties(signal.get(), state, item + 1, {"toggle-state"});
            sd_bus_message_close_container(signal.get());
        }
    }
    sd_bus_message_close_container(signal.get());
    // The second part of the signal, the removed properties, is always empty.
    sd_bus_message_append(signal.get(), "a(ias)", 0);
    sd_bus_send(bus, signal.get(), nullptr);
}

/*
 * Publishes a tray icon and its menu on D-Bus through sd-bus, driven by an sd-event loop on the
 * thread that calls run. Other threads change the icon, tooltip and menu entries under the mutex,
 * set a change flag and write the eventfd; the loop's woken handler collects the flags and emits
 * the matching signals. Property getters and menu methods answer from copies taken under the same
 * mutex, so the mutex is never held while a reply is built. Registration with the watcher is
 * asynchronous: its answer, a failure to send it, or having no bus at all triggers onReady exactly
 * once, and a new watcher owner causes a fresh registration.
 */
#include "platform/linux/tray_sni.h"

#include "platform/linux/dbusmenu_sni.h"
#include "platform/portable/desktop_text.h"
#include "platform/portable/ico.h"

#include <atomic>
#include <cstring>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char *itemPath = "/StatusNotifierItem";
constexpr const char *itemInterface = "org.kde.StatusNotifierItem";
constexpr const char *watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char *watcherPath = "/StatusNotifierWatcher";
// Five seconds. Past it, sd-bus ends the call with an error reply, which registered turns into a
// warning.
constexpr std::uint64_t registrationTimeout = 5'000'000; // microseconds

// The item's bus name as panels expect it: unique per process and per tray.
std::string itemName() {
    // Process-wide and atomic, so two trays in one process never share a name: the first tray of
    // process 4242 gets the suffix "-4242-1", the second "-4242-2".
    static std::atomic<unsigned> trays = 0;
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++trays);
}

// An icon as StatusNotifierItem pixmaps carry it: ARGB32 in network byte order.
std::vector<std::uint8_t> argbBytes(const Bitmap &bitmap) {
    // The output has the input's size. A trailing group of fewer than 4 bytes is not visited and
    // stays zero.
    std::vector<std::uint8_t> out(bitmap.rgba.size());
    for (std::size_t i = 0; i + 3 < bitmap.rgba.size(); i += 4) {
        // Each RGBA quadruple becomes A,R,G,B: bytes 10,20,30,255 come out as 255,10,20,30.
        out[i] = bitmap.rgba[i + 3];
        out[i + 1] = bitmap.rgba[i];
        out[i + 2] = bitmap.rgba[i + 1];
        out[i + 3] = bitmap.rgba[i + 2];
    }
    return out;
}

// a(iiay): no pixmap at all while there is no icon.
int appendPixmaps(sd_bus_message *reply, const Bitmap &bitmap) {
    // An empty bitmap yields an empty array, not a zero-sized pixmap.
    int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
    if (result >= 0 && !bitmap.rgba.empty()) {
        const auto bytes = argbBytes(bitmap);
        sd_bus_message_open_container(reply, 'r', "iiay");
        sd_bus_message_append(reply, "ii", bitmap.width, bitmap.height);
        sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
        sd_bus_message_close_container(reply);
    }
    // sd-bus refuses every later step of a message once one has failed.
    return sd_bus_message_close_container(reply);
}

} // namespace

// The bus side of the tray: sd-bus's tables and callbacks, all on the loop thread.
struct SniBus {
    // userdata is always the SniTray that run registered with the vtables, the match and the async
    // call.
    static SniTray &tray(void *userdata) { return *static_cast<SniTray *>(userdata); }

    // Copies the entries under the lock so the dbusmenu helpers work on a consistent snapshot,
    // together with its revision, without holding the mutex. Entry tooltips are not copied.
    static MenuState menuState(SniTray &tray) {
        std::lock_guard lock(tray.mutex);
        MenuState state;
        state.revision = tray.revision;
        for (const auto &entry : tray.entries) {
            state.items.push_back({entry.title, entry.separator, entry.checkable, entry.checked});
        }
        return state;
    }

    static int property(sd_bus *, const char *, const char *, const char *property,
                        sd_bus_message *reply, void *userdata, sd_bus_error *) {
        // One getter serves every property of itemTable; it picks the answer by the property's
        // name.
        const std::string_view name = property;
        if (name == "Category") {
            return sd_bus_message_append(reply, "s", "ApplicationStatus");
        }
        if (name == "Id") {
            return sd_bus_message_append(reply, "s", "tandempaste");
        }
        if (name == "Title") {
            return sd_bus_message_append(reply, "s", "Tandempaste");
        }
        if (name == "Status") {
            return sd_bus_message_append(reply, "s", "Active");
        }
        if (name == "WindowId") {
            return sd_bus_message_append(reply, "i", 0);
        }
        if (name == "ItemIsMenu") {
            return sd_bus_message_append(reply, "b", 1);
        }
        if (name == "Menu") {
            return sd_bus_message_append(reply, "o", menuPath);
        }
        // Copied under the lock and serialised outside it. IconPixmap is not marked const in
        // itemTable, so panels read it again after NewIcon.
        if (name == "IconPixmap") {
            Bitmap icon;
            {
                std::lock_guard lock(tray(userdata).mutex);
                icon = tray(userdata).icon;
            }
            return appendPixmaps(reply, icon);
        }
        // Passing an empty bitmap makes both properties empty arrays.
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
            return appendPixmaps(reply, {});
        }
        if (name == "ToolTip") {
            std::string text;
            {
                std::lock_guard lock(tray(userdata).mutex);
                text = tray(userdata).tooltip;
            }
            // Icon name, icon pixmaps, title, description.
            sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
            // The icon-name field is empty and the pixmap array below is empty, so only the text
            // is carried.
            sd_bus_message_append(reply, "s", "");
            appendPixmaps(reply, {});
            sd_bus_message_append(reply, "ss", text.c_str(), "");
            return sd_bus_message_close_container(reply);
        }
        // The icon names, the theme path and the movie: none.
        return sd_bus_message_append(reply, "s", "");
    }

    // Activate and the like: with ItemIsMenu the panel opens the menu, which is all there is.
    static int ignore(sd_bus_message *call, void *, sd_bus_error *) {
        // An empty signature sends a reply with no values, which is what these "" methods return.
        return sd_bus_reply_method_return(call, "");
    }

    static int getLayout(sd_bus_message *call, void *userdata, sd_bus_error *error) {
        // Each dbusmenu method is answered by the helper of the same name from a fresh snapshot.
        return replyLayout(call, menuState(tray(userdata)), error);
    }
    static int getGroupProperties(sd_bus_message *call, void *userdata, sd_bus_error *error) {
        return replyGroupProperties(call, menuState(tray(userdata)), error);
    }
    static int getProperty(sd_bus_message *call, void *userdata, sd_bus_error *error) {
        return replyProperty(call, menuState(tray(userdata)), error);
    }
    static int event(sd_bus_message *call, void *userdata, sd_bus_error *error) {
        auto &self = tray(userdata);
        // A click on a menu item is handed to the click channel, where nextClick picks it up. The
        // lambda captures the tray by reference and is only used during this call.
        return replyEvent(
            call, menuState(self), [&self](int item) { self.clicks.offer(item); }, error);
    }
    static int eventGroup(sd_bus_message *call, void *userdata, sd_bus_error *error) {
        auto &self = tray(userdata);
        return replyEventGroup(
            call, menuState(self), [&self](int item) { self.clicks.offer(item); }, error);
    }

    // Runs on the reply to RegisterStatusNotifierItem, which is an error message when the watcher
    // refused, was absent or the timeout passed. Success clears the warning; either way onReady is
    // due.
    static int registered(sd_bus_message *reply, void *userdata, sd_bus_error *) {
        auto &self = tray(userdata);
        if (const sd_bus_error *error = sd_bus_message_get_error(reply)) {
            self.setWarning(std::string("no StatusNotifierWatcher took the tray icon (") +
                            error->name + ": " + (error->message ? error->message : "") + ")");
        } else {
            self.setWarning("");
        }
        ready(self);
        return 0;
    }

    // A watcher came, went or was replaced: a new one knows nothing of the item.
    static int watcherChanged(sd_bus_message *signal, void *userdata, sd_bus_error *) {
        const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
        // The NameOwnerChanged arguments are the name, the old owner and the new owner. An
        // unreadable signal is dropped; returning 0 keeps the match installed.
        if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) {
            return 0;
        }
        auto &self = tray(userdata);
        // An empty new owner means the watcher name is now unowned.
        if (*newOwner) {
            registerItem(self);
        } else {
            self.setWarning("the StatusNotifierWatcher left the session bus: no tray icon");
        }
        return 0;
    }

    // Runs once at startup and again each time a watcher appears. The item's name is copied under
    // the lock because busName may read it from another thread.
    static void registerItem(SniTray &self) {
        sd_bus_message *raw = nullptr;
        if (sd_bus_message_new_method_call(self.bus, &raw, watcherName, watcherPath, watcherName,
                                           "RegisterStatusNotifierItem") < 0) {
            return;
        }
        MessageHandle call(raw);
        std::string name;
        {
            std::lock_guard lock(self.mutex);
            name = self.name;
        }
        sd_bus_slot *slot = nullptr;
        int result = sd_bus_message_append(call.get(), "s", name.c_str());
        if (result >= 0) {
            result = sd_bus_call_async(self.bus, &slot, call.get(), registered, &self,
                                       registrationTimeout);
        }
        // A call still waiting for its answer is dropped with its slot.
        self.registration.reset(slot);
        // When the call was never sent, registered will not run, so the warning and the onReady
        // hand-off happen here.
        if (result < 0) {
            self.setWarning("cannot register the tray icon: " +
                            std::string(std::strerror(-result)));
            ready(self);
        }
    }

    // readyCalled makes onReady fire at most once, whatever mix of replies and failures arrives.
    // It runs on its own detached thread so it cannot stall the loop; moving it leaves the member
    // empty.
    static void ready(SniTray &self) {
        if (!self.readyCalled) {
            self.readyCalled = true;
            std::thread(std::move(self.onReady)).detach();
        }
    }

    // One read returns the whole eventfd count and resets it to zero, so any number of wake calls
    // since the last read cost a single pass.
    static int woken(sd_event_source *, int fd, std::uint32_t, void *userdata) {
        std::uint64_t count = 0;
        (void)!read(fd, &count, sizeof count);
        auto &self = tray(userdata);
        // The flags are read and cleared together under the lock: a change made after this block
        // sets its flag again and writes the eventfd again, so the next pass sees it.
        bool quitting = false, iconChanged = false, tooltipChanged = false, layoutChanged = false;
        std::set<TrayItem> toggled;
        {
            std::lock_guard lock(self.mutex);
            quitting = self.quitting;
            iconChanged = std::exchange(self.iconChanged, false);
            tooltipChanged = std::exchange(self.tooltipChanged, false);
            layoutChanged = std::exchange(self.layoutChanged, false);
            toggled = std::exchange(self.toggled, {});
        }
        // Taken after the flags: it is at least as new as the changes they stand for.
        const MenuState state = menuState(self);
        // Quitting is checked before the bus so a tray without a bus still stops; sd_event_exit
        // makes sd_event_loop in run return.
        if (quitting) {
            return sd_event_exit(self.event, 0);
        }
        // Without a bus the flags are still cleared, but there is nobody to tell.
        if (!self.bus) {
            return 0;
        }
        if (iconChanged) {
            sd_bus_emit_signal(self.bus, itemPath, itemInterface, "NewIcon", "");
        }
        if (tooltipChanged) {
            sd_bus_emit_signal(self.bus, itemPath, itemInterface, "NewToolTip", "");
        }
        if (layoutChanged) {
            // The signal carries the snapshot's revision, so panels can compare it with the layout
            // they hold.
            emitLayoutUpdated(self.bus, state);
        }
        if (!toggled.empty()) {
            emitToggled(self.bus, state, toggled);
        }
        return 0;
    }
};

namespace {

// Properties marked const are ones the getter answers with fixed values; IconPixmap and ToolTip
// are not, matching the NewIcon and NewToolTip signals emitted from woken. Every method is
// answered by ignore.
const sd_bus_vtable itemTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", SniBus::property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", SniBus::property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", SniBus::property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", SniBus::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", SniBus::property, 0, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", SniBus::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", SniBus::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", SniBus::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", SniBus::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

// The dbusmenu interface. Layout, properties and events go through SniBus for the tray's state;
// AboutToShow, its group form and the menu properties are served directly by the dbusmenu helpers.
const sd_bus_vtable menuTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", SniBus::getLayout,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", SniBus::getGroupProperties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", SniBus::getProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", SniBus::event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", SniBus::eventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", replyAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", replyAboutToShowGroup,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Version", "u", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

} // namespace

// The eventfd starts at zero and is non-blocking, so wake never blocks and woken's read never
// stalls. A failed eventfd leaves a negative descriptor, which run checks.
SniTray::SniTray(std::string busAddress, std::function<void(const std::string &)> onWarning)
    : busAddress(std::move(busAddress)), onWarning(std::move(onWarning)),
      wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void SniTray::run(std::function<void()> onReadyCallback, std::function<void()> onExit) {
    // Stored first, because ready may run before the loop starts, for example when there is no
    // bus.
    onReady = std::move(onReadyCallback);
    sd_event *rawEvent = nullptr;
    sd_event_new(&rawEvent);
    EventHandle loop(rawEvent);
    event = loop.get();
    sd_event_source *rawSource = nullptr;
    if (!loop || wakeFd.get() < 0 ||
        sd_event_add_io(event, &rawSource, wakeFd.get(), EPOLLIN, SniBus::woken, this) < 0) {
        // Nothing can run: behave as a tray that was quit at once.
        event = nullptr;
        // Closed as after a normal run, so that nextClick callers are treated as they are when the
        // tray ends.
        clicks.close();
        onExit();
        return;
    }
    EventSourceHandle wakeSource(rawSource);

    auto opened = openBus(busAddress);
    BusHandle connection = std::move(opened.bus);
    SlotHandle itemSlot, menuSlot, watcherMatch;
    bus = connection.get();
    if (bus) {
        {
            // Set under the lock because busName and registerItem read it.
            std::lock_guard lock(mutex);
            name = itemName();
        }
        // Attaching lets sd_event_loop dispatch bus messages on this same thread, alongside the
        // wake source.
        sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
        // The session is over when its bus is.
        sd_bus_set_exit_on_disconnect(bus, 1);
        sd_bus_slot *raw = nullptr;
        sd_bus_add_object_vtable(bus, &raw, itemPath, itemInterface, itemTable, this);
        // Each slot handle unexports its object when it is reset during teardown below.
        itemSlot.reset(raw);
        raw = nullptr;
        sd_bus_add_object_vtable(bus, &raw, menuPath, menuInterface, menuTable, this);
        menuSlot.reset(raw);
        sd_bus_request_name(bus, busName().c_str(), 0);
        // Listening first, so that a watcher starting meanwhile is not missed.
        raw = nullptr;
        sd_bus_add_match(bus, &raw,
                         "type='signal',sender='org.freedesktop.DBus',"
                         "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                         "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                         SniBus::watcherChanged, this);
        watcherMatch.reset(raw);
        // A watcher that starts between the match and this call is registered twice. That is
        // harmless, because reset in registerItem drops the earlier pending call.
        SniBus::registerItem(*this);
    } else {
        // Without a bus the loop still runs, waiting only for quit's wake.
        setWarning(opened.error.text() + ": no tray icon");
        SniBus::ready(*this);
    }

    // Blocks until woken calls sd_event_exit or the bus disconnects.
    sd_event_loop(event);

    // The watcher drops the item when its name goes.
    registration.reset();
    watcherMatch.reset();
    if (bus) {
        sd_bus_release_name(bus, busName().c_str());
    }
    itemSlot.reset();
    menuSlot.reset();
    connection.reset();
    bus = nullptr;
    wakeSource.reset();
    loop.reset();
    event = nullptr;
    clicks.close();
    onExit();
}

// The quitting flag makes repeated calls return at once. The channel is closed here so readers
// return without waiting for the loop. A quit before the loop starts still ends it, because the
// eventfd stays readable once written.
void SniTray::quit() {
    {
        std::lock_guard lock(mutex);
        if (quitting) {
            return;
        }
        quitting = true;
    }
    clicks.close();
    wake();
}

void SniTray::setIcon(std::string_view icoBytes) {
    // An unreadable icon returns without setting iconChanged, so no signal is sent.
    auto parsed = parseIco(icoBytes);
    if (parsed.error) {
        return;
    }
    {
        std::lock_guard lock(mutex);
        icon = std::move(parsed.bitmap);
        iconChanged = true;
    }
    wake();
}

void SniTray::setTooltip(const std::string &text) {
    {
        std::lock_guard lock(mutex);
        tooltip = cleanText(text); // the bus takes only UTF-8
        tooltipChanged = true;
    }
    wake();
}

TrayItem SniTray::addItem(const std::string &title, const std::string &tip) {
    return append({.title = title, .tooltip = tip});
}

void SniTray::addSeparator() {
    append({.separator = true});
}

TrayItem SniTray::addCheckbox(const std::string &title, const std::string &tip, bool checked) {
    return append({.title = title, .tooltip = tip, .checkable = true, .checked = checked});
}

// entries.at throws std::out_of_range for an item this tray never returned.
bool SniTray::isChecked(TrayItem item) {
    std::lock_guard lock(mutex);
    return entries.at(static_cast<std::size_t>(item)).checked;
}

void SniTray::check(TrayItem item) {
    setChecked(item, true);
}

void SniTray::uncheck(TrayItem item) {
    setChecked(item, false);
}

std::string SniTray::warning() {
    std::lock_guard lock(mutex);
    return problem;
}

std::string SniTray::busName() {
    std::lock_guard lock(mutex);
    return name;
}

// Every append bumps the revision and marks the layout changed. Starting from revision 1, three
// appends give items 0, 1 and 2, dbusmenu ids 1, 2 and 3, and revision 4.
TrayItem SniTray::append(Entry entry) {
    TrayItem item = 0;
    {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        item = static_cast<TrayItem>(entries.size() - 1);
        ++revision;
        layoutChanged = true;
    }
    wake();
    return item;
}

// Setting the state an item already has neither records a toggle nor wakes the loop. Because
// toggled is a set, several changes to one item before the loop looks give one entry.
void SniTray::setChecked(TrayItem item, bool checked) {
    {
        std::lock_guard lock(mutex);
        auto &entry = entries.at(static_cast<std::size_t>(item));
        if (entry.checked == checked) {
            return;
        }
        entry.checked = checked;
        toggled.insert(item);
    }
    wake();
}

// Each write adds 1 to the eventfd counter, which makes the descriptor readable for the loop's io
// source.
void SniTray::wake() {
    const std::uint64_t one = 1;
    // Only a full counter refuses, and then the loop is woken already.
    (void)!write(wakeFd.get(), &one, sizeof one);
}

// Repeating the current text does nothing, so a panel-less session warns once. Clearing the
// warning is silent: onWarning only hears non-empty text.
void SniTray::setWarning(const std::string &text) {
    {
        std::lock_guard lock(mutex);
        if (problem == text) {
            return;
        }
        problem = text;
    }
    if (!text.empty() && onWarning) {
        onWarning(text);
    }
}

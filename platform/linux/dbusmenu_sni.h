#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The tray's menu as com.canonical.dbusmenu shows it: a root (id 0) whose children are the items,
// item i having id i + 1. The replies run on the bus loop's thread, from a copy of the menu.

constexpr const char *menuPath = "/MenuBar";
constexpr const char *menuInterface = "com.canonical.dbusmenu";

struct MenuItem {
    std::string title;
    bool separator = false;
    bool checkable = false;
    bool checked = false;
};

struct MenuState {
    std::uint32_t revision = 0; // of the layout: which items there are
    std::vector<MenuItem> items;
};

// How the menu shows a title: literally, so '_' (the mnemonic mark) is doubled.
std::string menuLabel(std::string_view title);

// The methods' answers. replyEvent and replyEventGroup hand each "clicked" item (its index) to
// clicked; a checkbox is not toggled by it.
int replyLayout(sd_bus_message *call, const MenuState &state, sd_bus_error *error);
int replyGroupProperties(sd_bus_message *call, const MenuState &state, sd_bus_error *error);
int replyProperty(sd_bus_message *call, const MenuState &state, sd_bus_error *error);
int replyEvent(sd_bus_message *call, const MenuState &state,
               const std::function<void(int)> &clicked, sd_bus_error *error);
int replyEventGroup(sd_bus_message *call, const MenuState &state,
                    const std::function<void(int)> &clicked, sd_bus_error *error);
int replyAboutToShow(sd_bus_message *call, void *, sd_bus_error *);
int replyAboutToShowGroup(sd_bus_message *call, void *, sd_bus_error *);
int menuProperty(sd_bus *, const char *, const char *, const char *property, sd_bus_message *reply,
                 void *, sd_bus_error *);

// The signals: the layout changed (items added), or the check marks of these items did.
void emitLayoutUpdated(sd_bus *bus, const MenuState &state);
void emitToggled(sd_bus *bus, const MenuState &state, const std::set<int> &items);

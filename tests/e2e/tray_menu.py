#!/usr/bin/python3
"""Reads a tray item's menu and clicks its entries over com.canonical.dbusmenu, as a panel does,
on the bus in DBUS_SESSION_BUS_ADDRESS.

    tray_menu.py BUS_NAME layout         one line per entry of the menu's top level: its label
                                         ("[x] " or "[ ] " in front for a checkmark), or "-----"
                                         for a separator
    tray_menu.py BUS_NAME click LABEL    sends the entry with this label a "clicked" Event
"""
import asyncio
import sys
import time

from dbus_next import Message, MessageType, Variant
from dbus_next.aio import MessageBus

MENU_PATH = "/MenuBar"
MENU_INTERFACE = "com.canonical.dbusmenu"


async def call(bus, name, member, signature, body):
    reply = await bus.call(Message(destination=name, path=MENU_PATH, interface=MENU_INTERFACE,
                                   member=member, signature=signature, body=body))
    if reply.message_type == MessageType.ERROR:
        raise SystemExit(f"{member}: {reply.error_name}: {reply.body}")
    return reply.body


async def entries(bus, name):
    """The top level's entries as (id, properties)."""
    _, (_, _, children) = await call(bus, name, "GetLayout", "iias", [0, 1, []])
    return [(child.value[0], {k: v.value for k, v in child.value[1].items()})
            for child in children]


def describe(properties):
    if properties.get("type") == "separator":
        return "-----"
    label = properties.get("label", "")
    if properties.get("toggle-type") == "checkmark":
        return ("[x] " if properties.get("toggle-state") == 1 else "[ ] ") + label
    return label


async def main():
    name, command = sys.argv[1], sys.argv[2]
    bus = await MessageBus().connect()
    if command == "layout":
        for _, properties in await entries(bus, name):
            print(describe(properties))
    elif command == "click":
        label = sys.argv[3]
        ids = [id for id, properties in await entries(bus, name)
               if properties.get("label") == label]
        if len(ids) != 1:
            raise SystemExit(f"{len(ids)} entries labelled {label!r}")
        await call(bus, name, "Event", "isvu", [ids[0], "clicked", Variant("i", 0),
                                               int(time.time()) & 0xFFFFFFFF])
    else:
        raise SystemExit(f"unknown command {command!r}")
    bus.disconnect()


asyncio.run(main())

#!/usr/bin/python3
"""A StatusNotifierWatcher for the tests, on the bus in DBUS_SESSION_BUS_ADDRESS.

Prints "ready" once it owns its name, then "registered NAME" for each registration and
"unregistered NAME" when a registered item's name leaves the bus.
"""
import asyncio

from bus_name import own
from dbus_next import Message, MessageType
from dbus_next.aio import MessageBus
from dbus_next.service import PropertyAccess, ServiceInterface, dbus_property, method, signal


class Watcher(ServiceInterface):
    def __init__(self):
        super().__init__("org.kde.StatusNotifierWatcher")
        self.items = []

    @method()
    def RegisterStatusNotifierItem(self, service: "s"):
        if service not in self.items:
            self.items.append(service)
        print("registered", service, flush=True)
        self.StatusNotifierItemRegistered(service)

    @method()
    def RegisterStatusNotifierHost(self, service: "s"):
        pass

    def forget(self, name):
        if name in self.items:
            self.items.remove(name)
            print("unregistered", name, flush=True)
            self.StatusNotifierItemUnregistered(name)

    @dbus_property(access=PropertyAccess.READ)
    def RegisteredStatusNotifierItems(self) -> "as":
        return self.items

    @dbus_property(access=PropertyAccess.READ)
    def IsStatusNotifierHostRegistered(self) -> "b":
        return True

    @dbus_property(access=PropertyAccess.READ)
    def ProtocolVersion(self) -> "i":
        return 0

    @signal()
    def StatusNotifierItemRegistered(self, service) -> "s":
        return service

    @signal()
    def StatusNotifierItemUnregistered(self, service) -> "s":
        return service


async def main():
    bus = await MessageBus().connect()
    watcher = Watcher()

    def on_message(message):
        if (message.message_type == MessageType.SIGNAL and message.member == "NameOwnerChanged"
                and message.body[2] == ""):
            watcher.forget(message.body[0])

    bus.add_message_handler(on_message)
    await bus.call(Message(destination="org.freedesktop.DBus", path="/org/freedesktop/DBus",
                           interface="org.freedesktop.DBus", member="AddMatch", signature="s",
                           body=["type='signal',sender='org.freedesktop.DBus',"
                                 "member='NameOwnerChanged'"]))
    bus.export("/StatusNotifierWatcher", watcher)
    await own(bus, "org.kde.StatusNotifierWatcher")
    print("ready", flush=True)
    await bus.wait_for_disconnect()


asyncio.run(main())

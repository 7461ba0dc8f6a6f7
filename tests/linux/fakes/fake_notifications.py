#!/usr/bin/python3
"""A notification service for the tests, on the bus in DBUS_SESSION_BUS_ADDRESS.

Each call is written to the record file as one JSON line before it is answered, so a caller
that has its answer finds the call recorded. Prints "ready" once it owns its name.
    fake_notifications.py RECORD_FILE [--markup]
"""
import asyncio
import json
import sys

from bus_name import own
from dbus_next.aio import MessageBus
from dbus_next.service import ServiceInterface, method


def describe(hint):
    if hint.signature == "(iiibiiay)":
        width, height, stride, alpha, bits, channels, data = hint.value
        return {"width": width, "height": height, "rowstride": stride, "has_alpha": alpha,
                "bits_per_sample": bits, "channels": channels, "data": list(data)}
    return {"signature": hint.signature, "value": repr(hint.value)}


class Notifications(ServiceInterface):
    def __init__(self, record, markup):
        super().__init__("org.freedesktop.Notifications")
        self.record = record
        self.markup = markup
        self.last_id = 0

    def write(self, entry):
        self.record.write(json.dumps(entry) + "\n")
        self.record.flush()

    @method()
    def GetCapabilities(self) -> "as":
        self.write({"call": "GetCapabilities"})
        return ["body", "body-markup"] if self.markup else ["body"]

    @method()
    def Notify(self, app_name: "s", replaces_id: "u", app_icon: "s", summary: "s", body: "s",
               actions: "as", hints: "a{sv}", expire_timeout: "i") -> "u":
        self.write({"call": "Notify", "app_name": app_name, "replaces_id": replaces_id,
                    "app_icon": app_icon, "summary": summary, "body": body, "actions": actions,
                    "hints": {k: describe(v) for k, v in hints.items()},
                    "expire_timeout": expire_timeout})
        self.last_id += 1
        return self.last_id

    @method()
    def CloseNotification(self, id: "u"):
        pass

    @method()
    def GetServerInformation(self) -> "ssss":
        return ["fake", "tandempaste tests", "1", "1.2"]


async def main():
    with open(sys.argv[1], "a", encoding="utf-8") as record:
        bus = await MessageBus().connect()
        bus.export("/org/freedesktop/Notifications",
                   Notifications(record, "--markup" in sys.argv[2:]))
        await own(bus, "org.freedesktop.Notifications")
        print("ready", flush=True)
        await bus.wait_for_disconnect()


asyncio.run(main())

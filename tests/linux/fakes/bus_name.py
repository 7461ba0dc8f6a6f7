"""What the fake services share."""
import asyncio

from dbus_next.constants import RequestNameReply


async def own(bus, name):
    """Returns once this connection owns the name (a previous owner may still be leaving)."""
    acquired = asyncio.get_running_loop().create_future()

    def on_message(message):
        if message.member == "NameAcquired" and message.body == [name] and not acquired.done():
            acquired.set_result(True)

    bus.add_message_handler(on_message)
    reply = await bus.request_name(name)
    if reply not in (RequestNameReply.PRIMARY_OWNER, RequestNameReply.ALREADY_OWNER):
        await acquired

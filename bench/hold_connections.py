#!/usr/bin/env python3
"""Opens many connections from one address and holds them: half stay idle, half send a request
header that never ends. Prints how many the server kept open, then waits until stdin closes.

    hold_connections.py PORT COUNT
"""
import select
import socket
import sys

port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    if i % 2:
        s.sendall(b"GET /poll HTTP/1.1\r\nHost: lo")
    held.append(s)

# Connections the server refused are closed by it at once: they read as end of stream.
poller = select.poll()
for s in held:
    poller.register(s, select.POLLIN)
by_fd = {s.fileno(): s for s in held}
closed = 0
# The server may still be taking connections off its queue: look until it has been quiet a while.
while True:
    ready = poller.poll(2000)
    if not ready:
        break
    for fd, _ in ready:
        poller.unregister(fd)
        try:
            closed += by_fd[fd].recv(1, socket.MSG_PEEK) == b""
        except ConnectionResetError:
            closed += 1
print(f"{count - closed} of {count} kept", flush=True)
sys.stdin.read()

#!/usr/bin/python3
"""The time from a copy of a 4K PNG on X (xclip) to the GET /get reply that carries it.

Before each run the clipboard holds a short text, so the replies before the change are small.
A run starts as xclip is started and ends with the first reply of type image with a version
other than the text's (asked for every 10 ms); its bytes are checked against the file.
    copy_latency.py PORT RUNS       (DISPLAY is the program's)
"""
import base64
import http.client
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
import struct
import zlib

WIDTH, HEIGHT = 3840, 2160


def screenshot_like():
    """A 4K RGB PNG with flat areas, gradients and a band of noise, as screenshots mix them."""
    gradient = bytes(i * 256 // (WIDTH * 3) for i in range(WIDTH * 3))
    flat = b"\xf0\xf0\xf0" * WIDTH
    rows = []
    for y in range(HEIGHT):
        if y % 270 < 40:
            row = gradient
        elif 1000 <= y < 1400:
            row = flat[:WIDTH * 3 // 2] + os.urandom(WIDTH * 3 // 2)
        else:
            row = flat
        rows.append(b"\0" + row)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


class Phone:
    def __init__(self, port):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)

    def get(self):
        self.connection.request("GET", "/get", headers={"X-Client-Name": "bench"})
        reply = self.connection.getresponse()
        body = reply.read()
        return json.loads(body) if reply.status == 200 else {}


def copy(path, *arguments):
    return subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", *arguments, "-i", path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    port, runs = int(sys.argv[1]), int(sys.argv[2])
    phone = Phone(port)
    owners = []
    with tempfile.TemporaryDirectory() as folder:
        image = os.path.join(folder, "4k.png")
        png = screenshot_like()
        with open(image, "wb") as out:
            out.write(png)
        print(f"image: {WIDTH}x{HEIGHT} PNG of {len(png) / 1e6:.1f} MB")
        times = []
        for run in range(runs):
            text = os.path.join(folder, f"text{run}")
            with open(text, "w") as out:
                out.write(f"before run {run}")
            owners.append(copy(text))
            deadline = time.monotonic() + 30
            while (reply := phone.get()).get("data") != f"before run {run}":
                if time.monotonic() > deadline:
                    sys.exit("the text before the run was not taken")
                time.sleep(0.05)
            # Versions are seconds: a second later the image's differs from the text's. The rest
            # is random, so the runs meet the clipboard's once-a-second look at any point.
            time.sleep(1 + random.random())
            before = reply["version"]
            start = time.monotonic()
            owners.append(copy(image, "-t", "image/png"))
            while True:
                reply = phone.get()
                if reply.get("type") == "image" and reply.get("version") != before:
                    break
                if time.monotonic() - start > 30:
                    sys.exit("the image was not taken")
                time.sleep(0.01)
            took = time.monotonic() - start
            if base64.b64decode(reply["data"]) != png:
                sys.exit("the served image differs from the copied one")
            times.append(took)
            print(f"  run {run + 1}: {took * 1000:.0f} ms")
        print(f"copy to reply: median {statistics.median(times) * 1000:.0f} ms, "
              f"min {min(times) * 1000:.0f} ms, max {max(times) * 1000:.0f} ms over {runs} runs "
              "(the clipboard is looked at once a second)")
    for owner in owners:
        owner.kill()
        owner.wait()


main()

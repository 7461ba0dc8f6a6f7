#!/usr/bin/python3
"""Small RGBA PNG images for the end-to-end checks, made and read back to their pixels with the
standard library only (a PC may encode an image anew, so pixels are what is compared).
  png.py make VARIANT > out.png      one of six 3x2 images with varied alpha
  png.py pixels FILE.png             its pixels, as a list of (r, g, b, a)
"""

import struct
import sys
import zlib


def make(variant):
    pixels = [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 64),
              (255, 255, 0, 200), (0, 255, 255, 32), (255, 0, 255, 1)]
    pixels = pixels[variant:] + pixels[:variant]
    rows = b"".join(b"\0" + b"".join(bytes(p) for p in pixels[y * 3:y * 3 + 3]) for y in range(2))

    def chunk(kind, data):
        crc = struct.pack(">I", zlib.crc32(kind + data))
        return struct.pack(">I", len(data)) + kind + data + crc

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pixels(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG layout"
    size = 4 if colour == 6 else 3
    raw, stride, previous, out = zlib.decompress(idat), width * size, bytes(width * size), []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - size] if i >= size else 0
            b = previous[i]
            c = previous[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = bytes(line)
        for x in range(width):
            pixel = tuple(line[x * size:(x + 1) * size])
            out.append(pixel if size == 4 else pixel + (255,))
    return out


if __name__ == "__main__":
    if sys.argv[1] == "make":
        sys.stdout.buffer.write(make(int(sys.argv[2])))
    else:
        with open(sys.argv[2], "rb") as f:
            print(pixels(f.read()))

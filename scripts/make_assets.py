#!/usr/bin/python3
"""Generate Tandempaste's binary assets.

Makes these files, byte for byte the same on every run for the same input:
  icon.ico       the 32x32 program icon (tray icon and /favicon.ico), drawn here
  icons/tandempaste-N.png  the same icon drawn at N x N for the Linux desktop's icon theme
  shortcuts.png  a 100x100 QR code of the phone-side Shortcut's install URL

The QR code comes from Debian's python3-qrcode (so run Debian's /usr/bin/python3). Rerun after
changing this script, from the repository root:
  python3 scripts/make_assets.py                       # both files into assets/
  python3 scripts/make_assets.py --only qr --url URL --out-dir DIR
"""

import argparse
import os
import struct
import zlib

DEFAULT_URL = "https://www.icloud.com/shortcuts/tandempaste"
DEFAULT_OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")

# ---------------------------------------------------------------------------------------------
# QR code: Debian's python3-qrcode, level M, the smallest version that holds the URL.


def make_qr(payload):
    """The module grid (rows of booleans, no quiet zone) of a level-M QR code holding payload."""
    import qrcode

    code = qrcode.QRCode(error_correction=qrcode.constants.ERROR_CORRECT_M, border=0)
    code.add_data(payload, optimize=0)
    code.make(fit=True)
    return code.get_matrix()


# ---------------------------------------------------------------------------------------------
# PNG output.

QR_IMAGE_SIZE = 100
QUIET_ZONE = 4
MIN_QUIET_ZONE = 2


def qr_scale(modules):
    scale = QR_IMAGE_SIZE // (modules + 2 * QUIET_ZONE)
    if scale < 2:
        # One pixel per module is hard to scan off a screen: give up quiet zone for size.
        scale = max(scale, QR_IMAGE_SIZE // (modules + 2 * MIN_QUIET_ZONE))
    if scale < 1:
        raise ValueError(f"{modules} modules do not fit in {QR_IMAGE_SIZE} pixels")
    return scale


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def qr_png(modules):
    """A 1-bit palette PNG of the symbol, scaled and centred on white."""
    size = len(modules)
    scale = qr_scale(size)
    offset = (QR_IMAGE_SIZE - size * scale) // 2
    rows = bytearray()
    for y in range(QR_IMAGE_SIZE):
        r = (y - offset) // scale
        line = 0
        for x in range(QR_IMAGE_SIZE):
            c = (x - offset) // scale
            dark = 0 <= r < size and 0 <= c < size and modules[r][c]
            line = line << 1 | dark
        pad_bits = -QR_IMAGE_SIZE % 8
        line <<= pad_bits
        rows.append(0)  # filter type None
        rows += line.to_bytes((QR_IMAGE_SIZE + pad_bits) // 8, "big")
    header = struct.pack(">IIBBBBB", QR_IMAGE_SIZE, QR_IMAGE_SIZE, 1, 3, 0, 0, 0)
    palette = bytes([255, 255, 255, 0, 0, 0])
    return (
        b"\x89PNG\r\n\x1a\n"
        + png_chunk(b"IHDR", header)
        + png_chunk(b"PLTE", palette)
        + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
        + png_chunk(b"IEND", b"")
    )


# ---------------------------------------------------------------------------------------------
# Icon: two overlapping clipboards, the front one showing a pair of opposed arrows.

ICON_SIZE = 32  # the drawing's own grid, and the size of icon.ico
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)
SUBSAMPLES = 4  # per axis, for anti-aliased edges


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        dx = max(x0 + radius - x, 0.0, x - (x1 - radius))
        dy = max(y0 + radius - y, 0.0, y - (y1 - radius))
        return x0 <= x <= x1 and y0 <= y <= y1 and dx * dx + dy * dy <= radius * radius

    return inside


def polygon(points):
    def inside(x, y):
        # Even-odd ray casting.
        result = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                result = not result
        return result

    return inside


def arrow(tail_x, tip_x, y, shaft, head_len, head_half):
    """A horizontal arrow from tail_x to tip_x centred on row y; points either way."""
    d = 1 if tip_x > tail_x else -1
    base = tip_x - d * head_len
    return polygon(
        [
            (tail_x, y - shaft / 2),
            (base, y - shaft / 2),
            (base, y - head_half),
            (tip_x, y),
            (base, y + head_half),
            (base, y + shaft / 2),
            (tail_x, y + shaft / 2),
        ]
    )


def clipboard(x0, y0, x1, y1, outline, fill, paper):
    """Layers of one clipboard: board with a darker rim, paper sheet and the clip on top."""
    clip_x0 = (x0 + x1) / 2 - 4.5
    return [
        (rounded_rect(x0, y0, x1, y1, 3), outline),
        (rounded_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 2), fill),
        (rounded_rect(x0 + 3, y0 + 4, x1 - 3, y1 - 3, 1), paper),
        (rounded_rect(clip_x0, y0 - 2, clip_x0 + 9, y0 + 3, 1.5), (0x2B, 0x30, 0x38)),
        (rounded_rect(clip_x0 + 1, y0 - 1, clip_x0 + 8, y0 + 2, 1), (0x6B, 0x72, 0x80)),
    ]


BLUE = (0x25, 0x63, 0xEB)
ORANGE = (0xEA, 0x7A, 0x0C)

ICON_LAYERS = (
    # Painted back to front; colours are (r, g, b).
    clipboard(1, 3, 19, 27, (0x1E, 0x3A, 0x8A), (0x4A, 0x86, 0xE8), (0xE6, 0xEE, 0xFC))
    + [
        (rounded_rect(5, 10, 13, 11, 0.5), (0x9C, 0xB4, 0xD8)),
        (rounded_rect(5, 13, 11, 14, 0.5), (0x9C, 0xB4, 0xD8)),
    ]
    + clipboard(11, 8, 31, 32, (0x9A, 0x4A, 0x06), (0xF5, 0x9E, 0x0B), (0xFF, 0xFF, 0xFF))
    + [
        (arrow(15, 27, 17, 2, 4.5, 3.5), BLUE),
        (arrow(27, 15, 25, 2, 4.5, 3.5), ORANGE),
    ]
)


def render_icon(size=ICON_SIZE):
    """Rows of (r, g, b, a), top row first, with straight (not premultiplied) alpha."""
    pixels = []
    samples = SUBSAMPLES * SUBSAMPLES
    scale = ICON_SIZE / size
    for py in range(size):
        row = []
        for px in range(size):
            sums = [0, 0, 0]
            covered = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px + (sx + 0.5) / SUBSAMPLES) * scale
                    y = (py + (sy + 0.5) / SUBSAMPLES) * scale
                    colour = None
                    for inside, rgb in ICON_LAYERS:
                        if inside(x, y):
                            colour = rgb
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            sums[i] += colour[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
                continue
            rgb = tuple((s + covered // 2) // covered for s in sums)
            row.append(rgb + ((covered * 255 + samples // 2) // samples,))
        pixels.append(row)
    return pixels


def icon_ico(pixels):
    """A one-image .ico: 32-bit BGRA bitmap plus its 1-bit AND mask, both bottom-up."""
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        bits = 0
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
            bits = bits << 1 | (a == 0)
        mask += bits.to_bytes(ICON_SIZE // 8, "big")  # 32 bits is already DWORD aligned
    image_size = 40 + len(xor) + len(mask)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", ICON_SIZE, ICON_SIZE, 0, 0, 1, 32, image_size, 6 + 16)
    bitmap = struct.pack(
        "<IiiHHIIiiII", 40, ICON_SIZE, 2 * ICON_SIZE, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0
    )
    return header + entry + bitmap + bytes(xor) + bytes(mask)


def icon_png(pixels):
    """An 8-bit RGBA PNG of the rows."""
    size = len(pixels)
    rows = bytearray()
    for row in pixels:
        rows.append(0)  # filter type None
        for pixel in row:
            rows += bytes(pixel)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + png_chunk(b"IHDR", header)
        + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
        + png_chunk(b"IEND", b"")
    )


# ---------------------------------------------------------------------------------------------


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print(f"wrote {path} ({len(data)} bytes)")


def main():
    parser = argparse.ArgumentParser(description="Generate icon.ico, its PNGs and shortcuts.png.")
    parser.add_argument("--url", default=DEFAULT_URL, help="URL the QR code leads to")
    parser.add_argument("--out-dir", default=DEFAULT_OUT_DIR, help="folder to write into")
    parser.add_argument(
        "--only", choices=("qr", "icon", "theme", "all"), default="all", help="what to make"
    )
    args = parser.parse_args()

    out_dir = os.path.normpath(args.out_dir)
    os.makedirs(out_dir, exist_ok=True)
    if args.only in ("qr", "all"):
        try:
            modules = make_qr(args.url.encode("utf-8"))
        except ValueError as error:
            parser.error(str(error))
        write_file(os.path.join(out_dir, "shortcuts.png"), qr_png(modules))
    if args.only in ("icon", "all"):
        write_file(os.path.join(out_dir, "icon.ico"), icon_ico(render_icon()))
    if args.only in ("theme", "all"):
        os.makedirs(os.path.join(out_dir, "icons"), exist_ok=True)
        for size in THEME_SIZES:
            path = os.path.join(out_dir, "icons", f"tandempaste-{size}.png")
            write_file(path, icon_png(render_icon(size)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Generate Tandempaste's binary assets.

Makes two files, byte for byte the same on every run for the same input:
  icon.ico       the 32x32 program icon (tray icon and /favicon.ico), drawn here
  shortcuts.png  a 100x100 QR code of the phone-side Shortcut's install URL

Rerun after changing this script, from the repository root:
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
# QR code: byte mode, error correction level M, versions 1 to 10.

# Per version: (error correction codewords per block, number of blocks) at level M.
EC_BLOCKS_M = {
    1: (10, 1),
    2: (16, 1),
    3: (26, 1),
    4: (18, 2),
    5: (24, 2),
    6: (16, 4),
    7: (18, 4),
    8: (22, 4),
    9: (22, 5),
    10: (26, 5),
}

ALIGNMENT_CENTRES = {
    1: [],
    2: [6, 18],
    3: [6, 22],
    4: [6, 26],
    5: [6, 30],
    6: [6, 34],
    7: [6, 22, 38],
    8: [6, 24, 42],
    9: [6, 26, 46],
    10: [6, 28, 50],
}

EC_LEVEL_M_BITS = 0b00
MODE_BYTE = 0b0100


def gf_tables():
    """Exponent and logarithm tables of GF(256) with the QR polynomial 0x11D."""
    exp = [0] * 512
    log = [0] * 256
    value = 1
    for power in range(255):
        exp[power] = value
        log[value] = power
        value <<= 1
        if value & 0x100:
            value ^= 0x11D
    # Doubling the table saves a modulo in every multiplication.
    for power in range(255, 512):
        exp[power] = exp[power - 255]
    return exp, log


GF_EXP, GF_LOG = gf_tables()


def gf_mul(a, b):
    if a == 0 or b == 0:
        return 0
    return GF_EXP[GF_LOG[a] + GF_LOG[b]]


def rs_generator(degree):
    """Coefficients of prod(x - a^i) for i < degree, highest power first, leading 1 dropped."""
    poly = [1]
    for i in range(degree):
        nxt = [0] * (len(poly) + 1)
        for j, coef in enumerate(poly):
            nxt[j] ^= coef
            nxt[j + 1] ^= gf_mul(coef, GF_EXP[i])
        poly = nxt
    return poly[1:]


def rs_remainder(data, degree):
    generator = rs_generator(degree)
    remainder = [0] * degree
    for byte in data:
        factor = byte ^ remainder[0]
        remainder = remainder[1:] + [0]
        for i, coef in enumerate(generator):
            remainder[i] ^= gf_mul(coef, factor)
    return remainder


def total_codewords(version):
    """Codewords that fit in the symbol once every function pattern is placed."""
    modules = (16 * version + 128) * version + 64
    if version >= 2:
        aligns = version // 7 + 2
        modules -= (25 * aligns - 10) * aligns - 55
        if version >= 7:
            modules -= 36
    return modules // 8


def data_codewords(version):
    ec_len, blocks = EC_BLOCKS_M[version]
    return total_codewords(version) - ec_len * blocks


def count_bits(version):
    return 8 if version <= 9 else 16


def pick_version(length):
    for version in sorted(EC_BLOCKS_M):
        needed_bits = 4 + count_bits(version) + 8 * length
        if needed_bits <= 8 * data_codewords(version):
            return version
    raise ValueError(f"{length} bytes do not fit in a version 10-M QR code")


def encode_data(payload, version):
    """Mode, length, payload, terminator and padding as a list of data codewords."""
    bits = []

    def put(value, width):
        bits.extend((value >> i) & 1 for i in reversed(range(width)))

    put(MODE_BYTE, 4)
    put(len(payload), count_bits(version))
    for byte in payload:
        put(byte, 8)
    capacity = 8 * data_codewords(version)
    put(0, min(4, capacity - len(bits)))
    put(0, -len(bits) % 8)
    codewords = [int("".join(map(str, bits[i : i + 8])), 2) for i in range(0, len(bits), 8)]
    for i in range(capacity // 8 - len(codewords)):
        codewords.append(0x11 if i % 2 else 0xEC)
    return codewords


def add_error_correction(codewords, version):
    """Split into blocks, append Reed-Solomon codewords and interleave."""
    ec_len, block_count = EC_BLOCKS_M[version]
    short_len = len(codewords) // block_count
    long_count = len(codewords) % block_count
    blocks = []
    start = 0
    for index in range(block_count):
        # The long blocks come last.
        length = short_len + (1 if index >= block_count - long_count else 0)
        blocks.append(codewords[start : start + length])
        start += length
    ec_blocks = [rs_remainder(block, ec_len) for block in blocks]
    result = []
    for i in range(short_len + 1):
        result.extend(block[i] for block in blocks if i < len(block))
    for i in range(ec_len):
        result.extend(block[i] for block in ec_blocks)
    return result


def bch_remainder(value, poly, value_bits, poly_bits):
    value <<= poly_bits - 1
    for shift in reversed(range(value_bits)):
        if value >> (shift + poly_bits - 1) & 1:
            value ^= poly << shift
    return value


def format_bits(mask):
    data = EC_LEVEL_M_BITS << 3 | mask
    return (data << 10 | bch_remainder(data, 0x537, 5, 11)) ^ 0x5412


def version_bits(version):
    return version << 12 | bch_remainder(version, 0x1F25, 6, 13)


class Symbol:
    """Module grid: modules[row][col] is True for dark; reserved marks function patterns."""

    def __init__(self, version):
        self.version = version
        self.size = 17 + 4 * version
        self.modules = [[False] * self.size for _ in range(self.size)]
        self.reserved = [[False] * self.size for _ in range(self.size)]

    def set_function(self, row, col, dark):
        self.modules[row][col] = dark
        self.reserved[row][col] = True

    def copy(self):
        other = Symbol(self.version)
        other.modules = [row[:] for row in self.modules]
        other.reserved = [row[:] for row in self.reserved]
        return other


def draw_finder(symbol, top, left):
    # A 7x7 ring pattern plus its light separator, clipped at the symbol's edge.
    for dr in range(-1, 8):
        for dc in range(-1, 8):
            row, col = top + dr, left + dc
            if not (0 <= row < symbol.size and 0 <= col < symbol.size):
                continue
            ring = max(abs(dr - 3), abs(dc - 3))
            symbol.set_function(row, col, ring != 2 and ring != 4)


def draw_function_patterns(symbol):
    size = symbol.size
    for i in range(size):
        symbol.set_function(6, i, i % 2 == 0)
        symbol.set_function(i, 6, i % 2 == 0)
    draw_finder(symbol, 0, 0)
    draw_finder(symbol, 0, size - 7)
    draw_finder(symbol, size - 7, 0)
    centres = ALIGNMENT_CENTRES[symbol.version]
    last = len(centres) - 1
    for i, row in enumerate(centres):
        for j, col in enumerate(centres):
            # Skip the three places the finder patterns already occupy.
            if (i, j) in ((0, 0), (0, last), (last, 0)):
                continue
            for dr in range(-2, 3):
                for dc in range(-2, 3):
                    symbol.set_function(row + dr, col + dc, max(abs(dr), abs(dc)) != 1)
    # Reserve the format areas now; their bits depend on the mask chosen later.
    draw_format(symbol, 0)
    if symbol.version >= 7:
        bits = version_bits(symbol.version)
        for i in range(18):
            dark = bits >> i & 1 == 1
            a, b = size - 11 + i % 3, i // 3
            symbol.set_function(a, b, dark)
            symbol.set_function(b, a, dark)


def draw_format(symbol, mask):
    size = symbol.size
    bits = format_bits(mask)

    def bit(i):
        return bits >> i & 1 == 1

    # First copy, around the top-left finder.
    for i in range(6):
        symbol.set_function(i, 8, bit(i))
    symbol.set_function(7, 8, bit(6))
    symbol.set_function(8, 8, bit(7))
    symbol.set_function(8, 7, bit(8))
    for i in range(9, 15):
        symbol.set_function(8, 14 - i, bit(i))
    # Second copy, split between the other two finders.
    for i in range(8):
        symbol.set_function(8, size - 1 - i, bit(i))
    for i in range(8, 15):
        symbol.set_function(size - 15 + i, 8, bit(i))
    symbol.set_function(size - 8, 8, True)


def draw_codewords(symbol, codewords):
    """Place bits in two-column strips, zigzagging up and down from the bottom right."""
    bits = [byte >> (7 - i) & 1 for byte in codewords for i in range(8)]
    size = symbol.size
    index = 0
    right = size - 1
    while right >= 1:
        if right == 6:
            # The vertical timing pattern takes a whole column.
            right = 5
        upward = (right + 1) & 2 == 0
        for step in range(size):
            row = size - 1 - step if upward else step
            for col in (right, right - 1):
                if symbol.reserved[row][col]:
                    continue
                # Remainder bits past the last codeword stay light.
                if index < len(bits):
                    symbol.modules[row][col] = bits[index] == 1
                index += 1
        right -= 2


MASKS = [
    lambda r, c: (r + c) % 2 == 0,
    lambda r, c: r % 2 == 0,
    lambda r, c: c % 3 == 0,
    lambda r, c: (r + c) % 3 == 0,
    lambda r, c: (r // 2 + c // 3) % 2 == 0,
    lambda r, c: r * c % 2 + r * c % 3 == 0,
    lambda r, c: (r * c % 2 + r * c % 3) % 2 == 0,
    lambda r, c: ((r + c) % 2 + r * c % 3) % 2 == 0,
]


def apply_mask(symbol, mask):
    test = MASKS[mask]
    for row in range(symbol.size):
        for col in range(symbol.size):
            if not symbol.reserved[row][col] and test(row, col):
                symbol.modules[row][col] = not symbol.modules[row][col]


FINDER_CORE = [1, 0, 1, 1, 1, 0, 1]


def line_penalty(line):
    """Penalty of one row or column: long runs and finder-like patterns."""
    score = 0
    run = 1
    for i in range(1, len(line) + 1):
        if i < len(line) and line[i] == line[i - 1]:
            run += 1
            continue
        if run >= 5:
            score += run - 2
        run = 1
    # A 1:1:3:1:1 run with four light modules before or after it looks like a finder pattern.
    # The quiet zone counts as light, so patterns at the edge are found too.
    padded = [0] * 4 + line + [0] * 4
    for i in range(4, len(line) - 2):
        if padded[i : i + 7] == FINDER_CORE and (
            not any(padded[i - 4 : i]) or not any(padded[i + 7 : i + 11])
        ):
            score += 40
    return score


def penalty(symbol):
    grid = [[1 if dark else 0 for dark in row] for row in symbol.modules]
    size = symbol.size
    score = sum(line_penalty(row) for row in grid)
    score += sum(line_penalty([grid[r][c] for r in range(size)]) for c in range(size))
    for r in range(size - 1):
        for c in range(size - 1):
            if grid[r][c] == grid[r][c + 1] == grid[r + 1][c] == grid[r + 1][c + 1]:
                score += 3
    dark = sum(map(sum, grid))
    total = size * size
    score += 10 * (abs(dark * 100 - total * 50) // (total * 5))
    return score


def make_qr(payload):
    """The module grid of a level-M QR code holding payload (bytes)."""
    version = pick_version(len(payload))
    base = Symbol(version)
    draw_function_patterns(base)
    draw_codewords(base, add_error_correction(encode_data(payload, version), version))
    best = None
    for mask in range(len(MASKS)):
        candidate = base.copy()
        apply_mask(candidate, mask)
        # Score the symbol as it will be printed, format bits included.
        draw_format(candidate, mask)
        score = penalty(candidate)
        if best is None or score < best[0]:
            best = (score, candidate)
    return best[1].modules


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

ICON_SIZE = 32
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


def render_icon():
    """Rows of (r, g, b, a), top row first, with straight (not premultiplied) alpha."""
    pixels = []
    samples = SUBSAMPLES * SUBSAMPLES
    for py in range(ICON_SIZE):
        row = []
        for px in range(ICON_SIZE):
            sums = [0, 0, 0]
            covered = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = px + (sx + 0.5) / SUBSAMPLES
                    y = py + (sy + 0.5) / SUBSAMPLES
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


# ---------------------------------------------------------------------------------------------


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print(f"wrote {path} ({len(data)} bytes)")


def main():
    parser = argparse.ArgumentParser(description="Generate icon.ico and shortcuts.png.")
    parser.add_argument("--url", default=DEFAULT_URL, help="URL the QR code leads to")
    parser.add_argument("--out-dir", default=DEFAULT_OUT_DIR, help="folder to write into")
    parser.add_argument("--only", choices=("qr", "icon", "all"), default="all", help="what to make")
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


if __name__ == "__main__":
    main()
